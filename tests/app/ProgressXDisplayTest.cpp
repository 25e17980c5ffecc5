// Long work seen where the user looks, on a real X display with a window
// manager: the preset editor lies over the bottom of the main window, where
// the panel's own progress bar is, and a save of the edit buffer as a preset
// document runs from the editor or from the main window, on the simulated
// module in virtual time. While it runs a
// progress bar is on the screen as it paints itself (nothing lies over it),
// inside the editor's window, with the line saying what runs. Screenshots go
// to the build folder's screenshots/ for a person to look at.
#include "ProgramOnScreen.h"

#include "support/ProteusSimFixture.h"
#include "support/Screenshots.h"
#include "ui/controls/ProgressCtrl.h"
#include "ui/controls/ProgressOverlay.h"

#include <QApplication>
#include <QImage>
#include <QScreen>

using namespace apptest;

namespace {

class ProgressXDisplayTest : public ProgramOnScreenTest {};

/// Whether the screen shows w exactly as it paints itself: nothing covers it.
bool SeenWhole(QWidget* w)
{
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    const QImage onScreen =
        w->screen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage own = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return !onScreen.isNull() && onScreen == own;
}

} // namespace

TEST_F(ProgressXDisplayTest, ASaveShowsItsProgressOverTheEditorThatCoversThePanelsBar)
{
    ProgramOnScreen program(folder, R"({"base": "minimal"})");
    ASSERT_TRUE(program.Run());
    QWidget* editor = program.Open(View::EditPresetItem);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    // The editor over the bottom of the main window, its progress bar under it.
    QWidget* panelBar = program.Panel()->Item(View::ProgressBarItem);
    auto barOnScreen = [&] { return QRect(panelBar->mapToGlobal(QPoint(0, 0)), panelBar->size()); };
    const QRect screen = program.Frame()->screen()->availableGeometry();
    const int low = screen.bottom() - program.Frame()->frameGeometry().height() - 20;
    program.Frame()->move(20, low);
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.Frame()->frameGeometry().top() >= low - 40; }));
    editor->move(0, barOnScreen().bottom() + 40 - editor->frameGeometry().height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->frameGeometry().contains(barOnScreen()); }));
    Settle();

    struct Case {
        const char* name;
        QWidget* startedFrom;
    };
    const Case cases[] = {{"from-the-editor", editor}, {"from-the-main-window", program.Frame()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.startedFrom->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(c.startedFrom));
        Settle();
        program.Panel()->SetPresetFile(folder.filePath(QStringLiteral("preset.xml")));

        proteustest::RecordingListener watcher;
        int steps = 0;
        bool seen = false;
        watcher.onCall = [&](const QString& call) {
            if (call != QLatin1String("step") || ++steps != 20)
                return;
            for (QWidget* w : QApplication::allWidgets()) {
                auto* shown = qobject_cast<ProgressCtrl*>(w);
                if (!shown || !shown->isVisible() || shown->window() != editor || !SeenWhole(shown))
                    continue;
                seen = true;
                auto* overlay = qobject_cast<ProgressOverlay*>(shown->parentWidget());
                EXPECT_TRUE(overlay && overlay->Text() == QLatin1String("Saving Preset"));
            }
            EXPECT_FALSE(SaveScreenArea(program.Frame()->screen()->geometry(),
                                        QStringLiteral("progress-of-a-save-%1").arg(QLatin1String(c.name)))
                             .isEmpty());
        };
        Proteus& proteus = program.app.GetDocument()->GetProteus();
        proteus.AddListener(&watcher);
        program.Frame()->RunCommand(cmd::FileSave);
        proteus.RemoveListener(&watcher);
        EXPECT_GE(steps, 20);
        EXPECT_TRUE(seen);
        // Once the work is done, the box is gone.
        EXPECT_TRUE(program.Panel()->ProgressOverlays().empty());
    }
    program.Close(View::EditPresetItem);
}
