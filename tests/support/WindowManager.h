#pragma once
// A window manager (openbox) on the test's X display, for tests that look at
// window placement and frames as a user sees them. Start() launches it on the
// display DISPLAY names and waits until it manages windows (a window shown
// then gets a frame); the manager stops with the object.

#include "support/Settle.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

class WindowManager {
public:
    WindowManager() = default;
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    ~WindowManager() { Stop(); }

    static bool Available() { return !QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty(); }

    bool Start()
    {
        if (!Available())
            return false;
        // Openbox runs its start-up command once it manages the screen: the
        // command's line among the manager's messages says it does.
        constexpr int kBound = 120000; // it comes long before on any machine
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("openbox"),
                        {QStringLiteral("--sm-disable"), QStringLiteral("--startup"), QStringLiteral("echo managing")});
        if (!m_process.waitForStarted(kBound))
            return false;
        bool managing = false;
        (void)QTest::qWaitFor(
            [&] {
                while (m_process.canReadLine())
                    managing = managing || m_process.readLine().trimmed() == "managing";
                return managing || m_process.state() == QProcess::NotRunning;
            },
            kBound);
        if (!managing)
            return false;
        // A window shown now is given a frame.
        QWidget probe;
        probe.setGeometry(10, 10, 40, 30);
        probe.show();
        const bool framed =
            QTest::qWaitFor([&probe] { return probe.frameGeometry().size() != probe.geometry().size(); }, kBound);
        probe.hide();
        WindowManagerRuns() = framed;
        return framed;
    }

    void Stop()
    {
        WindowManagerRuns() = false;
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};
