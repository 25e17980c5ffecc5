// The master settings, master arpeggiator, beat editor and real-time
// controller popups on a real X display (a private Xvfb), connected to the
// simulated module, with screenshots in the build folder's screenshots/ for a
// person to look at.
#include "app/ViewFixture.h"
#include "support/Screenshots.h"
#include "support/Settle.h"
#include "support/ShortcutCheck.h"

#include "editors/BeatEditPopup.h"
#include "editors/ControllerPopup.h"
#include "editors/EditorPopups.h"
#include "editors/MasterArpsPopup.h"
#include "editors/MasterPopup.h"
#include "module/NameLists.h"
#include "ui/controls/SelectionPopups.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace viewtest;

namespace {

// Fixture that adds one step to ViewFixture: checking a shown popup's layout and saving its
// picture.
class MasterControllersScreenshotTest : public ViewFixture {
protected:
    // Waits until the window is on screen, lets pending layout and painting settle, checks that
    // every visible direct child fits inside the window's own rectangle, then saves the screenshot
    // under name; the check runs before saving so a clipped form is reported even when the picture
    // is written.
    void Picture(QWidget* window, const QString& name)
    {
        // An ASSERT here leaves Picture at once, so no screenshot is saved of a window that never
        // appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        Settle();
        // Nothing of the form lies outside the window.
        const QRect inside = window->rect();
        // Only direct children are checked, and child windows are skipped because their geometry
        // is not in this window's coordinates; hidden controls, such as those a capability turns
        // off, are skipped too.
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!child->isWindow() && child->isVisibleTo(window)) {
                EXPECT_TRUE(inside.contains(child->geometry())) << name.toStdString() << " "
                                                                << child->objectName().toStdString();
            }
        // An empty path from SaveScreenshot is taken as a failed save.
        EXPECT_FALSE(SaveScreenshot(window, name, 4).isEmpty()) << name.toStdString();
    }
};

// A listener that always lets the popup close, so each Show(nullptr, ...) below can hide what
// Show(&owner, ...) opened.
struct Owner : PopupListener {
    bool OnPopupClosing() override { return true; }
};

} // namespace

TEST_F(MasterControllersScreenshotTest, Popups)
{
    // The pictures need a real X server; on any other Qt platform the test stops here.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // The name lists are registered before the panel starts, so menus and sliders that show names
    // have them when the popups are made.
    RegisterAllNameLists();
    for (const char* profile : {"full", "minimal"}) {
        SCOPED_TRACE(profile);
        Start(QByteArray(R"({"base": ")") + profile + R"("})");
        view->SetEditorPopups(EditorPopupRows());
        Connect();
        // The owner lives only for one profile, so every popup shown with it is hidden again
        // before the loop goes on.
        Owner owner;
        auto* master = dynamic_cast<MasterPopup*>(view->GetPopup(View::MasterPopup));
        auto* controllers = dynamic_cast<ControllerPopup*>(view->GetPopup(View::ControllersPopup));
        ASSERT_TRUE(master && controllers);
        const QString suffix = QString::fromLatin1(profile);

        master->move(20, 20);
        master->Show(&owner, QString());
        Picture(master, QStringLiteral("master-settings-") + suffix);
        EXPECT_TRUE(EachKeyBoundOnce(master));
        // The switch is hidden when the module lacks the arp capability, as on the minimal
        // profile, so the arp and beat editor pictures come only from modules that have them.
        if (master->MasterArpSwitch()->isVisible()) {
            master->MasterArpSwitch()->Toggle();
            MasterArpsPopup* arp = master->MasterArp();
            arp->move(60, 60);
            Picture(arp, QStringLiteral("master-arp-") + suffix);
            EXPECT_TRUE(EachKeyBoundOnce(arp));
            arp->BeatEditorSwitch()->Toggle();
            BeatEditPopup* beat = arp->BeatEditor();
            beat->move(100, 100);
            // A row is selected so the picture shows the beat editor's selected-part state and not
            // an empty selection.
            beat->SelectRow(3);
            Picture(beat, QStringLiteral("beat-editor-") + suffix);
            EXPECT_TRUE(EachKeyBoundOnce(beat));
        }
        // Hiding the master also closes the arp popup and its beat editor, so the controllers
        // picture is taken alone.
        master->Show(nullptr, QString());

        controllers->move(20, 20);
        controllers->Show(&owner, QString());
        Picture(controllers, QStringLiteral("controllers-") + suffix);
        EXPECT_TRUE(EachKeyBoundOnce(controllers));
        controllers->Show(nullptr, QString());
    }
}
