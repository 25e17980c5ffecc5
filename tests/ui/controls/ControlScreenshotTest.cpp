// Every control in each of its states (normal, focused, pressed, disabled,
// focused while the module is not ready)
// and the log window, on a real X display, saved as pictures under the build
// folder's screenshots/ for a person to look at.
#include "core/Logger.h"
#include "core/Settings.h"
#include "core/resources/GlobalStyle.h"
#include "platform/SettingsStore.h"
#include "support/Screenshots.h"
#include "support/Settle.h"
#include "support/TestStyle.h"
#include "ui/controls/ButtonCtrl.h"
#include "ui/controls/EditCtrls.h"
#include "ui/controls/KeyBoardCtrl.h"
#include "ui/controls/LoggerPopup.h"
#include "ui/controls/ProgressCtrl.h"
#include "ui/controls/SwitchCtrl.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/framework/BasicDialog.h"
#include "ui/framework/RootListener.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

/// The screen area of one control of a shown window.
QString SaveControl(QWidget* control, const QString& name)
{
    // The grab reads the screen at the control's global position, so the window must be shown and
    // nothing may cover the control, or the covering pixels end up in the picture.
    QScreen* screen = control->screen();
    const QPoint at = control->mapToGlobal(QPoint(0, 0));
    // Window id 0 means the whole desktop, and x and y are global coordinates, which is why the
    // control's origin is mapped to global first.
    const QPixmap picture = screen->grabWindow(0, at.x(), at.y(), control->width(), control->height());
    const QString path = QDir(ScreenshotFolder()).filePath(name + QStringLiteral(".png"));
    // An empty path signals a failed save; callers test for it instead of getting an exception.
    return picture.save(path, "PNG") ? path : QString();
}

