// The arp pattern editor and the multisetup editor on a real X display (a
// private Xvfb), with screenshots in the build folder's screenshots/ for a
// person to look at.
#include "EditorPopupFixture.h"
#include "support/Screenshots.h"
#include "support/Settle.h"
#include "support/ShortcutCheck.h"

#include "module/NameLists.h"
#include "ui/controls/ButtonCtrl.h"

#include <QTest>

using namespace editortest;

namespace {

// Adds two steps to the editor popup fixture: the name lists are registered before the base set-up
// runs, and one helper takes a window's screenshot.
class ArpSetupScreenshotTest : public EditorPopupTest {
protected:
    void SetUp() override
    {
        RegisterAllNameLists();
        EditorPopupTest::SetUp();
    }
    // Waits until the window is really on the display and lets pending work settle, so the picture
    // shows the finished drawing. An empty path back from SaveScreenshot fails the check, and the
    // picture's name goes into the failure message.
    void Picture(QWidget* window, const char* name)
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        Settle();
        EXPECT_FALSE(SaveScreenshot(window, QString::fromLatin1(name), 4).isEmpty()) << name;
    }
};

} // namespace

TEST_F(ArpSetupScreenshotTest, ArpPatternEditor)
{
    // Screenshots are only wanted from a real X display, so any other Qt platform fails here
    // before anything is drawn.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    StartConnected(R"({"base": "full"})");
    link->withDevice([&](sim::Device&) {
        for (int s = 0; s < 32; ++s) {
            // Fills the 32 steps of pattern 0 with varied values. The key offset runs from -12 to
            // 12 (s = 4 gives 28 % 25 - 12 = -9), and the velocity climbs from 40 to 102.
            module->setParameterValueAt(ARP_STEP_KEY_OFFSET, {0, s}, (s * 7) % 25 - 12);
            module->setParameterValueAt(ARP_STEP_VELOCITY, {0, s}, 40 + 2 * s);
        }
        return 0;
    });
    TestArpEditPopup* popup = Arp();
    ASSERT_NE(popup, nullptr);
    popup->move(40, 40);
    popup->Show(&owner, QStringLiteral("Edit Arp"));
    popup->SelectRow(4);
    Picture(popup, "arp-pattern-editor");
    EXPECT_TRUE(EachKeyBoundOnce(popup));
}

TEST_F(ArpSetupScreenshotTest, MultisetupEditor)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    StartConnected(R"({"base": "a2k"})");
    TestSetupInfoPopup* popup = SetupPopup();
    ASSERT_NE(popup, nullptr);
    popup->move(40, 40);
    popup->Show(&owner, QStringLiteral("Setup Information"));
    Picture(popup, "multisetup-editor");
    EXPECT_TRUE(EachKeyBoundOnce(popup));
    // Clicking button 1273 changes what the editor shows, and the second picture of that view is
    // saved as page 2.
    popup->Button(1273)->OnClicked();
    Picture(popup, "multisetup-editor-page-2");
}
