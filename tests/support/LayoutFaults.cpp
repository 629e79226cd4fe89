/*
 * Walks the widgets of a shown window and reports layout faults as text lines. of() first collects
 * the visible widgets, then checks each one against its own size hints and its parent, then the
 * scroll areas, then pairs of siblings for overlap. Geometry is final only after the window has
 * been laid out, so settle() belongs before of().
 */
#include "tests/support/LayoutFaults.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

namespace {

// Parents whose children are the parts of one control, laid out by the control itself.
bool internalParent(const QWidget* parent)
{
    // The last case catches the content of a scroll area, whose parent is the viewport and not the
    // area itself; such content may rightly be larger than its parent.
    return qobject_cast<const QAbstractSpinBox*>(parent) || qobject_cast<const QComboBox*>(parent)
        || qobject_cast<const QAbstractScrollArea*>(parent) || qobject_cast<const QTabWidget*>(parent)
        || qobject_cast<const QStackedWidget*>(parent) || qobject_cast<const QTabBar*>(parent)
        || qobject_cast<const QLineEdit*>(parent) || qobject_cast<const QHeaderView*>(parent)
        || (parent->parentWidget() && qobject_cast<const QAbstractScrollArea*>(parent->parentWidget())
            && parent->objectName() == QLatin1String("qt_scrollarea_viewport"));
}

QString describe(const QWidget* w)
{
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    else if (auto* button = qobject_cast<const QAbstractButton*>(w))
        text = button->text();
    return QStringLiteral("%1 %2 \"%3\" %4,%5 %6x%7")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text.left(40))
        .arg(w->x())
        .arg(w->y())
        .arg(w->width())
        .arg(w->height());
}

} // namespace

QStringList LayoutFaults::of(QWidget* window)
{
    QStringList faults;
    QList<QWidget*> visible;
    const QList<QWidget*> all = window->findChildren<QWidget*>();
    for (QWidget* w : all) {
        // Names starting with qt_ belong to helper widgets that Qt creates itself.
        if (w->isVisibleTo(window) && w->isVisible() && !w->objectName().startsWith(QLatin1String("qt_")))
            visible.append(w);
    }
    for (QWidget* w : std::as_const(visible)) {
        // Never null: findChildren() returns descendants only, not the window.
        QWidget* parent = w->parentWidget();
        if (internalParent(parent))
            continue;
        // A label that shows a pixmap has no text to cut, so it skips the text checks but not the
        // parent check below.
        if (auto* label = qobject_cast<QLabel*>(w); label && label->pixmap().isNull()) {
            if (label->wordWrap()) {
                // Wrapped text can be narrower than its size hint without loss; what counts is the
                // height it needs at its present width.
                if (label->height() < label->heightForWidth(label->width()))
                    faults.append(QStringLiteral("wrapped text cut: ") + describe(w));
            } else if (label->width() < label->sizeHint().width()) {
                faults.append(QStringLiteral("text cut: ") + describe(w));
            }
        } else if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w)
            || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QLineEdit*>(w)) {
            if (w->width() < w->minimumSizeHint().width() || w->height() < w->minimumSizeHint().height())
                faults.append(QStringLiteral("control squeezed: ") + describe(w));
        }
        // Both rectangles are in the parent's coordinates: a child at x 90, 20 wide, reaches 110
        // and sticks out of a parent 100 wide.
        if (!parent->rect().contains(w->geometry()))
            faults.append(QStringLiteral("outside its parent: ") + describe(w));
    }
    const QList<QScrollArea*> areas = window->findChildren<QScrollArea*>();
    for (QScrollArea* area : areas) {
        // The loop above skips scroll content, so its width is checked here, and only where no
        // horizontal bar could reveal the rest.
        if (area->isVisible() && area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && area->widget()
            && area->widget()->width() > area->viewport()->width())
            faults.append(QStringLiteral("cut at the right of its scroll box: ") + describe(area->widget()));
    }
    for (qsizetype i = 0; i < visible.size(); ++i) {
        QWidget* a = visible.at(i);
        if (internalParent(a->parentWidget()))
            continue;
        // Starting at i + 1 reports each pair once. Only siblings compare, as their geometries
        // share one origin. Touching is no overlap: x 0 to 49 and x 50 to 99 do not intersect.
        for (qsizetype j = i + 1; j < visible.size(); ++j) {
            QWidget* b = visible.at(j);
            if (b->parentWidget() != a->parentWidget())
                continue;
            if (a->geometry().intersects(b->geometry()))
                faults.append(
                    QStringLiteral("overlap: ") + describe(a) + QStringLiteral(" / ") + describe(b));
        }
    }
    return faults;
}

void LayoutFaults::settle(QWidget* window)
{
    window->show();
    QApplication::processEvents();
    QTest::qWait(10);
}

QString LayoutFaults::screenshotFolder()
{
    // With the variable set to /build/bin the result is /build/screenshots; without it the current
    // folder stands in for bin.
    const QString bin = qEnvironmentVariable("MERIDEX_BIN_DIR", QDir::currentPath());
    const QString folder = QDir(bin).absoluteFilePath(QStringLiteral("../screenshots"));
    QDir().mkpath(folder);
    return QDir::cleanPath(folder);
}
