// Where the program's popups open on a real X display with a window manager,
// on a screen 1000 pixels tall: the preset editor and its child popups opened
// one after another, each new one on a place of its own while the screen has
// room, and every popup, new or saved, within the screen's available area at
// its own size. Screenshots of the screen go to the build folder's
// screenshots/ for a person to look at.
#include "ProgramOnScreen.h"

#include "app/SelectionDialogs.h"

#include "editors/EditPopup.h"
#include "support/ScreenRoom.h"
#include "ui/controls/ObjectSelectCtrl.h"
#include "support/Screenshots.h"
#include "ui/framework/Popup.h"

#include <QScreen>

#include <algorithm>
#include <vector>

using namespace apptest;

namespace {

struct Child {
    const char* name;
    int switchItem;
};

// In the order a user opens them from the preset editor.
const Child kChildren[] = {
    {"Splits", ::EditPopup::SplitsItem},
    {"PresetLinks", ::EditPopup::LinksItem},
    {"PresetPatchCords", ::EditPopup::PresetCordsItem},
    {"LayerPatchCords", ::EditPopup::LayerCordsItem},
    {"PresetArp", ::EditPopup::PresetArpItem},
};

class PopupPlacementXDisplayTest : public ProgramOnScreenTest {};

QString Describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

TEST_F(PopupPlacementXDisplayTest, NewPopupsCoverNoOpenOneWhileThereIsRoomAndAllStayOnTheScreen)
{
    ProgramOnScreen program(folder);
    ASSERT_TRUE(program.Run());
    program.Frame()->move(20, 20);
    Settle();
    const QRect screen = program.Frame()->screen()->availableGeometry();
    ASSERT_EQ(program.Frame()->screen()->geometry().height(), 1000);

    auto* editor = dynamic_cast<::EditPopup*>(program.Open(View::EditPresetItem));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    Settle();
    std::vector<QWidget*> open{editor};
    QRect shown = program.Frame()->frameGeometry().united(editor->frameGeometry());
    for (const Child& child : kChildren) {
        SCOPED_TRACE(child.name);
        PopupSwitchCtrl* on = editor->ChildSwitch(child.switchItem);
        ASSERT_TRUE(on && on->isEnabled());
        on->Toggle();
        Popup* popup = editor->ChildPopup(QString::fromLatin1(child.name));
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
        Settle();
        const QRect frame = popup->frameGeometry();
        EXPECT_TRUE(screen.contains(frame)) << Describe(frame).toStdString();
        // Where a free place was left (every place on the screen tried), it took one.
        std::vector<QRect> others;
        for (QWidget* w : open)
            others.push_back(w->frameGeometry());
        const bool room = FreePlaceLeft(frame.size(), others, screen);
        for (QWidget* w : open) {
            if (room) {
                EXPECT_FALSE(frame.intersects(w->frameGeometry()))
                    << Describe(frame).toStdString() << " covers " << Describe(w->frameGeometry()).toStdString();
            }
        }
        open.push_back(popup);
        shown = shown.united(frame);
    }
    EXPECT_FALSE(SaveScreenArea(screen, QStringLiteral("popups-placed-on-a-1000-pixel-screen")).isEmpty());
    for (const Child& child : kChildren)
        editor->ChildSwitch(child.switchItem)->Toggle();
    program.Close(View::EditPresetItem);
    Settle();
}

TEST_F(PopupPlacementXDisplayTest, APlaceSavedPartlyOffTheScreenComesBackOnItAtItsSize)
{
    QRect saved;
    {
        // A first run opens the editor at a place the user chose, lower down
        // than the screen now allows (a taller screen, another resolution).
        ProgramOnScreen program(folder);
        ASSERT_TRUE(program.Run());
        QWidget* editor = program.Open(View::EditPresetItem);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
        Settle();
        saved = QRect(QPoint(700, 600), editor->frameGeometry().size());
        program.Close(View::EditPresetItem);
        Settle();
    }
    GetGlobalConfigurations().WriteString(QStringLiteral("Edit"), Popup::FormatSavedRect(saved));

    ProgramOnScreen program(folder);
    ASSERT_TRUE(program.Run());
    program.Frame()->move(20, 20);
    Settle();
    QWidget* editor = program.Open(View::EditPresetItem);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    Settle();
    const QRect screen = program.Frame()->screen()->availableGeometry();
    const QRect frame = editor->frameGeometry();
    EXPECT_TRUE(screen.contains(frame)) << Describe(frame).toStdString();
    EXPECT_EQ(frame.size(), saved.size());
    // Shifted just far enough: its right and bottom edges on the screen's.
    EXPECT_EQ(frame.right(), screen.right());
    EXPECT_EQ(frame.bottom(), screen.bottom());
    EXPECT_FALSE(SaveScreenArea(screen, QStringLiteral("popup-saved-off-the-screen-shifted-back")).isEmpty());
    program.Close(View::EditPresetItem);
    GetGlobalConfigurations().SetBool(TestUI, false);
}

// The preset list the panel's preset selector opens: in a first run, at the
// place that run saved (which a run that did not open it leaves alone), for
// a selection dialog, and at a saved place taller than the screen. The whole
// window stays on the screen, and its filter and list within it, the list's
// bottom edge included.
TEST_F(PopupPlacementXDisplayTest, ThePresetListShowsWholeOnTheScreen)
{
    QString saved;
    for (const char* run : {"first-run", "not-opened", "saved-place", "save-dialog", "saved-taller-than-the-screen"}) {
        SCOPED_TRACE(run);
        const QLatin1StringView name(run);
        if (name == QLatin1StringView("saved-taller-than-the-screen"))
            GetGlobalConfigurations().WriteString(QStringLiteral("PresetSelection"), QStringLiteral("700 0 1017 1100"));
        ProgramOnScreen program(folder);
        ASSERT_TRUE(program.Run());
        program.Frame()->move(20, 20);
        Settle();
        if (name == QLatin1StringView("not-opened"))
            continue;
        auto* selector = program.Panel()->ItemAs<SelectCtrl>(View::PresetItem);
        std::unique_ptr<SaveDlg> dialog;
        if (name == QLatin1StringView("save-dialog")) {
            dialog = std::make_unique<SaveDlg>(QStringLiteral("Save Preset"), program.Panel(), program.Frame());
            dialog->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
            selector = dialog->Selector();
        }
        selector->Toggle();
        auto* list = qobject_cast<QWidget*>(program.Panel()->GetPopup(View::PresetSelectionPopup));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
        const QRect screen = program.Frame()->screen()->availableGeometry();
        auto whole = [&] {
            if (list->frameGeometry().size() == list->geometry().size() || !screen.contains(list->frameGeometry()))
                return false;
            for (const QWidget* child : list->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (child->isVisibleTo(list) && !list->rect().contains(child->geometry()))
                    return false;
            return true;
        };
        EXPECT_TRUE(QTest::qWaitFor(whole)) << Describe(list->frameGeometry()).toStdString();
        Settle();
        EXPECT_FALSE(SaveScreenArea(program.Frame()->frameGeometry().united(list->frameGeometry()).adjusted(-4, -4, 4, 4),
                                    QStringLiteral("preset-list-%1").arg(name))
                         .isEmpty());
        if (name == QLatin1StringView("saved-place")) {
            EXPECT_EQ(Popup::FormatSavedRect(list->frameGeometry()), saved);
        }
        selector->Toggle();
        Settle();
        if (name == QLatin1StringView("first-run"))
            saved = GetGlobalConfigurations().ReadString(QStringLiteral("PresetSelection"), QString());
    }
    GetGlobalConfigurations().SetBool(TestUI, false);
}
