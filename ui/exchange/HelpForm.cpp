#include "ui/exchange/HelpForm.h"

#include "ui/exchange/HelpPages.h"
#include "ui/exchange/WindowPlacer.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

THelpForm::THelpForm(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_browser(new QTextBrowser(this))
    , m_homeBtn(new QPushButton(QStringLiteral("В начало"), this))
    , m_backBtn(new QPushButton(QStringLiteral("Назад"), this))
    , m_forwardBtn(new QPushButton(QStringLiteral("Вперед"), this))
{
    setObjectName(QStringLiteral("HelpForm"));
    setWindowTitle(QStringLiteral("Помощь"));
    // Replaces the whole flag set, so the window gets maximise and close buttons but no minimise
    // button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
        | Qt::WindowMaximizeButtonHint);
    m_browser->setObjectName(QStringLiteral("WebBrowser1"));
    m_browser->setOpenExternalLinks(true);
    m_homeBtn->setObjectName(QStringLiteral("HomeBtn"));
    m_backBtn->setObjectName(QStringLiteral("BackBtn"));
    m_forwardBtn->setObjectName(QStringLiteral("ForwardBtn"));
    // A new browser has no history, so both buttons start disabled; the availability signals
    // connected below switch them from then on.
    m_backBtn->setEnabled(false);
    m_forwardBtn->setEnabled(false);

    auto* bar = new QHBoxLayout;
    bar->addWidget(m_homeBtn);
    bar->addWidget(m_backBtn);
    bar->addWidget(m_forwardBtn);
    bar->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(bar);
    layout->addWidget(m_browser, 1);
    resize(760, 560);

    connect(m_homeBtn, &QPushButton::clicked, this, &THelpForm::goHome);
    connect(m_backBtn, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forwardBtn, &QPushButton::clicked, m_browser, &QTextBrowser::forward);
    connect(m_browser, &QTextBrowser::backwardAvailable, m_backBtn, &QPushButton::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forwardBtn, &QPushButton::setEnabled);
}

void THelpForm::ShowHelpPage(const QString& relative, const QWidget* over)
{
    open(relative);
    if (over && !isVisible())
        WindowPlacer::centreOver(this, over);
    show();
    raise();
    activateWindow();
}

void THelpForm::goHome()
{
    open(QStringLiteral("Help/index.html"));
}

void THelpForm::open(const QString& relative)
{
    // An empty path means that no searched folder has the page; the notice then takes its place.
    const QString path = HelpPages::find(relative);
    if (path.isEmpty())
        m_browser->setHtml(HelpPages::missingPageHtml(relative));
    else
        m_browser->setSource(QUrl::fromLocalFile(path));
}

WindowPlacement THelpForm::placement() const
{
    return WindowPlacer::placement(this);
}

bool THelpForm::isNormalPlacement() const
{
    return WindowPlacer::isNormal(this);
}

void THelpForm::applyPlacement(const WindowPlacement& placement)
{
    WindowPlacer::apply(this, placement);
}
