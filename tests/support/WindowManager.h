#pragma once
// A window manager (openbox) on the test's X display, for tests that look at
// window placement and frames as a user sees them. Start() launches it on the
// display DISPLAY names and waits until it manages windows (a window shown
// then gets a frame); the manager stops with the object.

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
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_process.waitForStarted(10000))
            return false;
        // Managed once a window shown is given a frame (a window shown
        // before the manager was up may keep none: a new one each time).
        bool framed = false;
        for (int attempt = 0; attempt < 20 && !framed; ++attempt) {
            QWidget probe;
            probe.setGeometry(10, 10, 40, 30);
            probe.show();
            framed = QTest::qWaitFor(
                [&probe] { return probe.frameGeometry().size() != probe.geometry().size(); }, 500);
            probe.hide();
        }
        return framed;
    }

    void Stop()
    {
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
