#include "ui/main/StatusPanel.h"

#include <QPainter>

namespace {
constexpr int kPadding = 8;
}

StatusPanel::StatusPanel(const QString& text, int minimumWidth, QWidget* parent)
    : QLabel(text, parent)
{
    // Framed as the panels of a status bar are, so a long name never runs into the next panel's text.
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // At least the width its first text needs: "Загр.->Выгр.:" is wider than 50 pixels.
    m_minimumWidth = std::max(minimumWidth, textWidth());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

int StatusPanel::textWidth() const
{
    return fontMetrics().horizontalAdvance(text()) + kPadding + 2 * frameWidth();
}

QSize StatusPanel::sizeHint() const
{
    return { std::max(m_minimumWidth, textWidth()), QLabel::sizeHint().height() };
}

QSize StatusPanel::minimumSizeHint() const
{
    return { m_minimumWidth, QLabel::minimumSizeHint().height() };
}

bool StatusPanel::isElided() const
{
    return width() < textWidth();
}

void StatusPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(kPadding / 2, 0, -kPadding / 2, 0);
    painter.setPen(palette().color(foregroundRole()));
    // Rounded widths could cut a text that fits by a fraction of a pixel.
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        isElided() ? fontMetrics().elidedText(text(), Qt::ElideRight, area.width()) : text());
    // QLabel::setText is not ours to hook; the tip follows what was painted.
    const QString tip = isElided() ? text() : QString();
    if (toolTip() != tip)
        setToolTip(tip);
}
