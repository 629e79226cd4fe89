/*
 * Draws the program's icon in code, a blue disc with two white arrows, once for each of five pixel
 * sizes gathered in one QIcon.
 */
#include "ui/main/AppIcon.h"

#include <QPainter>
#include <QPixmap>

QIcon AppIcon::icon()
{
    QIcon icon;
    for (const int size : { 16, 22, 32, 48, 64 }) {
        QPixmap pixmap(size, size);
        // A new pixmap has undefined content, so the corners outside the disc must be cleared.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x1f, 0x6f, 0xb5));
        painter.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
        // Two arrows: the exchange in both directions.
        painter.setBrush(Qt::white);
        const qreal s = size;
        painter.drawPolygon(QPolygonF(
            { { s * 0.20, s * 0.40 }, { s * 0.55, s * 0.18 }, { s * 0.55, s * 0.32 }, { s * 0.80, s * 0.32 },
                { s * 0.80, s * 0.48 }, { s * 0.55, s * 0.48 }, { s * 0.55, s * 0.62 } }));
        // The first arrow turned by half a turn: (x, y) becomes (1 - x, 1.02 - y), so the tip
        // (0.20, 0.40) lands on (0.80, 0.62).
        painter.drawPolygon(QPolygonF(
            { { s * 0.80, s * 0.62 }, { s * 0.45, s * 0.84 }, { s * 0.45, s * 0.70 }, { s * 0.20, s * 0.70 },
                { s * 0.20, s * 0.54 }, { s * 0.45, s * 0.54 }, { s * 0.45, s * 0.40 } }));
        // The painter must let go of the pixmap before the icon takes it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
