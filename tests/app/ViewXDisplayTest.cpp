// The main panel on a real X display (a private Xvfb): disconnected, then
// connected to the simulated module, with a tooltip and a popup of the panel
// open. Screenshots go to the build folder's screenshots/ for a person to
// look at.
#include "ViewFixture.h"

#include "support/Screenshots.h"
#include "support/Settle.h"

#include "app/ViewControls.h"
#include "ui/controls/ObjectSelectCtrl.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/framework/Popup.h"

#include <QHelpEvent>
#include <QImage>
#include <QScreen>

#include <set>
#include <QTest>
#include <QToolTip>

using namespace viewtest;

namespace {

class ViewXDisplayTest : public ViewFixture {
protected:
    // Shows the panel at a fixed position and waits until X has exposed it. A failed ASSERT here
    // only returns from Show, so the calling test keeps running.
    void Show()
    {
        view->setWindowTitle(QStringLiteral("Tabrine"));
        view->move(40, 40);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QCoreApplication::processEvents();
    }
};

// Tooltips are top-level QTipLabel widgets, an internal Qt class, so the only way to find one is
// to scan the top-level widgets by class name. Returns the first visible one, or null while none
// is shown.
QWidget* ShownTooltip()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

TEST_F(ViewXDisplayTest, PanelDisconnectedAndConnected)
{
    // Checks that the platform is xcb, so the screenshots come from the X server rather than an
    // offscreen plugin.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    for (const char* profile : {"minimal", "full"}) {
        SCOPED_TRACE(profile);
        // For the minimal profile this builds {"base": "minimal"}.
        Start(QByteArray(R"({"base": ")") + profile + R"("})");
        Show();
        // Nothing of the panel lies outside it.
        const QRect panel = view->rect();
        // Popups and other windows are skipped because their geometry is in screen coordinates,
        // not panel coordinates.
        for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!child->isWindow() && child->isVisibleTo(view.get())) {
                // A child's geometry and the panel's rect share the panel's coordinate system, so
                // a child that pokes out past an edge fails and is reported by its object name.
                EXPECT_TRUE(panel.contains(child->geometry())) << child->objectName().toStdString();
            }
        Settle();
        EXPECT_FALSE(SaveScreenshot(view.get(), QStringLiteral("main-panel-%1-disconnected").arg(profile)).isEmpty());

        // The progress of a connect under way, as the connect sequence reports it.
        view->OnBeginProgress(0, 7, QStringLiteral("Checking Hardware"));
        // With a range of 0 to 7, three steps show the bar at 3 of 7.
        for (int i = 0; i < 3; ++i)
            view->OnProgressStep();
        Settle();
        EXPECT_FALSE(SaveScreenshot(view.get(), QStringLiteral("main-panel-%1-progress").arg(profile)).isEmpty());
        // The progress state is closed before connecting, so the connected screenshot does not
        // show it.
        view->OnEndProgress();

        Connect();
        Settle();
        EXPECT_TRUE(view->Item(View::VolumeItem)->isEnabled());
        EXPECT_FALSE(SaveScreenshot(view.get(), QStringLiteral("main-panel-%1-connected").arg(profile)).isEmpty());
    }
}

TEST_F(ViewXDisplayTest, TooltipAndPresetListOverTheConnectedPanel)
{
    Start(R"({"base": "full"})");
    Show();
    Connect();
    Settle();
    // Tooltips are switched on only after the panel has settled. The help event then places the
    // cursor at the centre of the sounds-off item, in both panel and global coordinates.
    GetGlobalConfigurations().SetDword(EnableTooltips, 1);
    QWidget* soundsOff = view->Item(View::SoundsOffItem);
    const QPoint at = soundsOff->geometry().center();
    QHelpEvent help(QEvent::ToolTip, at, view->mapToGlobal(at));
    QCoreApplication::sendEvent(view.get(), &help);
    // Polls until a tooltip label appears or the default timeout runs out.
    ASSERT_TRUE(QTest::qWaitFor([] { return ShownTooltip() != nullptr; }));
    QWidget* tip = ShownTooltip();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tip));
    Settle();
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("turn all sounds off")));
    // Captures the screen area covering the panel's frame and the tip's frame, with a 4 pixel
    // margin on every side.
    EXPECT_FALSE(SaveScreenArea(view->frameGeometry().united(tip->frameGeometry()).adjusted(-4, -4, 4, 4),
                                QStringLiteral("main-panel-tooltip"))
                     .isEmpty());
    // Hides the tooltip so it cannot cover the preset list in the next capture.
    QToolTip::hideText();

    // The preset selector opens the panel's preset list beside the panel.
    auto* preset = view->ItemAs<SelectCtrl>(View::PresetItem);
    preset->Toggle();
    // qobject_cast yields null if the popup is not a widget, which the next assertion catches.
    auto* list = qobject_cast<QWidget*>(view->GetPopup(View::PresetSelectionPopup));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    Settle();
    EXPECT_FALSE(SaveScreenArea(view->frameGeometry().united(list->frameGeometry()).adjusted(-4, -4, 4, 4),
                                QStringLiteral("main-panel-preset-list"))
                     .isEmpty());
    preset->Toggle();
    EXPECT_FALSE(list->isVisible());
}

TEST_F(ViewXDisplayTest, TabWalksTheConnectedPanelFromItsFirstControlShowingTheFocus)
{
    Start(R"({"base": "full"})");
    Show();
    // The window must be active, or no widget holds the keyboard focus and focusWidget returns
    // null.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    Connect();
    Settle();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(view->isAncestorOf(focus) && focus->isEnabled());
    // Captures the pixels on screen under the widget, so the focus indication drawn there is part
    // of the image.
    auto grab = [](QWidget* w) {
        Settle();
        const QPoint at = w->mapToGlobal(QPoint(0, 0));
        return w->screen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
    };
    // Every Tab press moves to another control of the panel, which shows it has the focus.
    std::set<QWidget*> seen;
    // Stops after 16 presses, or as soon as Tab reaches a control already seen, since insert then
    // reports no insertion.
    for (int press = 0; press < 16 && seen.insert(focus).second; ++press) {
        SCOPED_TRACE(focus->objectName().toStdString());
        const QImage focused = grab(focus);
        if (press == 0) {
            EXPECT_FALSE(SaveScreenshot(view.get(), QStringLiteral("main-panel-first-control-focused")).isEmpty());
        }
        QTest::keyClick(focus, Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        ASSERT_NE(next, focus);
        EXPECT_TRUE(view->isAncestorOf(next) && next->isVisible());
        // Once the focus has left it, the old control must look different from when it held the
        // focus.
        EXPECT_NE(grab(focus), focused);
        focus = next;
    }
    // The Tab walk must reach at least 10 distinct controls.
    EXPECT_GE(seen.size(), 10u);
}
