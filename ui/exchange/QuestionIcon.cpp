/*
 * Paints a bold white question mark on a blue disc over a transparent background.
 */
#include "ui/exchange/QuestionIcon.h"

#include <QPainter>

QPixmap QuestionIcon::pixmap(int size, qreal ratio)
{
    // Size 16 at ratio 2 allocates 32 by 32 pixels, while painting still uses coordinates from 0
    // to 16.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1f, 0x5f, 0xbf));
    painter.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(size * 3 / 4);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("?"));
    return pixmap;
}
