#pragma once

#include "store/BaseRecord.h"
#include "store/BaseSave.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QVariantMap>

class ExchangeWindows;
class JobHost;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QVBoxLayout;
class ClickableLabel;
class TTimeBorderForm;
class TTimeSetupForm;

/// The exchange settings of one base with its schedule: a modal dialog created for one use, which writes
/// nothing before OK. OK lists the values that cannot work and asks whether to save them so, then
/// saves the record and all schedule entries in one transaction; when the save fails the database's
/// text is shown and the dialog stays open with the user's values. Closing it otherwise after a change
/// asks whether to save.
class TExchangeForm final : public QDialog
{
    Q_OBJECT

public:
    /// host starts the jobs of "Выполнить"; windows are the reusable help, snippet, time-window and
    /// mailbox windows.
    TExchangeForm(JobHost* host, const ExchangeWindows& windows, QWidget* parent = nullptr);
    ~TExchangeForm() override;

    /// Edits the base with that id; true when it was saved. False without showing anything when no
    /// base has that id. Throws Failure when the base cannot be read.
    bool EditBase(qint32 id);
    /// Edits a new base; true when it was saved.
    bool NewBase();

    /// Loads the base as EditBase does, without showing the dialog; false when no base has that id.
    bool loadBase(qint32 id);
    /// Fills in a new base as NewBase does, without showing the dialog.
    void loadNewBase();

    /// The id of the edited base, -1 while a new base is edited.
    qint32 EditedBaseId() const { return m_editedBaseId; }
    JobHost* jobHost() const { return m_host; }
    TTimeBorderForm* timeBorderForm() const;

    /// The schedule rows in the order of their creation.
    const QList<TTimeSetupForm*>& rows() const { return m_rows; }
    /// "Добавить": a new row at the end of the list.
    TTimeSetupForm* addRow();
    /// Removes the row once the current event is over (a row asks from inside its own button handler).
    void postRemoveRow(TTimeSetupForm* row);

    /// The codes field holds a "," (untrimmed: "A," counts as several).
    bool HasSeveralCodes() const;
    /// The path without one trailing separator.
    static QString StripTrailingBackslash(const QString& path);
    /// The folders of the 1C bases registered for the user, sorted, as the path field's choices.
    void FillOneSBaseList();
    /// The system's dial-up entries into both connection lists.
    void FillDialUpEntries();
    /// The enabling rules, the hints and the type indicator for the values now in the controls.
    void applyRules();

    /// Saves and closes; on a failed save shows the error and stays open. Values that cannot work are
    /// saved only when the user says so; otherwise the first of them gets the focus.
    void accept() override;
    /// Closes without saving, asking first when something was changed.
    void reject() override;
    /// Something differs from what the dialog showed when it was filled.
    bool changed() const;

private:
    void buildPages();
    void fixSize();
    QWidget* buildOneSPage();
    QWidget* buildConnectionPage();
    QWidget* buildReceivePage();
    QWidget* buildSendPage();
    QWidget* buildSchedulePage();
    QWidget* buildInjectionPage();
    /// The controls of one direction's FTP page with its inner pages "Основное" and "Прокси".
    struct FtpControls
    {
        QTabWidget* pages;
        QLineEdit* host;
        QSpinBox* port;
        QLineEdit* login;
        QLineEdit* password;
        QLineEdit* file;
        QLabel* hint;
        QComboBox* proxyType;
        QLineEdit* proxyHost;
        QLineEdit* proxyPort;
        QLineEdit* proxyUser;
        QLineEdit* proxyPassword;
        QComboBox* encryption;
        QToolButton* portButton;
        QCheckBox* passive;
    };
    /// prefix "Rec" or "Send" names the controls as their columns; the login's name is spelt apart.
    FtpControls buildFtpPage(
        QTabWidget* directionPages, const char* prefix, const char* loginName, const QString& fileCaption);
    FtpControls m_recFtp {};
    FtpControls m_sendFtp {};

    QLineEdit* makeEdit(const char* name, QWidget* parent);
    QLineEdit* makePassword(const char* name, QWidget* parent);
    QLineEdit* makePort(const char* name, QWidget* parent);
    QSpinBox* makeSpin(const char* name, int minimum, int maximum, QWidget* parent);
    QLabel* caption(const QString& text, QWidget* field, QWidget* parent);
    QLabel* note(const QString& text, QWidget* parent);
    QToolButton* makeToolButton(const char* name, const QString& hint, QWidget* parent);
    void setUsable(QWidget* field, bool usable);

    void putRecord(const BaseRecord& record);
    BaseRecord takeRecord() const;
    void setLastExchangeLabels(const BaseRecord* record);
    void clearRows();
    void removeRow(TTimeSetupForm* row);
    void warnAboutDamagedPasswords(const QStringList& columns);
    void rememberShownMemos();
    void rememberShownValues();
    QList<ScheduleRowValues> rowValues() const;

    /// A value that cannot work: what is wrong with it, and the field that holds it (none for what
    /// lives outside the dialog).
    struct Problem
    {
        QString text;
        QWidget* field;
    };
    QList<Problem> problems(const BaseRecord& record) const;
    /// Brings the field's pages to the front and gives it the focus.
    void showField(QWidget* field);

    void applyReceiveRules();
    void applySendRules();
    void applyConnectionRules();
    void applyScheduleRules();
    void applyInjectionRules();
    void applyHints();
    void applyTypeIndicator();
    /// The notes beside the mail ports name the usual port of the chosen encryption.
    void applyPortNotes();

    void chooseOneSPath();
    void chooseRecDir();
    void chooseInjPath(QLineEdit* edit);
    void chooseSendFile();
    QString chooseFolder(const QString& start);
    void defaultRecDir();
    void defaultSendFile();
    void defaultSendPort();
    void defaultRecPort();
    /// A port left at the default of the form it had follows the newly chosen form.
    void recEncryptionChosen();
    void sendEncryptionChosen();
    void editMailboxes();
    void showHelp();
    void showDescConf();

