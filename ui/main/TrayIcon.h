#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

/// The notification-area icon of the main window and its menu TrayPopupMenu. Without a tray (offscreen,
/// bare X server) there is no icon; the menu and its actions still exist and work.
class TrayIcon final : public QObject
{
    Q_OBJECT

public:
    explicit TrayIcon(QWidget* window);
    ~TrayIcon() override;

    /// UpdateTrayIcon(add): shows the icon when the desktop has a tray.
    void add();
    /// UpdateTrayIcon(delete).
    void remove();
    bool isShown() const;
    /// Whether the desktop has a tray; tests on a platform without one stand in for a desktop that has
    /// one (true) or go back to asking the desktop (nullopt).
    static bool trayAvailable();
    static void setTrayAvailable(std::optional<bool> available);
    /// False when no balloon can be shown.
    bool showMessage(const QString& title, const QString& text, int seconds);

    QMenu* TrayPopupMenu;
    QAction* RecAllMI;
    QAction* SendAllMI;
    QAction* RecSendAllMI;
    QAction* N1; ///< "Показать"
    QAction* CloseMI;

Q_SIGNALS:
    /// A click on the icon or "Показать".
    void showWindowRequested();

private:
    QWidget* m_window;
    QSystemTrayIcon* m_icon = nullptr;
};
