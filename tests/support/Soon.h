#pragma once
// Runs an action from inside a nested event loop (a menu's, a popup's or a
// modal dialog's), once the loop has turned twice: after what the loop does
// when it starts.
#include <QCoreApplication>
#include <QTimer>

#include <functional>

inline void Soon(std::function<void()> action)
{
    QTimer::singleShot(0, qApp, [action = std::move(action)] { QTimer::singleShot(0, qApp, action); });
}