    JobHost* m_host;
    const ExchangeWindows& m_windows;
    qint32 m_editedBaseId = -1;
    QList<TTimeSetupForm*> m_rows;
    /// The record as loaded and its columns as stored: a value the user leaves alone is saved as it was.
    BaseRecord m_loaded;
    QVariantMap m_stored;
    /// The memos' text as shown after loading.
    QString m_injSendExcShown;
    QString m_injRecExcShown;
    /// What the dialog showed when it was filled, to tell whether anything was changed.
    BaseRecord m_shownRecord;
    QList<ScheduleRowValues> m_shownRows;
    QHash<QWidget*, QLabel*> m_labels;

    QLineEdit* m_nameEdit = nullptr;
    QTabWidget* m_pageControl = nullptr;

    QComboBox* m_oneSPathCB = nullptr;
    QToolButton* m_speedButton3 = nullptr;
    QLabel* m_typeDBLabel = nullptr;
    QLineEdit* m_oneSLoginEdit = nullptr;
    QLineEdit* m_oneSPswEdit = nullptr;
    QLineEdit* m_baseCodeEdit = nullptr;
    QSpinBox* m_oneSTimeoutSE = nullptr;

    QCheckBox* m_autoConnCB = nullptr;
    QComboBox* m_autoConnsCB = nullptr;
    QLineEdit* m_connLoginEdit = nullptr;
    QLineEdit* m_connPswEdit = nullptr;
    QCheckBox* m_autoDisConnCB = nullptr;
    QComboBox* m_autoDisConnsCB = nullptr;

    QLineEdit* m_recDirEdit = nullptr;
    QToolButton* m_speedButton4 = nullptr;
    QToolButton* m_speedButton2 = nullptr;
    QCheckBox* m_recDelFileCB = nullptr;
    QCheckBox* m_recCheckOldFileCB = nullptr;
    QRadioButton* m_recMailRB = nullptr;
    QRadioButton* m_recFTPRB = nullptr;
    QRadioButton* m_recLocalRB = nullptr;
    QButtonGroup* m_recTransport = nullptr;
    QTabWidget* m_recPages = nullptr;
    QLineEdit* m_recPopEdit = nullptr;
    QLineEdit* m_recPortEdit = nullptr;
    QLineEdit* m_recLoginEdit = nullptr;
    QLineEdit* m_recPswEdit = nullptr;
    QLineEdit* m_recHeaderEdit = nullptr;
    QSpinBox* m_recOldSE = nullptr;
    QLabel* m_recOldDaysLabel = nullptr;
    QLineEdit* m_recLocalFileEdit = nullptr;
    QLabel* m_recLocalHintEdit = nullptr;
    QCheckBox* m_recMonoCB = nullptr;
    QCheckBox* m_recHardFreeUsersCB = nullptr;
    ClickableLabel* m_image3 = nullptr;
    QComboBox* m_recTLSCB = nullptr;
    QToolButton* m_speedButton10 = nullptr;
    QLabel* m_recPortNote = nullptr;

    QLineEdit* m_sendFileEdit = nullptr;
    QToolButton* m_speedButton5 = nullptr;
    QToolButton* m_speedButton1 = nullptr;
    QRadioButton* m_sendMailRB = nullptr;
    QRadioButton* m_sendFTPRB = nullptr;
    QRadioButton* m_sendLocalRB = nullptr;
    QButtonGroup* m_sendTransport = nullptr;
    QTabWidget* m_sendPages = nullptr;
    QLineEdit* m_sendHeaderEdit = nullptr;
    QLineEdit* m_sendEmailEdit = nullptr;
    QToolButton* m_speedButton9 = nullptr;
    QLineEdit* m_sendSMTPEdit = nullptr;
    QLineEdit* m_sendPortEdit = nullptr;
    QToolButton* m_speedButton6 = nullptr;
    QLabel* m_sendPortNote = nullptr;
    QComboBox* m_sendTLSCB = nullptr;
    QCheckBox* m_sendAuthCB = nullptr;
    QLineEdit* m_sendLoginEdit = nullptr;
    QLineEdit* m_sendPswEdit = nullptr;
    QLineEdit* m_sendLocalFileEdit = nullptr;
    QLabel* m_sendLocalHintEdit = nullptr;

    QCheckBox* m_autoCB = nullptr;
    QLabel* m_lastReadLabel = nullptr;
    QLabel* m_lastWriteLabel = nullptr;
    QLabel* m_lastDoLabel = nullptr;
    QPushButton* m_addTimeBtn = nullptr;
    QScrollArea* m_scrollBox1 = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;

    QCheckBox* m_injOnSendCB = nullptr;
    QLineEdit* m_injSendPathEdit = nullptr;
    QToolButton* m_speedButton7 = nullptr;
    QLineEdit* m_injSendMaskEdit = nullptr;
    QRadioButton* m_injSendAllCB = nullptr;
    QRadioButton* m_injSendOnlyNewCB = nullptr;
    QRadioButton* m_injSendNewChangeCB = nullptr;
    QButtonGroup* m_injSendTypeGroup = nullptr;
    QGroupBox* m_injSendExcGroup = nullptr;
    QPlainTextEdit* m_injSendExcMemo = nullptr;
    QCheckBox* m_injOnRecCB = nullptr;
    QLineEdit* m_injRecPathEdit = nullptr;
    QToolButton* m_speedButton8 = nullptr;
    QGroupBox* m_injRecExcGroup = nullptr;
    QPlainTextEdit* m_injRecExcMemo = nullptr;
};
