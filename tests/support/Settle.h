#pragma once
// What a test on a real display reads next (a geometry, the focus, a picture
// of the screen) is what the program, the display server and the window
// manager hold once every request has gone through: Settle() waits for that,
// not for a time. Under a window manager (WindowManager.h) it first shows a
// small window that takes no focus and waits until the manager has framed it:
// the manager handles what it is sent in turn, so by then it has answered
// every earlier request of this program (a move, a new window), and its
// answers came in before the frame. Then a round trip to the display server
// (so all the server sent before is in), every pending event handled, again
// until a pass finds nothing to handle, and every shown window painted at
// once: a picture of the screen taken next is read over the same connection
// after the paint, so it shows it.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTest>
#include <QWidget>

/// Whether a window manager runs on the test's display (WindowManager.h sets it).
inline bool& WindowManagerRuns()
{
    static bool runs = false;
    return runs;
}

inline void Settle()
{
    if (WindowManagerRuns()) {
        QWidget probe(nullptr, Qt::Window | Qt::WindowDoesNotAcceptFocus | Qt::FramelessWindowHint);
        probe.setAttribute(Qt::WA_ShowWithoutActivating);
        probe.setGeometry(0, 0, 2, 2);
        probe.show();
        (void)QTest::qWaitForWindowExposed(&probe, 120000);
        probe.hide();
    }
    // Bounded, should something keep posting events (a blinking caret).
    for (int pass = 0; pass < 100; ++pass) {
        QGuiApplication::sync();
        QCoreApplication::sendPostedEvents();
        if (!QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents))
            break;
    }
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            window->repaint();
}
