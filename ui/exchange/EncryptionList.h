#pragma once

class QComboBox;
class QWidget;

/// The list "Шифрование:" of a mail session, the same words wherever it is asked: its items are the
/// forms of MailEncryption in the order of their values.
class EncryptionList final
{
public:
    static QComboBox* make(const char* name, QWidget* parent);
    /// The list of an FTP session: the forms of FtpEncryption in the order of their values.
    static QComboBox* makeFtp(const char* name, QWidget* parent);
};
