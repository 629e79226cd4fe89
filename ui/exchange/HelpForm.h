#pragma once

#include "store/AppSettings.h"

#include <QWidget>

class QPushButton;
class QTextBrowser;

/// The help window: one browser over the pages of the program's Help folder, created at start and
/// reused, so its page and history survive between uses. Not modal.
class THelpForm final : public QWidget
{
    Q_OBJECT

public:
    explicit THelpForm(QWidget* parent = nullptr);

    /// Opens the help page `relative` ("Help/interface2.html") where HelpPages finds it, or says in the
    /// window that it is nowhere, and shows the window: over `over` when it was not shown yet, where
    /// it stands when it is.
    void ShowHelpPage(const QString& relative, const QWidget* over = nullptr);

    QTextBrowser* browser() const { return m_browser; }

    /// For the settings file's section HelpForm.
    WindowPlacement placement() const;
    bool isNormalPlacement() const;
    void applyPlacement(const WindowPlacement& placement);

private:
    void goHome();
    void open(const QString& relative);

    QTextBrowser* m_browser;
    QPushButton* m_homeBtn;
    QPushButton* m_backBtn;
    QPushButton* m_forwardBtn;
};
