// The values of the exchange dialog that cannot work, checked on "Ok" before they are saved.
#include "jobs/JobHost.h"
#include "jobs/ServerAddress.h"
#include "platform/Failure.h"
#include "ui/exchange/ExchangeForm.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>

namespace {

// These match the button ids that buildReceivePage and buildSendPage give the mail, FTP and folder
// radio buttons, so a change in one place needs the other. A record value outside 1 to 3 enters no
// transport branch in problems(), and that direction goes unchecked.
constexpr int kMail = 1;
constexpr int kFtp = 2;
constexpr int kLocal = 3;

// A port the jobs would refuse; an empty one is the transport's usual port.
bool badPort(const QString& text)
{
    try {
        // The returned number is dropped; only whether the call throws a Failure counts. An
        // exception of another type would leave the function.
        ServerAddress::port(text, 1, QString());
    } catch (const Failure&) {
        return true;
    }
    return false;
}

QString quoted(const QString& text)
{
    return u'«' + text + u'»';
}

} // namespace

// Works through the pages in tab order and does not stop at the first hit, so one call can return
// several entries; an empty list means nothing was found. Values come from the record, while the
// widgets only say where to point showField(). Each direction is checked for its chosen transport
// alone.
QList<TExchangeForm::Problem> TExchangeForm::problems(const BaseRecord& r) const
{
    QList<Problem> found;
    const auto add = [&found](const QString& where, const QString& what, QWidget* field) {
        found.append({ where + QStringLiteral(": ") + what, field });
    };
    const QString empty = QStringLiteral("поле не заполнено.");
    const auto port = [&](const QString& where, const QString& text, QWidget* field) {
        if (badPort(text))
            add(where, quoted(text.trimmed()) + QStringLiteral(" - порт должен быть числом от 1 до 65535."),
                field);
    };
    const auto server = [&](const QString& where, const QString& text, QWidget* field) {
        // Spaces alone count as empty.
        if (text.trimmed().isEmpty())
            add(where, empty, field);
    };
    // The FTP server and its proxy, with the proxy's port only when a proxy host is named: without one
    // the proxy's login goes to the FTP host itself.
    const auto ftp = [&](const QString& direction, const FtpControls& c, const QString& host,
                         const QString& ftpPort, int proxyType, const QString& proxyHost,
                         const QString& proxyPort) {
        // Ends in a comma so that a field name can follow: «Загрузка», «FTP», «Основное», «Хост».
        const QString page = quoted(direction) + QStringLiteral(", «FTP», «Основное», ");
        server(page + QStringLiteral("«Хост»"), host, c.host);
        port(page + QStringLiteral("«Порт»"), ftpPort, c.port);
        // Type 0 is the first entry of proxyKinds(), no proxy.
        if (proxyType != 0 && !proxyHost.trimmed().isEmpty())
            port(quoted(direction) + QStringLiteral(", «FTP», «Прокси», «Порт»"), proxyPort, c.proxyPort);
    };

    const QString basePath = QStringLiteral("«1С», «Путь к конфигурации»");
    // Emptiness is tested first, because an empty path is no folder either and would be reported
    // as not found with nothing between the quotes.
    if (r.oneSPath.trimmed().isEmpty())
        add(basePath, empty, m_oneSPathCB);
    else if (!QFileInfo(r.oneSPath).isDir())
        add(basePath, QStringLiteral("папка ") + quoted(r.oneSPath) + QStringLiteral(" не найдена."),
            m_oneSPathCB);

    if (r.recMailFTP == kMail) {
        server(QStringLiteral("«Загрузка», «Почта», «Адрес сервера POP»"), r.recPOP, m_recPopEdit);
        port(QStringLiteral("«Загрузка», «Почта», «Порт»"), r.recPort, m_recPortEdit);
    } else if (r.recMailFTP == kFtp) {
        ftp(QStringLiteral("Загрузка"), m_recFtp, r.recFTPHost, r.recFTPPort, r.recFTPProxyType,
            r.recFTPProxyHost, r.recFTPProxyPort);
    } else if (r.recMailFTP == kLocal) {
        server(QStringLiteral("«Загрузка», «Локально», «Брать файл из»"), r.recLocalFilename,
            m_recLocalFileEdit);
    }

    if (r.sendMailFTP == kMail) {
        server(QStringLiteral("«Выгрузка», «Почта», «Адрес получателя»"), r.sendEmail, m_sendEmailEdit);
        server(QStringLiteral("«Выгрузка», «Почта», «Адрес сервера SMTP»"), r.sendSMTP, m_sendSMTPEdit);
        port(QStringLiteral("«Выгрузка», «Почта», «Порт»"), r.sendPort, m_sendPortEdit);
    } else if (r.sendMailFTP == kFtp) {
        ftp(QStringLiteral("Выгрузка"), m_sendFtp, r.sendFTPHost, r.sendFTPPort, r.sendFTPProxyType,
            r.sendFTPProxyHost, r.sendFTPProxyPort);
    } else if (r.sendMailFTP == kLocal) {
        server(QStringLiteral("«Выгрузка», «Локально», «Ложить файл в»"), r.sendLocalFilename,
            m_sendLocalFileEdit);
    }

    // The files to embed are taken from an existing folder; the extraction folder is made when missing.
    const QString injSend = QStringLiteral("«Внедрение», «Внедрение», «Расположенные в»");
    // With the option off, neither branch reports anything, whatever the path holds.
    if (r.injSend && r.injSendPath.trimmed().isEmpty())
        add(injSend, empty, m_injSendPathEdit);
    else if (r.injSend && !QFileInfo(r.injSendPath).isDir())
        add(injSend,
            quoted(r.injSendPath)
                + (QFileInfo::exists(r.injSendPath) ? QStringLiteral(" - это не папка.")
                                                    : QStringLiteral(" - такой папки нет.")),
            m_injSendPathEdit);
    const QString injRec = QStringLiteral("«Внедрение», «Извлечение», «Извлекать в»");
    if (r.injRec && r.injRecPath.trimmed().isEmpty())
        add(injRec, empty, m_injRecPathEdit);
    else if (r.injRec && QFileInfo::exists(r.injRecPath) && !QFileInfo(r.injRecPath).isDir())
        add(injRec, quoted(r.injRecPath) + QStringLiteral(" - это не папка."), m_injRecPathEdit);

    // 1C itself is chosen on the page "Настройки" of the main window, for every base.
    const QString oneS = m_host ? m_host->options().pathTo1C : QString();
    // Without a host the path is empty and gives the same message. The field is null because this
    // dialog has no control for the path; showField() returns at once for it.
    if (oneS.trimmed().isEmpty())
        found.append({ QStringLiteral("не указан путь к 1С (главное окно, «Настройки»)."), nullptr });
    else if (!QFileInfo(oneS).isFile())
        found.append({ QStringLiteral("программа 1С ") + quoted(oneS)
                + QStringLiteral(" не найдена (главное окно, «Настройки»)."),
            nullptr });
    return found;
}

void TExchangeForm::showField(QWidget* field)
{
    if (!field)
        return;
    // A tab page is a child of the QStackedWidget inside its QTabWidget, so the climb recognises
    // pages by those two parents. For the FTP host it selects «Основное», then «FTP», then
    // «Загрузка» or «Выгрузка».
    for (QWidget* w = field; w && w != this; w = w->parentWidget()) {
        auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
        if (auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr)
            tabs->setCurrentWidget(w);
    }
    // Comes after the climb, when the field's pages are already the current ones.
    field->setFocus(Qt::OtherFocusReason);
    QLineEdit* edit = qobject_cast<QLineEdit*>(field);
    // lineEdit() is null for a combo box that is not editable, hence the test before selecting.
    if (auto* combo = qobject_cast<QComboBox*>(field))
        edit = combo->lineEdit();
    if (auto* spin = qobject_cast<QSpinBox*>(field))
        spin->selectAll();
    if (edit)
        edit->selectAll();
}
