/*
 * Watches for modal windows by polling QApplication with timers, because the code that opens such
 * a window blocks in its event loop until the window closes. onNext() must therefore be called
 * before the call that opens the window. Its timers stay listed in pending(), which
 * cancelPending() empties between tests.
 */
#include "tests/support/ModalWindows.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

QList<QPointer<QTimer>>& pending()
{
    static QList<QPointer<QTimer>> timers;
    return timers;
}

} // namespace

void ModalWindows::onNext(std::function<void(QWidget*)> action, QWidget* current)
{
    auto* timer = new QTimer;
    pending().append(timer);
    // Held by pointer because the lambda is not mutable. The limit of 1000 ticks at 5 ms comes to
    // about 5 seconds.
    auto polls = std::make_shared<int>(0);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, polls, action, current] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != current && modal->isVisible()) {
            // Stopped before the wait below, which runs the event loop: another tick there would
            // enter this handler again for the same window.
            timer->stop();
            timer->deleteLater();
            modal->activateWindow();
            if (!QTest::qWaitForWindowActive(modal))
                qWarning("modal window did not become active");
            // The action may destroy the window, which sets the guard to null.
            QPointer<QWidget> guard(modal);
            action(modal);
            // A failed check returns early; the window must not keep the test waiting.
            if (guard && guard->isVisible()) {
                qWarning("the modal action left its window open");
                guard->close();
            }
        } else if (++*polls > 1000) {
            timer->stop();
            timer->deleteLater();
            qWarning("no modal window came up");
        }
    });
    timer->start();
}

bool ModalWindows::appears(QWidget* current)
{
    // Forty waits of 5 ms: a False result costs at least 200 ms.
    for (int i = 0; i < 40; ++i) {
        QTest::qWait(5);
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != current) {
            modal->close();
            return true;
        }
    }
    return false;
}

void ModalWindows::cancelPending()
{
    for (const QPointer<QTimer>& timer : std::as_const(pending())) {
        // A timer that fired or gave up is stopped and left to its own deleteLater().
        if (timer && timer->isActive()) {
            qWarning("a modal action never ran");
            delete timer.data();
        }
    }
    pending().clear();
}
