/*
 * Builds the menu at once but the icon only on the first successful add(), so the menu's actions
 * can be used on a desktop without a tray. Clicks on the icon and the item N1 both end in
 * showWindowRequested; the other items are only created here, for outside code to connect.
 */
#include "ui/main/TrayIcon.h"

#include "ui/main/AppIcon.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

// Empty means the desktop is asked; a set value replaces its answer for the whole process.
std::optional<bool> g_trayAvailable;

} // namespace

TrayIcon::TrayIcon(QWidget* window)
    : QObject(window)
    , TrayPopupMenu(new QMenu(window))
    , m_window(window)
{
    TrayPopupMenu->setObjectName(QStringLiteral("TrayPopupMenu"));
    const auto item = [this](const char* name, const QString& text) {
        QAction* action = TrayPopupMenu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    RecAllMI = item("RecAllMI", QStringLiteral("Загрузить все ИБ"));
    SendAllMI = item("SendAllMI", QStringLiteral("Выгрузить все ИБ"));
    RecSendAllMI = item("RecSendAllMI", QStringLiteral("Загрузить->Выгрузить все ИБ"));
    TrayPopupMenu->addSeparator();
    N1 = item("N1", QStringLiteral("Показать"));
    CloseMI = item("CloseMI", QStringLiteral("Закрыть"));

    connect(N1, &QAction::triggered, this, &TrayIcon::showWindowRequested);
    // "Показать" only makes sense while the window is hidden.
    connect(TrayPopupMenu, &QMenu::aboutToShow, this, [this] { N1->setEnabled(!m_window->isVisible()); });
}

TrayIcon::~TrayIcon()
{
    // The icon is a child of this object and is deleted after this body, so the pointer is still
    // valid here.
    remove();
}

bool TrayIcon::trayAvailable()
{
    return g_trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable());
}

void TrayIcon::setTrayAvailable(std::optional<bool> available)
{
    g_trayAvailable = available;
}

void TrayIcon::add()
{
    if (!trayAvailable())
        return;
    // remove() only hides the icon, so a later add() reuses it and the click handler is connected
    // just once.
    if (!m_icon) {
        m_icon = new QSystemTrayIcon(AppIcon::icon(), this);
        m_icon->setToolTip(QStringLiteral("Меридекс"));
        m_icon->setContextMenu(TrayPopupMenu);
        connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                Q_EMIT showWindowRequested();
        });
    }
    m_icon->show();
}

void TrayIcon::remove()
{
    if (m_icon)
        m_icon->hide();
}

bool TrayIcon::isShown() const
{
    return m_icon && m_icon->isVisible();
}

bool TrayIcon::showMessage(const QString& title, const QString& text, int seconds)
{
    if (!isShown() || !QSystemTrayIcon::supportsMessages())
        return false;
    // Qt wants milliseconds: 5 seconds become 5000. True means the balloon was requested, not that
    // the user saw it.
    m_icon->showMessage(title, text, QSystemTrayIcon::Information, seconds * 1000);
    return true;
}
