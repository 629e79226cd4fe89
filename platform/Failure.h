#pragma once

#include <QString>

#include <exception>

/// An error that ends the current operation; its text is shown to the user as it stands.
class Failure : public std::exception
{
public:
    explicit Failure(QString text);

    const QString& text() const noexcept { return m_text; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};