TEST(ControlScreenshots, EveryControlInEachStateAndTheLogWindow)
{
    // The temporary folder and the style are declared first so they outlive both windows;
    // StopTestStyle at the end runs only after both blocks have destroyed their windows.
    QTemporaryDir dir;
    GlobalStyle style;
    StartTestStyle(&style, dir);
    // The module counts as ready, so each picture shows the state it is named after.
    GetGlobalConfigurations().SetBool(TestUI, true);
    // Every control and both windows report to this listener, so it must live until both blocks
    // have ended.
    RootListener root(nullptr);
    {
        // The block ends the dialog, and with it every control parented to it, before the log
        // window is built.
        BasicDialog dialog(QStringLiteral("Controls"), 0, false, &root, nullptr);
        dialog.resize(500, 260);
        ParamRecord colour(QStringLiteral("COLOUR"), 1, 0x00C08040);
        // The controls are created with new and parented to the dialog, which deletes them when it
        // leaves the block.
        auto* button = new ButtonCtrl(&root, &dialog);
        button->setGeometry(10, 10, 110, 24);
        button->SetCaption(QStringLiteral("&Apply"));
        // The bitmap button gets only a position, no size.
        auto* bitmap = new BitmapButtonCtrl(&root, LampPixmap(Lamp::On), LampPixmap(Lamp::Disabled), &dialog);
        bitmap->move(130, 10);
        auto* swatch = new ColourSwatchCtrl(&root, &dialog);
        swatch->setGeometry(160, 10, 40, 24);
        swatch->BindParameter(nullptr, 0, &colour);
        auto* sw = new SwitchCtrl(&root, &dialog);
        sw->setGeometry(10, 40, 110, 24);
        sw->SetCaption(QStringLiteral("Switch"));
        auto* bitmapSwitch = new BitmapSwitchCtrl(&root, LampPixmap(Lamp::Off), LampPixmap(Lamp::Disabled), &dialog);
        bitmapSwitch->move(370, 40);
        auto* lit = new LitButtonCtrl(&root, &dialog);
        lit->setGeometry(130, 40, 110, 24);
        lit->SetCaption(QStringLiteral("Lamp"));
        auto* unlit = new UnLitButtonCtrl(&root, &dialog);
        unlit->setGeometry(250, 40, 110, 24);
        unlit->SetCaption(QStringLiteral("Unlit"));
        unlit->Setup(2, 0);
        auto* slider = new TrackerCtrl(&root, &dialog);
        slider->setGeometry(10, 70, 200, 40);
        slider->SetCaption(QStringLiteral("Volume"));
        // The horizontal slider runs from 0 to 127 and sits at 40; the vertical one below keeps
        // its default position in -64..63.
        slider->Setup(0, false, false);
        slider->SetRange(0, 127);
        slider->SetPosition(40);
        auto* vertical = new TrackerCtrl(&root, &dialog);
        vertical->setGeometry(220, 70, 40, 150);
        vertical->SetCaption(QStringLiteral("Pan"));
        vertical->Setup(0, false, false);
        vertical->SetRange(-64, 63);
        auto* bar = new ProgressCtrl(&root, &dialog);
        bar->setGeometry(10, 120, 200, 14);
        bar->SetPos(60);
        // The edit is left out of the pictures; each round gives it the focus so the control
        // starts unfocused for its normal picture.
        auto* edit = new NumericEditCtrl(&root, &dialog);
        edit->setGeometry(10, 145, 60, 22);
        edit->setText(QStringLiteral("64"));
        auto* keys = new KeyBoardCtrl(&root, &dialog);
        keys->move(10, 175);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // Only the active window's controls have the focus.
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        Settle();

        // The progress bar is left out because it is shot on its own below, disabled and enabled
        // only.
        const std::vector<std::pair<SelfDrawnControl*, const char*>> controls = {
            {button, "button"}, {bitmap, "bitmap-button"}, {swatch, "colour-swatch"}, {sw, "switch"},
            {bitmapSwitch, "bitmap-switch"}, {lit, "lit-button"}, {unlit, "unlit-button"}, {slider, "slider"},
            {vertical, "slider-vertical"}, {keys, "keyboard"}};
        // Each picture is loaded back from its file, so the normal and focused states can be
        // compared; a failed save yields a null image and a failure naming the picture.
        auto shoot = [](QWidget* w, const QString& name) {
            Settle();
            const QString path = SaveControl(w, name);
            EXPECT_FALSE(path.isEmpty()) << name.toStdString();
            return QImage(path);
        };
        // The order matters: focus is taken away, then given, then the control is pressed,
        // disabled and re-enabled before the not-ready picture, so that picture shows the module
        // state alone.
        for (auto [w, name] : controls) {
            const QString base = QString::fromUtf8(name);
            edit->setFocus();
            const QImage normal = shoot(w, base + QStringLiteral("-normal"));
            w->setFocus();
            // An assertion here ends the whole test, so a control that refuses the focus stops the
            // run before it produces misleading pictures.
            ASSERT_TRUE(w->hasFocus()) << name;
            const QImage focused = shoot(w, base + QStringLiteral("-focused"));
            // The focus shows.
            EXPECT_NE(normal, focused) << name;
            // The press lands three pixels in from the top-left corner, inside every control
            // listed here.
            QTest::mousePress(w, Qt::LeftButton, {}, QPoint(3, 3));
            shoot(w, base + QStringLiteral("-pressed"));
            QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(-50, -50)); // outside: no click
            // Re-enabling comes before the not-ready shot; otherwise that picture would mix both
            // grey states.
            w->setEnabled(false);
            shoot(w, base + QStringLiteral("-disabled"));
            w->setEnabled(true);
            // Focused while the module is not ready: the disabled look, without the focus frame.
            GetGlobalConfigurations().SetBool(TestUI, false);
            w->setFocus();
            shoot(w, base + QStringLiteral("-not-ready"));
            // Ready is restored so the next control's normal and focused pictures are taken with
            // the module ready again.
            GetGlobalConfigurations().SetBool(TestUI, true);
        }
        bar->setEnabled(false);
        shoot(bar, QStringLiteral("progress-disabled"));
        bar->setEnabled(true);
        shoot(bar, QStringLiteral("progress"));
        // A final picture of the whole dialog shows all the controls together.
        EXPECT_FALSE(SaveScreenshot(&dialog, QStringLiteral("controls")).isEmpty());
    }
    {
        // Two lines are logged before the window opens, the second with a CR LF inside it, to give
        // the log window's picture some content.
        TLOG(-2, u"A warning for the picture");
        TLOG(0, u"An information line\r\nwith a second line");
        LoggerPopup log(QStringLiteral("Message Log"), false, &root, nullptr);
        log.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&log));
        Settle();
        EXPECT_FALSE(SaveScreenshot(&log, QStringLiteral("message-log")).isEmpty());
    }
    StopTestStyle(&style);
}

} // namespace
