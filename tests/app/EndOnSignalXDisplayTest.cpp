// The real program ends as on Exit when the system asks it to end: on SIGTERM,
// SIGINT and SIGHUP it keeps the run's edits of the shared documents and its
// window's place, and lets go of its configuration's instance lock. It runs as a
// process of its own on the test's X display in test mode (a simulated module, no
// MIDI ports); a tooltip is changed through the tooltip editor with xdotool.
#include "app/Application.h"
#include "core/Settings.h"
#include "support/ModuleSession.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

using namespace std::chrono_literals;

namespace {

constexpr int kVolumeTracker = 1020;
const QString kConfiguration = QStringLiteral("SignalTest");

// The text of every Tooltips.xml below the home folder.
QByteArray SavedTooltips()
{
    QByteArray all;
    QDirIterator it(QDir::homePath(), {QStringLiteral("Tooltips.xml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            all += f.readAll();
    }
    return all;
}

// Opens the tooltip editor on the panel's volume tracker and adds text to its tooltip.
bool EditVolumeTooltip(ProgramUnderTest& program, const QString& text)
{
    const GeometryReport r = program.Report();
    const GeometryReport::Item* tracker = r.FindItem(kVolumeTracker);
    if (!tracker || !ClickAt(tracker->rect.center()) || !PressKey(QStringLiteral("shift+F2")))
        return false;
    std::vector<GeometryReport::Window> editors;
    if (!WaitUntil(
            [&] {
                editors = program.Report().OtherWindows();
                return !editors.empty();
            },
            10s))
        return false;
    // A click on the editor's margin makes it the active window; the text box has the focus.
    WaitUntil([] { return false; }, 300ms);
    ClickAt(editors.front().rect.topLeft() + QPoint(6, 6));
    PressKey(QStringLiteral("ctrl+End"));
    XDoTool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    // Tab leaves the text box for OK.
    PressKey(QStringLiteral("Tab"));
    PressKey(QStringLiteral("Return"));
    return WaitUntil([&] { return program.Report().OtherWindows().empty(); }, 10s);
}

} // namespace

TEST(EndOnSignal, EndsAsOnExitKeepingTheRunsEditsWindowPlaceAndNoInstanceLock)
{
    ASSERT_TRUE(HaveXDoTool()) << "xdotool is missing: scripts/deps.sh installs it";
    const QString home = QDir::homePath();
    ASSERT_TRUE(home.contains(QStringLiteral("test-home"))) << "not a test's private home: " << home.toStdString();
    const QString lock = QDir(Application::InstanceLockFolder()).filePath(Application::InstanceLockName(kConfiguration));

    const std::pair<int, const char*> endSignals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& [signal, name] : endSignals) {
        SCOPED_TRACE(name);
        QDir(home + QStringLiteral("/.config/Brimcote Limited")).removeRecursively();
        QDir(home + QStringLiteral("/Documents")).removeRecursively();
        // Test mode: the simulated module, no ports; long tooltips, which the tooltip editor edits.
        GlobalConfigurations& config = GetGlobalConfigurations();
        config.SetKeyName(kConfiguration);
        config.SetBool(TestUI, true);
        config.SetDword(EnableTooltips, 2);

        QTemporaryDir folder;
        ProgramUnderTest program;
        program.Start(QStringLiteral(TABRINE_PROGRAM), kConfiguration, folder.path());
        ASSERT_TRUE(program.WaitConnected(60s)) << program.Log().toStdString();
        EXPECT_TRUE(QFileInfo::exists(lock));
        const QString marker = QStringLiteral("Kept after %1").arg(QString::fromLatin1(name));
        ASSERT_TRUE(EditVolumeTooltip(program, marker)) << program.Log().toStdString();

        EXPECT_TRUE(program.EndOnSignal(signal)) << "not a clean end\n" << program.Log().toStdString();
        EXPECT_TRUE(SavedTooltips().contains(marker.toUtf8())) << "the edited tooltip was lost";
        EXPECT_FALSE(config.ReadString(QStringLiteral("MainFrame"), QString()).isEmpty()) << "no window place";
        EXPECT_FALSE(QFileInfo::exists(lock)) << "the instance lock was left behind";
    }
}
