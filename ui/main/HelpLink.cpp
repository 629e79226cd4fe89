/*
 * Turns a mouse or keyboard activation of its anchor into helpRequested() with the page given at
 * construction; the href itself is ignored.
 */
#include "ui/main/HelpLink.h"

HelpLink::HelpLink(QString page, QWidget* parent)
    : QLabel(QStringLiteral("<a href=\"help\">Помощь</a>"), parent)
    , m_page(std::move(page))
{
    setTextFormat(Qt::RichText);
    setCursor(Qt::PointingHandCursor);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(this, &QLabel::linkActivated, this, [this] { Q_EMIT helpRequested(m_page); });
}
