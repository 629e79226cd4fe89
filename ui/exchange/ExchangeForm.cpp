#include "ui/exchange/ExchangeForm.h"

#include "jobs/JobHost.h"
#include "jobs/OneSFiles.h"
#include "jobs/OneSTitle.h"
#include "platform/DialUpEntries.h"
#include "platform/Failure.h"
#include "platform/MailEncryption.h"
#include "platform/MessageFunnel.h"
#include "platform/NameOrder.h"
#include "platform/RussianDate.h"
#include "store/BaseSave.h"
#include "ui/exchange/DescConfForm.h"
#include "ui/exchange/ExchangeWindows.h"
#include "ui/exchange/FileDialog.h"
#include "ui/exchange/HelpForm.h"
#include "ui/exchange/ItemEditForm.h"
#include "ui/exchange/TimeSetupForm.h"
#include "ui/exchange/UnsavedChanges.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <tuple>

namespace {

const QString kCaption = QStringLiteral("Найстройка обмена");
const QChar kSeparator = QLatin1Char('/');

// Where a password field lives, for a message that names it without showing it.
QString passwordPlace(const QString& column)
{
    static const QHash<QString, QString> places {
        { QStringLiteral("ConnPsw"), QStringLiteral("«Подключение»") },
        { QStringLiteral("OneSPsw"), QStringLiteral("«1С»") },
        { QStringLiteral("SendPsw"), QStringLiteral("«Выгрузка», «Почта»") },
        { QStringLiteral("SendFTPPsw"), QStringLiteral("«Выгрузка», «FTP», «Основное»") },
        { QStringLiteral("RecPsw"), QStringLiteral("«Загрузка», «Почта»") },
        { QStringLiteral("RecFTPPsw"), QStringLiteral("«Загрузка», «FTP», «Основное»") },
        { QStringLiteral("RecFTPProxyPsw"), QStringLiteral("«Загрузка», «FTP», «Прокси»") },
        { QStringLiteral("SendFTPProxyPsw"), QStringLiteral("«Выгрузка», «FTP», «Прокси»") },
    };
    return QStringLiteral("пароль на странице ") + places.value(column, column);
}

// Checks the button whose id is the value, or none when no button has it.
void setChoice(QButtonGroup* group, int id)
{
    // An exclusive group does not let its checked button be unchecked, so "no button" can only be
    // reached with the rule lifted. With buttons 1 to 3 a value of 7 leaves all three unchecked.
    group->setExclusive(false);
    const QList<QAbstractButton*> buttons = group->buttons();
    for (QAbstractButton* button : buttons)
        button->setChecked(group->id(button) == id);
    group->setExclusive(true);
}

// The lines as typed, CR LF between them; unlike toPlainText() this keeps no-break spaces.
QString memoText(const QPlainTextEdit* memo)
{
    QString text = memo->document()->toRawText();
    text.replace(QChar(QChar::ParagraphSeparator), QStringLiteral("\r\n"));
    text.replace(QChar(QChar::LineSeparator), QStringLiteral("\r\n"));
    return text;
}

void setMemoText(QPlainTextEdit* memo, QString text)
{
    // setPlainText() starts a new block at a lone CR or LF too, so such a text would come back
    // from memoText() with CR LF in its place. takeRecord() avoids that by comparing with what was
    // shown.
    memo->setPlainText(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

// The unload list's form from the two columns: TLS from the first byte wins, as in the send job.
MailEncryption sendEncryption(bool tls, bool startTls)
{
    if (tls)
        return MailEncryption::Tls;
    return startTls ? MailEncryption::StartTls : MailEncryption::None;
}

// The usual port of each form of the lists; STLS shares POP3's clear port.
QString recPortFor(int form)
{
    return form == int(MailEncryption::Tls) ? QStringLiteral("995") : QStringLiteral("110");
}

QString sendPortFor(int form)
{
    return QString::number(smtpPort(mailEncryptionFromValue(form).value_or(MailEncryption::None)));
}

int portNumber(const QString& text)
{
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    return ok ? port : 0;
}

QString lastExchange(const QString& lead, const QDateTime& when)
{
    // An invalid time, as for a new base, gives the words for missing information in place of a
    // date.
    return lead + (when.isValid() ? RussianDate::dateTime(when) : QStringLiteral("отсутствует информация"));
}

} // namespace

TExchangeForm::TExchangeForm(JobHost* host, const ExchangeWindows& windows, QWidget* parent)
    : QDialog(parent)
    , m_host(host)
    , m_windows(windows)
{
    // The pages come first: the loop over the line edits and the rules below work on widgets that
    // buildPages() creates.
    buildPages();
    // A line edit cuts its text at 32767 characters unless told otherwise; a stored value is longer at times.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        edit->setMaxLength(std::numeric_limits<int>::max());
    setWindowTitle(kCaption);
    setLastExchangeLabels(nullptr);
    applyRules();
    fixSize();
}

TExchangeForm::~TExchangeForm() = default;

TTimeBorderForm* TExchangeForm::timeBorderForm() const
{
    return m_windows.timeBorder();
}

bool TExchangeForm::EditBase(qint32 id)
{
    if (!loadBase(id))
        return false;
    return exec() == QDialog::Accepted;
}

bool TExchangeForm::NewBase()
{
    loadNewBase();
    return exec() == QDialog::Accepted;
}

bool TExchangeForm::loadBase(qint32 id)
{
    m_editedBaseId = id;
    setWindowTitle(kCaption + QStringLiteral(" [Код: ") + QString::number(id) + QLatin1Char(']'));
    FillOneSBaseList();
    FillDialUpEntries();
    QVariantMap stored;
    const std::optional<BaseRecord> record = BaseRecord::read(id, &stored);
    if (!record)
        return false;
    setLastExchangeLabels(&*record);
    putRecord(*record);
    applyRules();
    clearRows();
    const QList<ScheduleRowValues> entries = ScheduleRowValues::readAll(id);
    for (const ScheduleRowValues& entry : entries)
        addRow()->load(entry);

    // What the user leaves alone is saved as stored, damaged passwords included.
    m_loaded = *record;
    m_stored = stored;
    rememberShownMemos();
    rememberShownValues();
    if (!record->damagedPasswords.isEmpty())
        warnAboutDamagedPasswords(record->damagedPasswords);
    return true;
}

void TExchangeForm::loadNewBase()
{
    m_pageControl->setCurrentIndex(0);
    m_editedBaseId = -1;
    setWindowTitle(kCaption);
    FillOneSBaseList();
    FillDialUpEntries();
    setLastExchangeLabels(nullptr);
    putRecord(BaseRecord::newBase());
    m_injSendExcMemo->clear();
    m_injRecExcMemo->clear();
    clearRows();
    m_loaded = BaseRecord::newBase();
    m_stored.clear();
    rememberShownMemos();
    applyRules();
    rememberShownValues();
    // The user names a new base first: what is typed replaces the offered name.
    m_nameEdit->setFocus();
    m_nameEdit->selectAll();
}

void TExchangeForm::rememberShownMemos()
{
    m_injSendExcShown = m_injSendExcMemo->document()->toRawText();
    m_injRecExcShown = m_injRecExcMemo->document()->toRawText();
}

void TExchangeForm::rememberShownValues()
{
    m_shownRecord = takeRecord();
    m_shownRows = rowValues();
}

QList<ScheduleRowValues> TExchangeForm::rowValues() const
{
    QList<ScheduleRowValues> values;
    for (const TTimeSetupForm* row : m_rows)
        values.append(row->values());
    return values;
}

bool TExchangeForm::changed() const
{
    return takeRecord() != m_shownRecord || rowValues() != m_shownRows;
}

void TExchangeForm::warnAboutDamagedPasswords(const QStringList& columns)
{
    QStringList places;
    for (const QString& column : columns)
        places.append(passwordPlace(column));
    MessageFunnel::warning(
        QStringLiteral("Не удалось прочитать сохраненные пароли (%1): они повреждены или "
                       "зашифрованы другим ключом. Эти поля открыты пустыми. Введите пароли "
                       "заново; пока поле остается пустым, сохраненное значение не меняется.")
            .arg(places.join(QStringLiteral("; "))));
}

void TExchangeForm::setLastExchangeLabels(const BaseRecord* record)
{
    m_lastReadLabel->setText(
        lastExchange(QStringLiteral("Последняя загрузка: "), record ? record->lastDoRead : QDateTime()));
    m_lastWriteLabel->setText(
        lastExchange(QStringLiteral("Последняя выгрузка: "), record ? record->lastDoWrite : QDateTime()));
    m_lastDoLabel->setText(lastExchange(
        QStringLiteral("Последняя загрузка->выгрузка: "), record ? record->lastDo : QDateTime()));
}

void TExchangeForm::putRecord(const BaseRecord& r)
{
    m_nameEdit->setText(r.name);
    m_autoConnCB->setChecked(r.autoConn);
    m_autoConnsCB->setCurrentIndex(m_autoConnsCB->findText(r.autoConnName, Qt::MatchExactly));
    m_connLoginEdit->setText(r.connLogin);
    m_connPswEdit->setText(r.connPsw);
    m_autoDisConnCB->setChecked(r.autoDisConn);
    m_autoDisConnsCB->setCurrentIndex(m_autoDisConnsCB->findText(r.autoDisConnName, Qt::MatchExactly));
    m_oneSPathCB->setEditText(r.oneSPath);
    m_oneSLoginEdit->setText(r.oneSLogin);
    m_oneSPswEdit->setText(r.oneSPsw);
    setChoice(m_sendTransport, r.sendMailFTP);
    m_sendHeaderEdit->setText(r.sendHeader);
    m_sendEmailEdit->setText(r.sendEmail);
    m_sendSMTPEdit->setText(r.sendSMTP);
    m_sendPortEdit->setText(r.sendPort);
    m_sendAuthCB->setChecked(r.sendAuth);
    m_sendLoginEdit->setText(r.sendLogin);
    m_sendPswEdit->setText(r.sendPsw);
    m_sendFileEdit->setText(r.sendFile);
    m_sendFtp.host->setText(r.sendFTPHost);
    m_sendFtp.login->setText(r.sendFTPLogin);
    m_sendFtp.password->setText(r.sendFTPPsw);
    m_sendFtp.file->setText(r.sendFTPFile);
    setChoice(m_recTransport, r.recMailFTP);
    m_recPopEdit->setText(r.recPOP);
    m_recPortEdit->setText(r.recPort);
    m_recLoginEdit->setText(r.recLogin);
    m_recPswEdit->setText(r.recPsw);
    m_recHeaderEdit->setText(r.recHeader);
    m_recDirEdit->setText(r.recDir);
    m_recDelFileCB->setChecked(r.recDelFile);
    m_recOldSE->setValue(r.recOld);
    m_recFtp.host->setText(r.recFTPHost);
    m_recFtp.login->setText(r.recFtpLogin);
    m_recFtp.password->setText(r.recFTPPsw);
    m_recFtp.file->setText(r.recFTPFile);
    m_autoCB->setChecked(r.autoExchange == 1);
    const int kinds = m_recFtp.proxyType->count();
    m_recFtp.proxyType->setCurrentIndex(
        r.recFTPProxyType >= 0 && r.recFTPProxyType < kinds ? r.recFTPProxyType : -1);
    m_recFtp.proxyHost->setText(r.recFTPProxyHost);
    m_recFtp.proxyPort->setText(r.recFTPProxyPort);
    m_recFtp.proxyUser->setText(r.recFTPProxyUser);
    m_recFtp.proxyPassword->setText(r.recFTPProxyPsw);
    m_recMonoCB->setChecked(r.recMono);
    m_sendFtp.proxyType->setCurrentIndex(
        r.sendFTPProxyType >= 0 && r.sendFTPProxyType < kinds ? r.sendFTPProxyType : -1);
    m_sendFtp.proxyHost->setText(r.sendFTPProxyHost);
    m_sendFtp.proxyPort->setText(r.sendFTPProxyPort);
    m_sendFtp.proxyUser->setText(r.sendFTPProxyUser);
    m_sendFtp.proxyPassword->setText(r.sendFTPProxyPsw);
    m_baseCodeEdit->setText(r.baseCode.trimmed());
    m_sendTLSCB->setCurrentIndex(int(sendEncryption(r.sendTLS, r.sendStartTLS)));
    m_recLocalFileEdit->setText(r.recLocalFilename);
    m_sendLocalFileEdit->setText(r.sendLocalFilename);
    m_recFtp.port->setValue(portNumber(r.recFTPPort));
    m_sendFtp.port->setValue(portNumber(r.sendFTPPort));
    for (const auto& [c, passive, encryption] : { std::tuple { &m_recFtp, r.recFTPPassive, r.recFTPTLS },
             std::tuple { &m_sendFtp, r.sendFTPPassive, r.sendFTPTLS } }) {
        c->passive->setChecked(passive);
        // A value the program does not know shows no form and is stored back as it was.
        c->encryption->setCurrentIndex(
            encryption >= 0 && encryption < c->encryption->count() ? encryption : -1);
    }
    m_oneSTimeoutSE->setValue(r.oneSTimeout);
    m_injOnSendCB->setChecked(r.injSend);
    m_injSendPathEdit->setText(r.injSendPath);
    m_injSendMaskEdit->setText(r.injSendMask);
    setChoice(m_injSendTypeGroup, r.injSendType);
    setMemoText(m_injSendExcMemo, r.injSendExc);
    m_injOnRecCB->setChecked(r.injRec);
    m_injRecPathEdit->setText(r.injRecPath);
    setMemoText(m_injRecExcMemo, r.injRecExc);
    m_recHardFreeUsersCB->setChecked(r.recHardFreeUsers);
    m_recCheckOldFileCB->setChecked(r.recCheckOldFile);
    m_recTLSCB->setCurrentIndex(r.recTLS >= 0 && r.recTLS < m_recTLSCB->count() ? r.recTLS : -1);
}

BaseRecord TExchangeForm::takeRecord() const
{
    BaseRecord r;
    r.id = m_editedBaseId;
    r.name = m_nameEdit->text();
    r.autoConn = m_autoConnCB->isChecked();
    r.autoConnName = m_autoConnsCB->currentText();
    r.connLogin = m_connLoginEdit->text();
    r.connPsw = m_connPswEdit->text();
    r.autoDisConn = m_autoDisConnCB->isChecked();
    r.autoDisConnName = m_autoDisConnsCB->currentText();
    r.oneSPath = m_oneSPathCB->currentText();
    r.oneSLogin = m_oneSLoginEdit->text();
    r.oneSPsw = m_oneSPswEdit->text();
    r.sendMailFTP = m_sendMailRB->isChecked() ? 1 : m_sendFTPRB->isChecked() ? 2 : 3;
    r.sendHeader = m_sendHeaderEdit->text();
    r.sendEmail = m_sendEmailEdit->text();
    r.sendSMTP = m_sendSMTPEdit->text();
    r.sendPort = m_sendPortEdit->text();
    r.sendAuth = m_sendAuthCB->isChecked();
    r.sendLogin = m_sendLoginEdit->text();
    r.sendPsw = m_sendPswEdit->text();
    r.sendFile = m_sendFileEdit->text();
    r.sendFTPHost = m_sendFtp.host->text();
    r.sendFTPLogin = m_sendFtp.login->text();
    r.sendFTPPsw = m_sendFtp.password->text();
    r.sendFTPFile = m_sendFtp.file->text();
    r.recMailFTP = m_recMailRB->isChecked() ? 1 : m_recFTPRB->isChecked() ? 2 : 3;
    r.recPOP = m_recPopEdit->text();
    r.recPort = m_recPortEdit->text();
    r.recLogin = m_recLoginEdit->text();
    r.recPsw = m_recPswEdit->text();
    r.recHeader = m_recHeaderEdit->text();
    r.recDir = m_recDirEdit->text();
    r.recDelFile = m_recDelFileCB->isChecked();
    r.recOld = m_recOldSE->value();
    r.recFTPHost = m_recFtp.host->text();
    r.recFtpLogin = m_recFtp.login->text();
    r.recFTPPsw = m_recFtp.password->text();
    r.recFTPFile = m_recFtp.file->text();
    r.autoExchange = m_autoCB->isChecked() ? 1 : 0;
    r.recFTPProxyType = m_recFtp.proxyType->currentIndex();
    r.recFTPProxyHost = m_recFtp.proxyHost->text();
    r.recFTPProxyPort = m_recFtp.proxyPort->text();
    r.recFTPProxyUser = m_recFtp.proxyUser->text();
    r.recFTPProxyPsw = m_recFtp.proxyPassword->text();
    r.recMono = m_recMonoCB->isChecked();
    r.sendFTPProxyType = m_sendFtp.proxyType->currentIndex();
    r.sendFTPProxyHost = m_sendFtp.proxyHost->text();
    r.sendFTPProxyPort = m_sendFtp.proxyPort->text();
    r.sendFTPProxyUser = m_sendFtp.proxyUser->text();
    r.sendFTPProxyPsw = m_sendFtp.proxyPassword->text();
    r.baseCode = m_baseCodeEdit->text().trimmed();
    r.sendTLS = m_sendTLSCB->currentIndex() == int(MailEncryption::Tls);
    r.recLocalFilename = m_recLocalFileEdit->text();
    r.sendLocalFilename = m_sendLocalFileEdit->text();
    // A port text the spin field cannot show ("", "0021") stays as it was while the number stays.
    r.recFTPPort = m_recFtp.port->value() == portNumber(m_loaded.recFTPPort)
        ? m_loaded.recFTPPort
        : QString::number(m_recFtp.port->value());
    r.sendFTPPort = m_sendFtp.port->value() == portNumber(m_loaded.sendFTPPort)
        ? m_loaded.sendFTPPort
        : QString::number(m_sendFtp.port->value());
    r.oneSTimeout = m_oneSTimeoutSE->value();
    r.injSend = m_injOnSendCB->isChecked();
    r.injSendPath = m_injSendPathEdit->text();
    r.injSendMask = m_injSendMaskEdit->text();
    r.injSendType = m_injSendAllCB->isChecked() ? 0 : m_injSendOnlyNewCB->isChecked() ? 1 : 2;
    // A memo cannot show a lone CR or LF; while it stays as shown, the text is the one loaded.
    r.injSendExc = m_injSendExcMemo->document()->toRawText() == m_injSendExcShown
        ? m_loaded.injSendExc
        : memoText(m_injSendExcMemo);
    r.injRec = m_injOnRecCB->isChecked();
    r.injRecPath = m_injRecPathEdit->text();
    r.injRecExc = m_injRecExcMemo->document()->toRawText() == m_injRecExcShown ? m_loaded.injRecExc
                                                                               : memoText(m_injRecExcMemo);
    r.recHardFreeUsers = m_recHardFreeUsersCB->isChecked();
    r.recCheckOldFile = m_recCheckOldFileCB->isChecked();
    r.recTLS = m_recTLSCB->currentIndex();
    r.recFTPPassive = m_recFtp.passive->isChecked();
    r.sendFTPPassive = m_sendFtp.passive->isChecked();
    r.recFTPTLS
        = m_recFtp.encryption->currentIndex() < 0 ? m_loaded.recFTPTLS : m_recFtp.encryption->currentIndex();
    r.sendFTPTLS = m_sendFtp.encryption->currentIndex() < 0 ? m_loaded.sendFTPTLS
                                                            : m_sendFtp.encryption->currentIndex();
    r.sendStartTLS = m_sendTLSCB->currentIndex() == int(MailEncryption::StartTls);
    return r;
}

void TExchangeForm::accept()
{
    const BaseRecord record = takeRecord();
    const QList<Problem> found = problems(record);
    if (!found.isEmpty()) {
        QStringList lines;
        for (const Problem& problem : found)
            lines.append(QStringLiteral("• ") + problem.text);
        if (!MessageFunnel::ask(QStringLiteral("Эти настройки не смогут работать:\n\n") + lines.join(u'\n')
                + QStringLiteral("\n\nСохранить настройки как есть?"))) {
            showField(found.constFirst().field);
            return;
        }
    }
    try {
        QVariantMap parameters = record.toParameters();
        record.keepUnchanged(m_loaded, m_stored, parameters);
        const QList<ScheduleRowValues> entries = rowValues();
        if (m_editedBaseId == -1)
            m_editedBaseId = BaseSave::insert(parameters, entries);
        else
            BaseSave::update(m_editedBaseId, parameters, entries);
    } catch (const Failure& failure) {
        MessageFunnel::error(failure.text());
        return;
    }
    m_stored.clear();
    QDialog::accept();
}

void TExchangeForm::reject()
{
    UnsavedChanges::reject(*this, changed());
}

void TExchangeForm::clearRows()
{
    // The list holds dangling pointers between this loop and clear(), so nothing may use m_rows in
    // between.
    for (TTimeSetupForm* row : std::as_const(m_rows))
        delete row;
    m_rows.clear();
}

TTimeSetupForm* TExchangeForm::addRow()
{
    auto* row = new TTimeSetupForm(this, m_scrollBox1->widget());
    // The last item of the layout stays last: with two rows and that item count() is 3, so the new
    // row goes to index 2, behind the other rows.
    m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
    m_rows.append(row);
    row->show();
    // The row has no final place until the layout has run, so scrolling waits for the event loop.
    // By then the row may have been deleted, as when another base is loaded; the QPointer is null
    // in that case.
    QTimer::singleShot(0, this, [this, guard = QPointer<TTimeSetupForm>(row)] {
        if (guard)
            m_scrollBox1->ensureWidgetVisible(guard);
    });
    return row;
}

void TExchangeForm::postRemoveRow(TTimeSetupForm* row)
{
    // The row asks from inside its own button handler, so it goes once that handler has returned.
    QMetaObject::invokeMethod(
        this,
        [this, guard = QPointer<TTimeSetupForm>(row)] {
            // The form may have removed the row between the request and this call, for instance by
            // clearRows(); the pointer is null then.
            if (guard)
                removeRow(guard);
        },
        Qt::QueuedConnection);
}

void TExchangeForm::removeRow(TTimeSetupForm* row)
{
    // Taking the row off the list first keeps accept() from reading a deleted one; a row not in
    // the list is left alone.
    if (m_rows.removeOne(row))
        delete row;
}

bool TExchangeForm::HasSeveralCodes() const
{
    // One comma is enough, so "A," counts as several just like "A,B".
    return m_baseCodeEdit->text().contains(QLatin1Char(','));
}

QString TExchangeForm::StripTrailingBackslash(const QString& path)
{
    // Takes off one "/" at most: "/a/b/" gives "/a/b" and "/" gives an empty text.
    return path.endsWith(kSeparator) ? path.chopped(1) : path;
}

void TExchangeForm::FillOneSBaseList()
{
    QStringList folders = OneSTitle::baseFolders(m_host ? m_host->options() : MainOptions {});
    std::sort(folders.begin(), folders.end(),
        [](const QString& a, const QString& b) { return NameOrder::less(a, b); });
    // clear() also wipes the typed path of the editable list, so it is kept and put back.
    const QString text = m_oneSPathCB->currentText();
    m_oneSPathCB->clear();
    m_oneSPathCB->addItems(folders);
    m_oneSPathCB->setEditText(text);
}

void TExchangeForm::FillDialUpEntries()
{
    const QStringList entries = DialUpEntries::list();
    for (QComboBox* list : { m_autoConnsCB, m_autoDisConnsCB }) {
        list->clear();
        list->addItems(entries);
        // Adding entries to an empty list selects the first one; -1 undoes that, so no entry looks
        // chosen by the user. An earlier choice is lost here.
        list->setCurrentIndex(-1);
    }
}

void TExchangeForm::setUsable(QWidget* field, bool usable)
{
    field->setEnabled(usable);
    if (QLabel* label = m_labels.value(field))
        label->setEnabled(usable);
}

void TExchangeForm::applyRules()
{
    applyReceiveRules();
    applySendRules();
    applyConnectionRules();
    applyScheduleRules();
    applyInjectionRules();
    applyHints();
    applyTypeIndicator();
    applyPortNotes();
}

void TExchangeForm::applyReceiveRules()
{
    // With several codes the fields for one folder and one header are closed to editing; their
    // texts stay.
    const bool single = !HasSeveralCodes();
    const bool mail = m_recMailRB->isChecked();
    const bool ftp = m_recFTPRB->isChecked();
    setUsable(m_recDirEdit, single);
    m_speedButton4->setEnabled(single);
    m_speedButton2->setEnabled(single);
    for (QWidget* field : std::initializer_list<QWidget*> { m_recPopEdit, m_recPortEdit, m_recLoginEdit,
             m_recPswEdit, m_recOldSE, m_recOldDaysLabel, m_recTLSCB })
        setUsable(field, mail);
    setUsable(m_recHeaderEdit, mail && single);
    // The pages are disabled one by one and not their container, which leaves the user free to
    // switch between them and read the settings.
    for (int i = 0; i < m_recFtp.pages->count(); ++i)
        m_recFtp.pages->widget(i)->setEnabled(ftp);
    // Index 0 closes the proxy fields. An index of -1, left by a stored kind that the list does
    // not know, keeps them open.
    const bool proxy = ftp && m_recFtp.proxyType->currentIndex() != 0;
    for (QWidget* field : std::initializer_list<QWidget*> {
             m_recFtp.proxyHost, m_recFtp.proxyPort, m_recFtp.proxyUser, m_recFtp.proxyPassword })
        setUsable(field, proxy);
    setUsable(m_recLocalFileEdit, m_recLocalRB->isChecked());
    m_recHardFreeUsersCB->setEnabled(m_recMonoCB->isChecked());
}

void TExchangeForm::applySendRules()
{
    const bool single = !HasSeveralCodes();
    const bool mail = m_sendMailRB->isChecked();
    const bool ftp = m_sendFTPRB->isChecked();
    setUsable(m_sendFileEdit, single);
    m_speedButton5->setEnabled(single);
    m_speedButton1->setEnabled(single);
    setUsable(m_sendHeaderEdit, mail && single);
    for (QWidget* field :
        std::initializer_list<QWidget*> { m_sendEmailEdit, m_sendSMTPEdit, m_sendPortEdit, m_sendAuthCB })
        setUsable(field, mail);
    // The check box alone is not enough: while mail is not chosen it is disabled but can still be
    // checked, so the transport has to be tested too.
    const bool auth = mail && m_sendAuthCB->isChecked();
    setUsable(m_sendLoginEdit, auth);
    setUsable(m_sendPswEdit, auth);
    m_speedButton9->setEnabled(mail && !single);
    for (int i = 0; i < m_sendFtp.pages->count(); ++i)
        m_sendFtp.pages->widget(i)->setEnabled(ftp);
    const bool proxy = ftp && m_sendFtp.proxyType->currentIndex() != 0;
    for (QWidget* field : std::initializer_list<QWidget*> {
             m_sendFtp.proxyHost, m_sendFtp.proxyPort, m_sendFtp.proxyUser, m_sendFtp.proxyPassword })
        setUsable(field, proxy);
    setUsable(m_sendLocalFileEdit, m_sendLocalRB->isChecked());
}

void TExchangeForm::applyConnectionRules()
{
    const bool up = m_autoConnCB->isChecked();
    setUsable(m_autoConnsCB, up);
    setUsable(m_connLoginEdit, up);
    setUsable(m_connPswEdit, up);
    setUsable(m_autoDisConnsCB, m_autoDisConnCB->isChecked());
}

void TExchangeForm::applyScheduleRules()
{
    const bool on = m_autoCB->isChecked();
    // Disabling keeps the rows, and accept() still collects and saves them while the schedule is
    // off.
    m_addTimeBtn->setEnabled(on);
    m_scrollBox1->setEnabled(on);
}

void TExchangeForm::applyInjectionRules()
{
    const bool send = m_injOnSendCB->isChecked();
    for (QWidget* field : std::initializer_list<QWidget*> { m_injSendPathEdit, m_speedButton7,
             m_injSendMaskEdit, m_injSendAllCB, m_injSendOnlyNewCB, m_injSendNewChangeCB, m_injSendExcGroup })
        setUsable(field, send);
    const bool rec = m_injOnRecCB->isChecked();
    for (QWidget* field :
        std::initializer_list<QWidget*> { m_injRecPathEdit, m_speedButton8, m_injRecExcGroup })
        setUsable(field, rec);
}

void TExchangeForm::applyHints()
{
    const bool several = HasSeveralCodes();
    const QString lead = several ? QStringLiteral("Необходимо указывать только путь. Например, ")
                                 : QStringLiteral("Необходимо указывать путь с именем файла. Например, ");
    // Several codes pick the second example: the receiving FTP hint then ends in "/raspred/"
    // without a file name, otherwise in "/raspred/MEG1.zip".
    const auto hint = [&](const char* singleExample, const char* severalExample) -> QString {
        return lead + QLatin1Char('"') + QString::fromUtf8(several ? severalExample : singleExample)
            + QStringLiteral("\".");
    };
    m_recFtp.hint->setText(hint("/raspred/MEG1.zip", "/raspred/"));
    m_recLocalHintEdit->setText(hint("c:\\temp\\MEG1.zip", "c:\\temp\\"));
    m_sendFtp.hint->setText(hint("/raspred/MEG0.zip", "/raspred/"));
    m_sendLocalHintEdit->setText(hint("c:\\temp\\MEG0.zip", "c:\\temp\\"));
}

void TExchangeForm::applyPortNotes()
{
    const QString note = QStringLiteral(" по умолчанию");
    m_recPortNote->setText(recPortFor(m_recTLSCB->currentIndex()) + note);
    m_sendPortNote->setText(sendPortFor(m_sendTLSCB->currentIndex()) + note);
}

void TExchangeForm::applyTypeIndicator()
{
    const QString path = m_oneSPathCB->currentText();
    m_typeDBLabel->setText(OneSFiles::kindText(OneSFiles::kind(path)));
}

QString TExchangeForm::chooseFolder(const QString& start)
{
    QFileDialog dialog(this, QStringLiteral("Выбор каталога"));
    dialog.setObjectName(QStringLiteral("FolderDialog"));
    FileDialog::setUp(dialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!start.isEmpty())
        dialog.setDirectory(start);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
}

void TExchangeForm::chooseOneSPath()
{
    const QString folder = chooseFolder(m_oneSPathCB->currentText());
    if (!folder.isEmpty())
        m_oneSPathCB->setEditText(folder);
}

void TExchangeForm::chooseRecDir()
{
    const QString folder = chooseFolder(m_recDirEdit->text());
    if (!folder.isEmpty())
        m_recDirEdit->setText(StripTrailingBackslash(folder));
}

void TExchangeForm::chooseInjPath(QLineEdit* edit)
{
    const QString folder = chooseFolder(edit->text());
    // Strip and append together give exactly one separator at the end, whether the dialog returned
    // "/a" or "/a/".
    if (!folder.isEmpty())
        edit->setText(StripTrailingBackslash(folder) + kSeparator);
}

void TExchangeForm::chooseSendFile()
{
    QFileDialog dialog(this, QStringLiteral("Выбор файла для отправки"));
    dialog.setObjectName(QStringLiteral("SendFileDialog"));
    FileDialog::setUp(dialog);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters({ QStringLiteral("*.zip"), QStringLiteral("*.* (*)") });
    dialog.setDefaultSuffix(QStringLiteral("zip"));
    const QString current = m_sendFileEdit->text();
    if (!current.isEmpty())
        dialog.selectFile(current);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    m_sendFileEdit->setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
}

void TExchangeForm::defaultRecDir()
{
    const QString path = m_oneSPathCB->currentText();
    // A filled code field gives PC here and CP in defaultSendFile(), an empty one the reverse, so
    // the two proposals do not share a folder. For the path "/b" and the code "MEG" that is
    // "/b/PC" here and "/b/CP/MEG0.zip" there.
    const bool coded = !m_baseCodeEdit->text().trimmed().isEmpty();
    m_recDirEdit->setText(path + kSeparator + (coded ? QStringLiteral("PC") : QStringLiteral("CP")));
}

void TExchangeForm::defaultSendFile()
{
    const QString path = m_oneSPathCB->currentText();
    const QString codes = m_baseCodeEdit->text().trimmed();
    if (codes.isEmpty())
        m_sendFileEdit->setText(path + kSeparator + QStringLiteral("PC") + kSeparator);
    else
        m_sendFileEdit->setText(
            path + kSeparator + QStringLiteral("CP") + kSeparator + codes + QStringLiteral("0.zip"));
}

void TExchangeForm::defaultSendPort()
{
    m_sendPortEdit->setText(sendPortFor(m_sendTLSCB->currentIndex()));
}

void TExchangeForm::defaultRecPort()
{
    m_recPortEdit->setText(recPortFor(m_recTLSCB->currentIndex()));
}

void TExchangeForm::recEncryptionChosen()
{
    // Only a usual port follows the choice of encryption: "110" turns into "995" for TLS, while a
    // port such as "1995" is taken as the user's own and stays.
    if (QStringList { recPortFor(0), recPortFor(1) }.contains(m_recPortEdit->text()))
        defaultRecPort();
}

void TExchangeForm::sendEncryptionChosen()
{
    // All three forms are listed, as the text may hold the port of whichever form was chosen
    // before; the new one is already the current index.
    if (QStringList { sendPortFor(0), sendPortFor(1), sendPortFor(2) }.contains(m_sendPortEdit->text()))
        defaultSendPort();
}

void TExchangeForm::editMailboxes()
{
    QString mailboxes = m_sendEmailEdit->text();
    if (m_windows.itemEdit()->EditMailboxes(m_baseCodeEdit->text(), mailboxes, this))
        m_sendEmailEdit->setText(mailboxes);
}

void TExchangeForm::showHelp()
{
    m_windows.help()->ShowHelpPage(QStringLiteral("Help/interface2.html"), this);
}

void TExchangeForm::showDescConf()
{
    m_windows.descConf()->showSnippet();
}
