// The second set of control widgets offscreen: drags over the envelope graph,
// clicks and test-note keys on the keyboard, value menus and the slider popup
// driven with keys, the object select button with its name list, the popup
// switch, the name edit and the keyboard configuration dialog.
#include "ControlTestSupport.h"

#include "core/ObjectKind.h"
#include "core/Settings.h"
#include "core/resources/GlobalStyle.h"
#include "module/ParameterIds.h"
#include "platform/SettingsStore.h"
#include "support/Soon.h"
#include "support/TestStyle.h"
#include "ValueMenuTestSupport.h"
#include "support/ShortcutCheck.h"
#include "ui/controls/ConfigureKeyboardDlg.h"
#include "ui/controls/EnvGraphCtrl.h"
#include "ui/controls/KeyBoardCtrl.h"
#include "ui/controls/NameEditCtrl.h"
#include "ui/controls/ObjectSelectCtrl.h"
#include "ui/controls/SelectionPopups.h"
#include "ui/controls/CurveIcons.h"
#include "ui/controls/ValueMenuCtrl.h"
#include "ui/framework/BasicDialog.h"
#include "ui/framework/TipEditor.h"

#include <QAccessible>
#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QResizeEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>

namespace {

/// An owner with the undo markers, the basic channel, object names and a popup registry.
class WidgetOwner : public RecordingOwner {
public:
    // Records for the two undo markers and the basic channel are ready from the start, each with
    // value 0.
    WidgetOwner()
    {
        records[START_UNDO] = ParamRecord(QStringLiteral("START_UNDO"), START_UNDO, 0);
        records[END_UNDO] = ParamRecord(QStringLiteral("END_UNDO"), END_UNDO, 0);
        records[MULTIMODE_BASIC_CHANNEL] = ParamRecord(QStringLiteral("MULTIMODE_BASIC_CHANNEL"), MULTIMODE_BASIC_CHANNEL, 0);
    }
    // A name that a save gave in renamed wins; otherwise the made-up name is "Cat<index mod
    // 3>:Name <romId> <index>", so rom 5, index 7 gives "Cat1:Name 5 7".
    QString GetObjectName(int, int romId, int index) override
    {
        if (auto it = renamed.find({romId, index}); it != renamed.end())
            return it->second;
        return QStringLiteral("Cat%1:Name %2 %3").arg(index % 3).arg(romId).arg(index);
    }
    /// Names a save gave, over the made-up ones.
    std::map<std::pair<int, int>, QString> renamed;
    // Gives nullptr for a name that was never added, so a control finds no popup until a test
    // registers one.
    QWidget* FindPopup(const QString& name) override
    {
        auto it = popups.find(name);
        return it == popups.end() ? nullptr : it->second;
    }
    void AddPopup(const QString& name, QWidget* popup) override { popups[name] = popup; }
    void RemovePopup(const QString& name) override { popups.erase(name); }
    bool RequestParameterValues(ParamRecord*) override { return true; }
    // Tests that register a popup clear this map before the popup, a local, is destroyed, because
    // owner outlives every test body.
    std::map<QString, QWidget*> popups;
};

class SelectionWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartTestStyle(&style, dir, true);
        dialog.resize(560, 320);
        KeyboardLogic::ResetHook();
    }
    void TearDown() override
    {
        StopTestStyle(&style);
    }
    // Shows the dialog, makes it active so key events reach it, and waits until it is exposed.
    void Show()
    {
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }

    QTemporaryDir dir;
    GlobalStyle style;
    WidgetOwner owner;
    // Declared last, so it is destroyed first: the controls parented to it go before owner and
    // style.
    QWidget dialog;
};

TEST_F(SelectionWidgetTest, DraggingAnEnvelopePointIsOneUndoGroup)
{
    // Indices 0 to 5 are times (0 to 127, starting at 30) and 6 to 11 are levels (-64 to 100,
    // starting at 40); the drag on point 2 below raises records 2 and 8.
    std::array<ParamRecord, 12> records;
    auto* graph = new EnvGraphCtrl(&owner, &dialog);
    graph->setGeometry(10, 10, 320, 150);
    graph->SetCaption(QStringLiteral("Filter Envelope"));
    for (int i = 0; i < 12; ++i) {
        records[size_t(i)] = ParamRecord(QStringLiteral("P%1").arg(i), 600 + i, i < 6 ? 30 : 40);
        records[size_t(i)].minimum = i < 6 ? 0 : -64;
        records[size_t(i)].maximum = i < 6 ? 127 : 100;
        graph->BindParameter(nullptr, 0, &records[size_t(i)]);
    }
    graph->Setup(0);
    Show();
    std::array<int, 12> values{};
    for (int i = 0; i < 12; ++i)
        values[size_t(i)] = records[size_t(i)].value;
    // PointPosition maps the current values to the pixel of point 2, so the press lands on that
    // point.
    const QPoint from = graph->PointPosition(values, 2);
    QTest::mousePress(graph, Qt::LeftButton, {}, from);
    QTest::mouseMove(graph, from + QPoint(15, -20));
    QTest::mouseMove(graph, from + QPoint(30, -30));
    QTest::mouseRelease(graph, Qt::LeftButton, {}, from + QPoint(30, -30));
    // Every edit of the drag sits between one START_UNDO and one END_UNDO named "Envelope Change",
    // twelve calls in all.
    const std::vector<OwnerCall> calls = owner.Take();
    ASSERT_EQ(calls.size(), 12u);
    EXPECT_EQ(calls.front(), Marker(START_UNDO, "Envelope Change"));
    EXPECT_EQ(calls.back(), Marker(END_UNDO, "Envelope Change"));
    EXPECT_GT(records[2].value, 30);
    EXPECT_GT(records[8].value, 40);
    EXPECT_TRUE(graph->hasFocus());

    // Keys nudge the selected point; Ctrl+Right selects the next one.
    QTest::keyClick(graph, Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(graph, Qt::Key_Up, Qt::ShiftModifier);
    // Shift+Up raises record 607 from 40 to 50 as a single edit with no undo markers; Edit takes
    // the id, the new value and then the old one.
    EXPECT_EQ(owner.Take(), (std::vector<OwnerCall>{Edit(607, 50, 40)}));
    // The zoom boxes.
    QTest::mouseClick(graph, Qt::LeftButton, {}, graph->PlusBox().center());
    EXPECT_EQ(graph->Zoom(), 2);
    QTest::mouseClick(graph, Qt::LeftButton, {}, graph->MinusBox().center());
    EXPECT_EQ(graph->Zoom(), 1);
}

// Keeps only the SHORT_MIDI_MSG calls and unpacks each value: the low byte is the MIDI status and
// the next byte the note, so 0x2490 becomes (0x90, 36), a note-on for 36; 0x80 is a note-off.
std::vector<std::pair<int, int>> NoteEvents(std::vector<OwnerCall> calls)
{
    std::vector<std::pair<int, int>> out; // (status, note)
    for (const OwnerCall& c : calls)
        if (c.id == SHORT_MIDI_MSG)
            out.push_back({c.value & 0xFF, (c.value >> 8) & 0xFF});
    return out;
}

TEST_F(SelectionWidgetTest, KeyboardPlaysItsHitMapAndTheTestNoteKeys)
{
    auto* keys = new KeyBoardCtrl(&owner, &dialog);
    keys->move(10, 10);
    Show();
    // A click, then a slide across keys in momentary mode.
    QTest::mouseClick(keys, Qt::LeftButton, {}, QPoint(4 + 70, 60)); // C of the second octave
    // With the default octave offset of 2, the drawing starts at note 24 and each octave is 70
    // pixels wide from x = 4, so x = 74 plays 36, first on and then off.
    EXPECT_EQ(NoteEvents(owner.Take()), (std::vector<std::pair<int, int>>{{0x90, 36}, {0x80, 36}}));
    // Moving from x = 5 to x = 15 crosses from note 24 to 26, so 24 is turned off before 26 is
    // turned on.
    QTest::mousePress(keys, Qt::LeftButton, {}, QPoint(5, 60));
    QTest::mouseMove(keys, QPoint(15, 60));
    QTest::mouseMove(keys, QPoint(17, 60)); // the same key: nothing
    QTest::mouseRelease(keys, Qt::LeftButton, {}, QPoint(17, 60));
    EXPECT_EQ(NoteEvents(owner.Take()),
              (std::vector<std::pair<int, int>>{{0x90, 24}, {0x80, 24}, {0x90, 26}, {0x80, 26}}));
    // Latch: the note outlives the click, and its marker shows.
    keys->SetMode(1);
    // At x = 11 the upper part is the black key, note 25.
    QTest::mouseClick(keys, Qt::LeftButton, {}, QPoint(11, 20));
    EXPECT_EQ(keys->Marked(), (std::set<int>{25}));
    // Back in momentary mode, the latched note is released and its marker goes.
    keys->SetMode(0);
    EXPECT_TRUE(keys->Marked().empty());
    owner.Take();

    // The test-note keys arrive at the window, before any widget.
    QWindow* window = dialog.windowHandle();
    // The events go to the window handle, not to any widget: Ctrl+Shift+Z plays note 24, the press
    // sending note-on and the release note-off.
    QTest::keyPress(window, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyPress(window, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyPress(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyRelease(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyRelease(window, Qt::Key_Shift, Qt::ControlModifier);
    QTest::keyRelease(window, Qt::Key_Control, {});
    EXPECT_EQ(NoteEvents(owner.Take()), (std::vector<std::pair<int, int>>{{0x90, 24}, {0x80, 24}}));
}

// The panel's octave spin moves the picture: the same place plays an octave
// lower, and the sounding key's marker is drawn where that key is.
TEST_F(SelectionWidgetTest, KeyboardOctaveMovesTheNotesAndTheirMarkers)
{
    auto* keys = new KeyBoardCtrl(&owner, &dialog);
    keys->move(10, 10);
    Show();
    // The default offset is 2, where the first drawn C is note 24.
    EXPECT_EQ(keys->OctaveOffset(), 2);
    keys->SetOctaveOffset(1);
    EXPECT_EQ(keys->OctaveOffset(), 1);
    // At offset 1, the same x = 74 that played 36 before now plays 24.
    QTest::mouseClick(keys, Qt::LeftButton, {}, QPoint(4 + 70, 60));
    EXPECT_EQ(NoteEvents(owner.Take()), (std::vector<std::pair<int, int>>{{0x90, 24}, {0x80, 24}}));

    // The marker of note 13 as drawn at offset 1; its centre is not white until the note sounds.
    const QRect marker = KeyboardLogic::MarkerRect(13, 1);
    const QPoint inside = marker.center();
    // Sampled before the note sounds, to show the spot is not already white.
    const QColor before = keys->grab().toImage().pixelColor(inside);
    ASSERT_NE(before, QColor(255, 255, 255));
    keys->SetMode(1);
    QTest::mouseClick(keys, Qt::LeftButton, {}, QPoint(11, 20)); // C#, here note 13
    EXPECT_EQ(keys->Marked(), (std::set<int>{13}));
    // The latched note's marker is painted white at the spot KeyboardLogic gives for it.
    EXPECT_EQ(keys->grab().toImage().pixelColor(inside), QColor(255, 255, 255));
    keys->SetMode(0);
    owner.Take();
}

// A latched or held note shades its whole key, black or white, at a glance,
// and keeps it shaded through every repaint: another paint, hiding and
// showing, and the octave moved away and back.
TEST_F(SelectionWidgetTest, HeldKeysAreShadedWholeThroughEveryRepaint)
{
    auto* keys = new KeyBoardCtrl(&owner, &dialog);
    keys->move(10, 10);
    Show();
    // Grabs the keyboard and counts the pixels of the note's key whose summed red, green and blue
    // differ from the key's plain colour by more than 120. A white key is counted only from 46
    // pixels down, below the black keys. The result is a share from 0 to 1.
    auto shadedShare = [keys](int note) {
        const QImage picture = keys->grab().toImage();
        QRect key = KeyboardLogic::KeyRect(note, keys->OctaveOffset());
        if (!KeyboardLogic::IsBlackKey(note))
            key.setTop(key.top() + 46); // below the black keys
        const QColor plain = KeyboardLogic::IsBlackKey(note) ? QColor(20, 20, 24) : QColor(236, 236, 230);
        int shaded = 0;
        for (int y = key.top(); y <= key.bottom(); ++y)
            for (int x = key.left(); x <= key.right(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                if (std::abs(c.red() - plain.red()) + std::abs(c.green() - plain.green()) +
                        std::abs(c.blue() - plain.blue()) > 120)
                    ++shaded;
            }
        return double(shaded) / (key.width() * key.height());
    };
    // Both keys start unshaded.
    ASSERT_LT(shadedShare(25), 0.1);
    ASSERT_LT(shadedShare(26), 0.1);
    keys->SetMode(1);
    QTest::mouseClick(keys, Qt::LeftButton, {}, QPoint(11, 20)); // C#, note 25 (black)
    EXPECT_EQ(keys->Marked(), (std::set<int>{25}));
    EXPECT_GT(shadedShare(25), 0.9);
    // Repeat mode marks a key only while it is pressed; the release further down lets D go.
    keys->SetMode(2); // repeat: a held white key
    QTest::mousePress(keys, Qt::LeftButton, {}, QPoint(15, 60)); // D, note 26
    EXPECT_TRUE(keys->Marked().count(26));
    EXPECT_GT(shadedShare(26), 0.9);
    QTest::mouseRelease(keys, Qt::LeftButton, {}, QPoint(15, 60));

    keys->SetMode(1);
    QTest::mouseClick(keys, Qt::LeftButton, {}, QPoint(11, 20));
    // After this click only note 25 is marked, which is where the repaint checks below start.
    ASSERT_EQ(keys->Marked(), (std::set<int>{25}));
    keys->repaint();
    EXPECT_GT(shadedShare(25), 0.9) << "after a repaint";
    keys->hide();
    keys->show();
    QCoreApplication::processEvents();
    EXPECT_GT(shadedShare(25), 0.9) << "after hiding and showing";
    keys->SetOctaveOffset(1);
    // The octave moves away and back to 2, so the key is drawn at its first place again.
    keys->SetOctaveOffset(2);
    EXPECT_GT(shadedShare(25), 0.9) << "after the octave moved and came back";
    // Leaving latch mode releases the note and its shade.
    keys->SetMode(0);
    EXPECT_LT(shadedShare(25), 0.1) << "released";
    owner.Take();
}

TEST_F(SelectionWidgetTest, TheTestNoteKeysCollideWithNoShortcut)
{
    BasicDialog window(QStringLiteral("Panel"), 0, false, &owner, nullptr);
    new KeyBoardCtrl(&owner, &window);
    // The check counts the keyboard's own test-note keys, and with them alone nothing is bound
    // twice.
    EXPECT_TRUE(EachKeyBoundOnce(&window));
    // The check sees the keyboard's keys: a clashing action is caught.
    auto* redo = new QAction(QStringLiteral("Redo"), &window);
    // Ctrl+Shift+Z is the keyboard's test-note key, so this action makes the check fail.
    redo->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    window.addAction(redo);
    EXPECT_FALSE(EachKeyBoundOnce(&window));
}

TEST_F(SelectionWidgetTest, ValueMenuOpensWithSpaceAndIsChosenWithKeys)
{
    ParamRecord record(QStringLiteral("LFO_SHAPE"), 300, 1);
    record.minimum = 0;
    record.maximum = 20;
    // Value 1 is "Square"; the values 3 to 20 have no name.
    NameMap names = {{0, QStringLiteral("Sine")}, {1, QStringLiteral("Square")}, {2, QStringLiteral("Saw")}};
    auto* menu = new MenuCtrl(&owner, &dialog);
    menu->setGeometry(10, 10, 160, 24);
    menu->SetCaption(QStringLiteral("&Shape"));
    menu->BindParameter(nullptr, 0, &record);
    menu->Setup(true, 0, &names, 0);
    Show();
    // The caption keeps its "&" in Text.
    EXPECT_EQ(menu->Text(), "&Shape: Square");
    menu->setFocus();
    std::vector<QString> seen;
    // Soon's lambda runs while the Space below still has the menu open; each item is read with "*"
    // added when it is checked.
    Soon([&] {
        ValueMenuPopup* open = menu->OpenMenuWidget();
        ASSERT_NE(open, nullptr);
        for (const ValueMenuItem& item : open->Logic().Items())
            seen.push_back(item.text + (item.checked ? QStringLiteral("*") : QString()));
        // The first item is highlighted; one down is the third.
        QTest::keyClick(open, Qt::Key_Down);
        QTest::keyClick(open, Qt::Key_Down);
        QTest::keyClick(open, Qt::Key_Return);
    });
    QTest::keyClick(menu, Qt::Key_Space);
    EXPECT_EQ(seen, (std::vector<QString>{"Sine", "Square*", "Saw", "Other..."}));
    // Saw, value 2, replaces 1 in one edit with no undo markers.
    EXPECT_EQ(owner.Take(), (std::vector<OwnerCall>{Edit(300, 2, 1)}));

    // "Other..." opens the slider popup over the unnamed values 3 ... 20.
    int low = -1, high = -1, shown = -1;
    Soon([&] {
        ValueMenuPopup* open = menu->OpenMenuWidget();
        ASSERT_NE(open, nullptr);
        QTest::keyClick(open, Qt::Key_Up); // wraps to the last item
        // A nested Soon, queued before Return, reaches the slider popup that "Other..." opens, as
        // the active modal widget.
        Soon([&] {
            auto* popup = qobject_cast<PopupTrackerDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(popup, nullptr);
            // The slider spans only the unnamed values 3 to 20 and starts at 3, the lowest, while
            // the record still holds 2.
            low = popup->Slider()->Minimum();
            high = popup->Slider()->Maximum();
            shown = popup->Slider()->Value();
            popup->Slider()->setFocus();
            QTest::keyClick(popup->Slider(), Qt::Key_PageUp);
            // Escape closes the popup after PageUp has already sent its edit.
            QTest::keyClick(popup, Qt::Key_Escape);
        });
        QTest::keyClick(open, Qt::Key_Return);
    });
    QTest::keyClick(menu, Qt::Key_Space);
    EXPECT_EQ(low, 3);
    EXPECT_EQ(high, 20);
    EXPECT_EQ(shown, 3);
    // PageUp's edit, above 3, comes between markers named after the record, "LFO_SHAPE", and
    // Escape adds nothing.
    const std::vector<OwnerCall> calls = owner.Take();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], Marker(START_UNDO, "LFO_SHAPE"));
    EXPECT_EQ(calls[1].id, 300);
    EXPECT_GT(calls[1].value, 3);
    EXPECT_EQ(calls[2], Marker(END_UNDO, "LFO_SHAPE"));
}

// ---- the value menu's drop-down ----------------------------------------------------------------

/// A menu button over record (range 0 ... 127) with names "<stem> 0" ... "<stem> count-1" and "Other...".
MenuCtrl* MakeMenu(ControlListener* owner, QWidget* parent, ParamRecord* record, NameMap* names, int count,
                   const QString& stem)
{
    // The range is fixed at 0 to 127; only 0 to count-1 get names, and the rest go to "Other...".
    record->maximum = 127;
    for (int v = 0; v < count; ++v)
        (*names)[v] = QStringLiteral("%1 %2").arg(stem).arg(v);
    // No icon strip.
    return MakeValueMenu(owner, parent, QRect(10, 10, 200, 24), QStringLiteral("Source"), record, names, 0, true);
}

TEST_F(SelectionWidgetTest, ValueMenuDropsDownInColumnsAndTheKeysCrossThem)
{
    ParamRecord record(QStringLiteral("LAYER_CORD_SOURCE"), 310, 5);
    NameMap names;
    // 40 names plus "Other..." make 41 items in columns of sixteen, that is 16, 16 and 9, so there
    // are three columns.
    MenuCtrl* menu = MakeMenu(&owner, &dialog, &record, &names, 40, QStringLiteral("Source"));
    Show();
    menu->setFocus();
    int columns = 0, current = -1;
    QRect first, seventeenth;
    Soon([&] {
        ValueMenuPopup* open = menu->OpenMenuWidget();
        ASSERT_NE(open, nullptr);
        columns = open->Logic().ColumnCount();
        first = open->Logic().ItemRect(0);
        seventeenth = open->Logic().ItemRect(16);
        // The widget's size is the one its logic works out.
        EXPECT_EQ(open->size(), open->Logic().Size());
        EXPECT_EQ(open->Logic().Current(), 0) << "opens with its first item highlighted";
        QTest::keyClick(open, Qt::Key_Right); // 16
        QTest::keyClick(open, Qt::Key_Right); // 32
        QTest::keyClick(open, Qt::Key_Down);  // 33
        QTest::keyClick(open, Qt::Key_Left);  // 17
        current = open->Logic().Current();
        QTest::keyClick(open, Qt::Key_Return);
    });
    QTest::keyClick(menu, Qt::Key_Space);
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(seventeenth.top(), first.top()) << "the seventeenth item heads the second column";
    EXPECT_GT(seventeenth.left(), first.right());
    EXPECT_EQ(current, 17);
    // The record held 5 and now gets 17.
    EXPECT_EQ(owner.Take(), (std::vector<OwnerCall>{Edit(310, 17, 5)}));

    // A first letter moves to its item; Esc closes and sends nothing.
    Soon([&] {
        ValueMenuPopup* open = menu->OpenMenuWidget();
        ASSERT_NE(open, nullptr);
        // Every name starts with "Source", so "o" goes to "Other...", item 40.
        QTest::keyClick(open, 'o');
        current = open->Logic().Current();
        QTest::keyClick(open, Qt::Key_Escape);
    });
    QTest::keyClick(menu, Qt::Key_Space);
    EXPECT_EQ(current, 40) << "Other...";
    // Escape sends nothing and leaves no open menu behind.
    EXPECT_TRUE(owner.Take().empty());
    EXPECT_EQ(menu->OpenMenuWidget(), nullptr);

    // A click on an item chooses it.
    Soon([&] {
        ValueMenuPopup* open = menu->OpenMenuWidget();
        ASSERT_NE(open, nullptr);
        const QPoint at = open->Logic().ItemRect(3).center();
        QTest::mouseMove(open, at);
        QTest::mouseClick(open, Qt::LeftButton, {}, at);
    });
    QTest::keyClick(menu, Qt::Key_Space);
    // The old value is now 17, the choice made above.
    EXPECT_EQ(owner.Take(), (std::vector<OwnerCall>{Edit(310, 3, 17)}));
}

TEST_F(SelectionWidgetTest, ReaderFriendlyMenusArePlainItemsAScreenReaderReadsInTheSameColumns)
{
    ParamRecord record(QStringLiteral("LAYER_CORD_SOURCE"), 310, 1);
    NameMap names;
    // 20 names plus "Other..." are 21 items; the columns start at 0 and 16, and value 1 is the
    // checked item.
    MenuCtrl* menu = MakeMenu(&owner, &dialog, &record, &names, 20, QStringLiteral("Source"));
    Show();
    menu->setFocus();
    // What one opening shows: whether the popup is plain, where its columns start, and what a
    // screen reader sees, namely role, items and focus.
    struct Seen {
        bool plain = false;
        std::vector<int> columnStarts;
        QAccessible::Role role = QAccessible::NoRole;
        std::vector<QString> items; ///< name, "*" when checked, role MenuItem
        int focusedAtStart = -2, focusedAfterDown = -2;
    };
    std::vector<Seen> seen;
    for (bool readerFriendly : {false, true}) {
        // Opened once in the usual drawing and once reader-friendly; the flag is reset after the
        // loop so that it stays off for what follows.
        GetGlobalConfigurations().SetBool(ReaderFriendly, readerFriendly);
        Soon([&] {
            ValueMenuPopup* open = menu->OpenMenuWidget();
            ASSERT_NE(open, nullptr);
            Seen s;
            s.plain = open->IsPlain();
            for (int c = 0; c < open->Logic().ColumnCount(); ++c)
                s.columnStarts.push_back(open->Logic().ColumnStart(c));
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(open);
            ASSERT_NE(a, nullptr);
            s.role = a->role();
            for (int i = 0; i < a->childCount(); ++i) {
                QAccessibleInterface* item = a->child(i);
                ASSERT_NE(item, nullptr);
                EXPECT_EQ(item->role(), QAccessible::MenuItem);
                EXPECT_FALSE(item->state().disabled);
                EXPECT_TRUE(item->rect().isValid());
                s.items.push_back(item->text(QAccessible::Name) + (item->state().checked ? QStringLiteral("*") : QString()));
            }
            // indexOfChild gives the focused item's index; a -2 left in Seen means this check
            // never ran.
            s.focusedAtStart = a->indexOfChild(a->focusChild());
            QTest::keyClick(open, Qt::Key_Down);
            s.focusedAfterDown = a->indexOfChild(a->focusChild());
            seen.push_back(s);
            QTest::keyClick(open, Qt::Key_Escape);
        });
        QTest::keyClick(menu, Qt::Key_Space);
    }
    GetGlobalConfigurations().SetBool(ReaderFriendly, false);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].plain);
    EXPECT_TRUE(seen[1].plain);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.columnStarts, (std::vector<int>{0, 16}));
        EXPECT_EQ(s.role, QAccessible::PopupMenu);
        ASSERT_EQ(s.items.size(), 21u);
        EXPECT_EQ(s.items[0], "Source 0");
        EXPECT_EQ(s.items[1], "Source 1*");
        EXPECT_EQ(s.items[20], "Other...");
        EXPECT_EQ(s.focusedAtStart, 0);
        EXPECT_EQ(s.focusedAfterDown, 1);
    }
    // Both modes give a screen reader the same items, down to the check.
    EXPECT_EQ(seen[0].items, seen[1].items);
}

TEST_F(SelectionWidgetTest, ValueMenuDrawsEveryEntryInTheTextColourAndIconsOnlyWithAStrip)
{
    ParamRecord glide(QStringLiteral("LAYER_GLIDE_CURVE"), 1433, 2);
    glide.maximum = 8;
    NameMap curves;
    const char* const glideNames[] = {"Linear", "Slowest", "Very Slow", "Slower", "Slow", "Fast", "Faster", "Very Fast", "Fastest"};
    for (int v = 0; v < 9; ++v)
        curves[v] = QString::fromLatin1(glideNames[v]);
    MenuCtrl* withIcons = MakeValueMenu(&owner, &dialog, QRect(10, 10, 200, 24), QStringLiteral("Glide Curve"), &glide,
                                        &curves, curveicons::GlideCurveStrip, false);
    // A copy, so the two menus do not share one record.
    ParamRecord plainRecord = glide;
    MenuCtrl* without = MakeValueMenu(&owner, &dialog, QRect(10, 40, 200, 24), QString(), &plainRecord, &curves, 0, false);
    Show();

    // Nine distinct pictures, one per curve; none for a menu without a strip.
    const std::vector<QPixmap>& icons = withIcons->Icons();
    ASSERT_EQ(icons.size(), 9u);
    for (size_t i = 1; i < icons.size(); ++i)
        EXPECT_NE(icons[i].toImage(), icons[i - 1].toImage()) << i;
    EXPECT_TRUE(without->Icons().empty());

    struct Drawn {
        QSize itemSize;
        int textPixels = 0;     ///< of the unchosen items, in the text colour
        int disabledPixels = 0; ///< of all items, in the disabled colour
        int iconsDrawn = 0;     ///< items whose icon box shows their value's picture
        int checkedLines = 0;   ///< rows of the check-mark box with text-colour pixels, chosen item
    };
    auto open = [&](MenuCtrl* menu) {
        Drawn d;
        menu->setFocus();
        Soon([&] {
            ValueMenuPopup* popup = menu->OpenMenuWidget();
            ASSERT_NE(popup, nullptr);
            const QImage image = popup->grab().toImage();
            const QColor text = style.TextColour(false);
            const QColor disabled = style.Colour(DisabledColour);
            d.itemSize = popup->Logic().ItemSize();
            for (int i = 0; i < popup->Logic().Count(); ++i) {
                const QRect r = popup->Logic().ItemRect(i);
                // The icon box sits after the check box, 16 by 16 and centred in the row; the
                // check box is the row's left strip, 5 pixels in from the top and the bottom.
                const QRect iconBox(r.left() + 2 + ValueMenuPopup::CheckWidth + 2, r.top() + (r.height() - 16) / 2, 16, 16);
                const QRect checkBox(r.left() + 2, r.top() + 5, ValueMenuPopup::CheckWidth, r.height() - 10);
                if (!menu->Icons().empty()) {
                    // What the icon box should hold is the value's icon drawn on the background
                    // colour, compared pixel for pixel.
                    QImage expected(16, 16, image.format());
                    expected.fill(style.Colour(BackgroundColour));
                    QPainter p(&expected);
                    p.drawPixmap(0, 0, menu->Icons()[size_t(popup->Logic().Items()[size_t(i)].value)]);
                    p.end();
                    d.iconsDrawn += image.copy(iconBox) == expected ? 1 : 0;
                }
                std::set<int> lines;
                // The row's outer pixel is left out of the count.
                for (int y = r.top() + 1; y < r.bottom(); ++y)
                    for (int x = r.left() + 1; x < r.right(); ++x) {
                        const QColor c = image.pixelColor(x, y);
                        if (c == disabled)
                            ++d.disabledPixels;
                        if (c == text && !popup->Logic().Items()[size_t(i)].checked)
                            ++d.textPixels;
                        if (checkBox.contains(x, y) && c == text && popup->Logic().Items()[size_t(i)].checked)
                            lines.insert(y);
                    }
                d.checkedLines += int(lines.size());
            }
            QTest::keyClick(popup, Qt::Key_Escape);
        });
        QTest::keyClick(menu, Qt::Key_Space);
        return d;
    };
    const Drawn iconMenu = open(withIcons);
    const Drawn plainMenu = open(without);
    // Rows of the icon menu are exactly 21 pixels wider than those of the plain menu.
    EXPECT_EQ(iconMenu.itemSize.width(), plainMenu.itemSize.width() + 21) << "room for the icons only where there are icons";
    EXPECT_EQ(iconMenu.iconsDrawn, 9) << "each entry with its curve's picture";
    for (const Drawn& d : {iconMenu, plainMenu}) {
        EXPECT_GT(d.textPixels, 0) << "entries not chosen are drawn in the text colour";
        EXPECT_EQ(d.disabledPixels, 0) << "no entry looks disabled";
        EXPECT_EQ(d.checkedLines, 3) << "the chosen entry's three-line check mark";
    }
}

// ---- the name list --------------------------------------------------------------------------------

/// The popup lists a user bank of presets presets.
void ListUserBank(NameSelectionPopup* popup, int presets)
{
    // A single user bank with the given number of presets; the other SimmSlot fields keep their
    // defaults.
    popup->List()->simmSlots = [presets] {
        SimmSlot user;
        user.presets = presets;
        return std::vector<SimmSlot>{user};
    };
    popup->List()->simmName = [](int) { return QStringLiteral("User"); };
}

TEST_F(SelectionWidgetTest, NameListShowsTheNamesOfNowEachTimeItOpensAndWhileOpen)
{
    NameSelectionPopup popup(OBJECT_PRESET, QStringLiteral("PresetNames"), false, &owner, nullptr);
    ListUserBank(&popup, 20);
    owner.popups[QStringLiteral("PresetNames")] = &popup;
    ParamRecord record(QStringLiteral("MULTIMODE_PRESET"), 130, 7);
    auto* select = new SelectCtrl(&owner, &dialog);
    select->setGeometry(10, 10, 220, 24);
    select->SetCaption(QStringLiteral("Preset"));
    select->BindParameter(nullptr, 0, &record);
    select->Setup(OBJECT_PRESET, false, false, QStringLiteral("PresetNames"), QString(), 0);
    Show();
    // The display text in column 0 for a key, which is romId shifted left 16 and or'ed with the
    // index; in the user bank the key is the index itself.
    auto shown = [&](int key) {
        const int row = popup.List()->Model().RowOf(key);
        return popup.List()->model()->data(popup.List()->model()->index(row, 0), Qt::DisplayRole).toString();
    };
    QTest::mouseClick(select, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(popup.isVisible());
    // The category before ":" is left out of the list, so "Cat1:Name 0 4" shows as "Name 0 4".
    EXPECT_EQ(shown(4), "Name 0 4");
    // A second click closes the popup.
    QTest::mouseClick(select, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_FALSE(popup.isVisible());

    // A save renamed preset 4: the list opened again shows the new name, and the filter finds it.
    owner.renamed[{0, 4}] = QStringLiteral("Pad:Velvet Haze");
    QTest::mouseClick(select, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(popup.isVisible());
    EXPECT_EQ(shown(4), "Velvet Haze");
    QTest::keyClicks(popup.FilterEdit(), QStringLiteral("velvet"));
    // Only preset 4 holds "velvet".
    ASSERT_EQ(popup.List()->model()->rowCount(), 1);
    EXPECT_EQ(popup.List()->Model().KeyAt(0), 4);
    popup.FilterEdit()->clear();

    // A save while the list is open renames the preset it selects.
    owner.renamed[{0, 7}] = QStringLiteral("Vox:Night Choir");
    // ParameterChanged makes the button ask for the names again: the list shows the new name and
    // keeps key 7 selected, while the button shows the full name with its category.
    select->ParameterChanged(&record);
    EXPECT_EQ(shown(7), "Night Choir");
    EXPECT_EQ(popup.List()->SelectedKey(), 7);
    EXPECT_EQ(select->Text(), "Preset: Vox:Night Choir");
    QTest::mouseClick(select, Qt::LeftButton, {}, QPoint(20, 10));
    // owner must not keep a pointer to popup, which is destroyed at the end of the test.
    owner.popups.clear();
}

/// A listener of the list's choices.
class ChoiceRecorder : public PopupListener {
public:
    bool OnPopupClosing() override { return true; }
    bool OnPopupSelect(int, int romId, int value) override
    {
        // The romId goes in the upper 16 bits and the value below it, so rom 0, preset 9 is
        // recorded as 9.
        chosen.push_back((romId << 16) | value);
        return true;
    }
    std::vector<int> chosen;
};

TEST_F(SelectionWidgetTest, NameListLeavesLettersToTheFilterAndFindsARowByOtherCharacters)
{
    NameSelectionPopup popup(OBJECT_PRESET, QStringLiteral("PresetNames"), false, &owner, nullptr);
    ListUserBank(&popup, 20);
    // With these names, the shown rows are "303 Acid" for key 9 and "1st Grand" for key 12, and
    // the rest start with "Name".
    owner.renamed[{0, 9}] = QStringLiteral("Bas:303 Acid");
    owner.renamed[{0, 12}] = QStringLiteral("Pno:1st Grand");
    ChoiceRecorder client;
    popup.Show(&client, QStringLiteral("Select"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    QTreeView* view = popup.List();
    view->setFocus();
    const QModelIndex before = view->currentIndex();
    QTest::keyClick(view, 'n'); // every name starts with N: a list's own search would move
    EXPECT_EQ(view->currentIndex(), before);
    // '3' finds the row whose shown name starts with it, key 9.
    QTest::keyClick(view, '3');
    EXPECT_EQ(popup.List()->Model().KeyAt(view->currentIndex().row()), 9);
    QApplication::processEvents();
    EXPECT_EQ(client.chosen, (std::vector<int>{9})) << "the row found is offered as a click would";
    // Waiting past keyboardInputInterval makes '1' begin a new search, which finds "1st Grand",
    // key 12.
    QTest::qWait(QApplication::keyboardInputInterval() + 50); // a new search, not "31"
    QTest::keyClick(view, '1');
    EXPECT_EQ(popup.List()->Model().KeyAt(view->currentIndex().row()), 12);
    popup.Show(nullptr, QString());
}

TEST_F(SelectionWidgetTest, TheChosenRowIsDrawnInTheListColoursSwappedEvenWithoutFocus)
{
    NameSelectionPopup popup(OBJECT_PRESET, QStringLiteral("PresetNames"), false, &owner, nullptr);
    ListUserBank(&popup, 20);
    ChoiceRecorder client;
    popup.Show(&client, QStringLiteral("Select"));
    // Rom 0, index 3, which is row 3 of the single user bank.
    popup.SetSelection(0, 3);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    popup.FilterEdit()->setFocus(); // the list is not focused, as while typing
    QApplication::processEvents();
    QTreeView* view = popup.List();
    const QImage image = view->viewport()->grab().toImage();
    const QRect chosen = view->visualRect(view->model()->index(3, 0));
    const QRect other = view->visualRect(view->model()->index(5, 0));
    // At the left edge, the chosen row is filled with the foreground colour and any other row with
    // the background colour: the list's colours swapped.
    EXPECT_EQ(image.pixelColor(chosen.left() + 2, chosen.center().y()), style.Colour(ForegroundColour));
    EXPECT_EQ(image.pixelColor(other.left() + 2, other.center().y()), style.Colour(BackgroundColour));
    popup.Show(nullptr, QString());
}

TEST_F(SelectionWidgetTest, ObjectSelectOpensTheNameListAndAUserChoiceComesBackLater)
{
    NameSelectionPopup popup(OBJECT_PRESET, QStringLiteral("PresetNames"), false, &owner, nullptr);
    // A user bank of 20 and rom 5 with 300, 320 rows in all.
    popup.List()->simmSlots = [] {
        SimmSlot user, rom;
        user.simmId = 0;
        user.presets = 20;
        rom.simmId = 5;
        rom.presets = 300;
        rom.flag = 1;
        return std::vector<SimmSlot>{user, rom};
    };
    popup.List()->simmName = [](int simm) { return simm ? QStringLiteral("Rom") : QStringLiteral("User"); };
    owner.popups[QStringLiteral("PresetNames")] = &popup;
    ParamRecord record(QStringLiteral("MULTIMODE_PRESET"), 130, 7);
    record.romId = 5;
    auto* select = new SelectCtrl(&owner, &dialog);
    select->setGeometry(10, 10, 220, 24);
    select->SetCaption(QStringLiteral("Preset"));
    select->BindParameter(nullptr, 0, &record);
    select->Setup(OBJECT_PRESET, false, false, QStringLiteral("PresetNames"), QString(), 0);
    Show();
    // 7 mod 3 is 1, so the made-up name of rom 5, index 7 is "Cat1:Name 5 7".
    EXPECT_EQ(select->Text(), "Preset: Cat1:Name 5 7");
    QTest::mouseClick(select, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.windowTitle(), "SelectPreset");
    // The search field has the focus: typing goes straight into it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&popup));
    EXPECT_EQ(QApplication::focusWidget(), popup.FilterEdit());
    EXPECT_EQ(popup.List()->model()->rowCount(), 320);
    // The selected key has rom 5 in the upper 16 bits and index 7 below.
    EXPECT_EQ(popup.List()->SelectedKey(), (5 << 16) | 7);
    const int first = popup.List()->Model().KeyAt(0);
    EXPECT_EQ(popup.List()->model()->data(popup.List()->model()->index(0, 2), Qt::ToolTipRole).toString(),
              owner.GetObjectName(OBJECT_PRESET, first >> 16, first & 0xFFFF))
        << "without a note of the user's, a row's tip is the object's name";
    // Edit Tooltip over a row starts from the object's name.
    QString edited;
    // The runner records the text the editor would start from and returns an empty optional.
    SetTipEditorRunner([&](const QString&, ControlListener*, QWidget*, const QString& text) {
        edited = text;
        return std::optional<QString>();
    });
    QPoint overRow = popup.List()->viewport()->mapToGlobal(popup.List()->visualRect(popup.List()->model()->index(0, 0)).center());
    popup.List()->OnContextMenuCommand(&popup, &overRow, cmd::EditTooltip);
    // Cleared as soon as the command has run.
    SetTipEditorRunner(nullptr);
    EXPECT_EQ(edited, owner.GetObjectName(OBJECT_PRESET, first >> 16, first & 0xFFFF));
    QApplication::processEvents();
    EXPECT_TRUE(owner.Take().empty()) << "the programmatic selection offers nothing";

    // The filter thins the list as the user types.
    QTest::keyClicks(popup.FilterEdit(), QStringLiteral("name 0 1"));
    EXPECT_EQ(popup.List()->model()->rowCount(), 11); // 1 and 10 ... 19 of the user bank
    QTest::keyClick(popup.FilterEdit(), Qt::Key_Backspace);
    QTest::keyClick(popup.FilterEdit(), Qt::Key_Backspace);
    // Two backspaces leave "name 0", which matches all 20 user presets and none of rom 5's "Name 5
    // ..." rows.
    EXPECT_EQ(popup.List()->model()->rowCount(), 20);

    // A click on a row reaches the owner only after the view's own notification.
    QTreeView* view = popup.List();
    const QRect row = view->visualRect(view->model()->index(3, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
    // Nothing reaches the owner during the click itself.
    EXPECT_TRUE(owner.calls.empty());
    QApplication::processEvents();
    const int key = popup.List()->Model().KeyAt(3);
    ASSERT_EQ(owner.calls.size(), 1u);
    // The owner gets the index; the rom goes into the record's romId.
    EXPECT_EQ(owner.calls[0].value, key & 0xFFFF);
    EXPECT_EQ(record.romId, key >> 16);
    owner.Take();

    // A smaller popup keeps the chosen name in sight.
    popup.resize(popup.width(), 120);
    QApplication::processEvents();
    // The selected row still intersects the smaller viewport.
    EXPECT_TRUE(view->viewport()->rect().intersects(view->visualRect(view->model()->index(popup.List()->SelectedRow(), 0))));

    // A second click on the button closes the popup.
    QTest::mouseClick(select, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_FALSE(popup.isVisible());
    EXPECT_FALSE(select->IsOpen());
    // Going down hides an open popup.
    QTest::mouseClick(select, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(popup.isVisible());
    // Deactivate closes the popup and ends the button's open state together.
    select->Deactivate();
    EXPECT_FALSE(popup.isVisible());
    EXPECT_FALSE(select->IsOpen());
    owner.popups.clear();
}

TEST_F(SelectionWidgetTest, NameListKeepsAMarginFromTheWindowEdgesAsThePopupResizes)
{
    NameSelectionPopup popup(OBJECT_PRESET, QStringLiteral("Names"), false, &owner, nullptr);
    for (QSize size : {popup.size(), QSize(420, 600)}) {
        popup.resize(size);
        // popup is never shown, and Qt holds back a hidden widget's resize event until it is
        // shown, so one is sent by hand for the layout to run.
        QResizeEvent resized(size, size);
        QApplication::sendEvent(&popup, &resized);
        const QRect list = popup.List()->geometry();
        const QRect filter = popup.FilterEdit()->geometry();
        // The list must stay at least 5 pixels from the left, right and bottom edges; the filter
        // sits above it with the same left edge and width.
        EXPECT_GE(list.left(), 5) << size.width();
        EXPECT_GE(popup.width() - 1 - list.right(), 5) << size.width();
        EXPECT_GE(popup.height() - 1 - list.bottom(), 5) << size.height();
        EXPECT_GT(list.top(), filter.bottom());
        EXPECT_EQ(filter.left(), list.left());
        EXPECT_EQ(filter.width(), list.width());
    }
}

TEST_F(SelectionWidgetTest, PopupSwitchFollowsItsPopup)
{
    NameSelectionPopup popup(OBJECT_PRESET, QStringLiteral("Names"), false, &owner, nullptr);
    // No banks, so the list is empty; only the switches matter here.
    popup.List()->simmSlots = [] { return std::vector<SimmSlot>{}; };
    owner.popups[QStringLiteral("Names")] = &popup;
    ParamRecord a(QStringLiteral("A"), 901, 0), b(QStringLiteral("B"), 902, 0);
    auto* first = new PopupSwitchCtrl(&owner, &dialog);
    first->setGeometry(10, 10, 100, 24);
    first->BindParameter(nullptr, 0, &a);
    first->Setup(QStringLiteral("Names"), 0);
    auto* second = new PopupSwitchCtrl(&owner, &dialog);
    second->setGeometry(120, 10, 100, 24);
    second->BindParameter(nullptr, 0, &b);
    second->Setup(QStringLiteral("Names"), 0);
    Show();
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(first->IsOn());
    EXPECT_TRUE(popup.isVisible());
    // Switching on sends 1 for the switch's record, 901.
    EXPECT_EQ(owner.Take(), (std::vector<OwnerCall>{Edit(901, 1, 0)}));
    // A second switch takes the popup: the first goes off and sends 0.
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(first->IsOn());
    EXPECT_TRUE(second->IsOn());
    // 901 goes from 1 to 0 before 902 goes from 0 to 1.
    EXPECT_EQ(owner.Take(), (std::vector<OwnerCall>{Edit(901, 0, 1), Edit(902, 1, 0)}));
    // The user closes the popup; a refusal keeps it open.
    owner.accept = false;
    popup.reject();
    EXPECT_TRUE(popup.isVisible());
    EXPECT_TRUE(second->IsOn());
    owner.accept = true;
    // Drops whatever the refused close recorded, so that only the next close is checked.
    owner.Take();
    popup.reject();
    EXPECT_FALSE(popup.isVisible());
    EXPECT_FALSE(second->IsOn());
    EXPECT_EQ(owner.Take(), (std::vector<OwnerCall>{Edit(902, 0, 1)}));
    owner.popups.clear();
}

TEST_F(SelectionWidgetTest, NameEditSendsEachKeystroke)
{
    std::array<ParamRecord, 16> chars;
    auto* name = new NameCtrl(&owner, &dialog);
    name->setGeometry(10, 10, 160, 22);
    const char* text = "Piano";
    for (int i = 0; i < 16; ++i) {
        // Ids 800 to 815 hold "Piano" and then spaces.
        chars[size_t(i)] = ParamRecord(QStringLiteral("PRESET_NAME_CHAR_%1").arg(i), 800 + i, i < 5 ? text[i] : ' ');
        name->BindParameter(nullptr, 0, &chars[size_t(i)]);
    }
    name->Setup(16, 0);
    Show();
    // Activate fills the edit from the sixteen records.
    name->Activate();
    EXPECT_EQ(name->text(), "Piano");
    EXPECT_TRUE(owner.Take().empty()) << "the fill sends nothing";
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Backspace);
    QTest::keyClicks(name, QStringLiteral("!"));
    // Each keystroke is its own "Name Change" group: Backspace sets character 4 from 'o' to a
    // space, then "!" sets it from the space to '!'.
    EXPECT_EQ(owner.Take(), (std::vector<OwnerCall>{Marker(START_UNDO, "Name Change"), Edit(804, ' ', 'o'),
                                                    Marker(END_UNDO, "Name Change"), Marker(START_UNDO, "Name Change"),
                                                    Edit(804, '!', ' '), Marker(END_UNDO, "Name Change")}));
}

TEST_F(SelectionWidgetTest, ConfigureKeyboardLoadsChordsAndReturnsTheFieldsOnOk)
{
    ConfigureKeyboardDlg config(QStringLiteral("Configure Keyboard"), &owner, nullptr);
    // Fields set before exec are what the dialog loads.
    config.values.repeatSpeed = 90;
    config.values.chordNotes[0] = 4;
    bool ran = false;
    // Soon's lambda runs inside exec's loop, after a processEvents.
    Soon([&] {
        QApplication::processEvents();
        ran = true;
        EXPECT_EQ(config.RepeatSlider()->Value(), 90);
        // Button 3 loads Chord(3) into the four chord sliders.
        QTest::mouseClick(config.ChordButton(3), Qt::LeftButton, {}, QPoint(5, 5)); // C9
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(config.ChordSlider(i)->Value(), ConfigureKeyboardDlg::Chord(3)[size_t(i)]) << i;
        QTest::mouseClick(config.ChordButton(0), Qt::LeftButton, {}, QPoint(5, 5)); // C
        // Button 0 leaves a 0 in the fourth slider.
        EXPECT_EQ(config.ChordSlider(3)->Value(), 0);
        config.OnCommand(cmd::IdOk);
    });
    EXPECT_EQ(config.exec(), QDialog::Accepted);
    EXPECT_TRUE(ran);
    // OK copies the sliders into values: 7, 12 and 16 from the C chord, 0 for the fourth, and the
    // repeat speed unchanged at 90.
    EXPECT_EQ(config.values.chordNotes[0], 7);
    EXPECT_EQ(config.values.chordNotes[1], 12);
    EXPECT_EQ(config.values.chordNotes[2], 16);
    EXPECT_EQ(config.values.chordNotes[3], 0);
    EXPECT_EQ(config.values.repeatSpeed, 90);
    EXPECT_TRUE(owner.Take().empty()) << "nothing goes to the module";

    // Cancel leaves the caller's fields alone.
    ConfigureKeyboardDlg cancelled(QStringLiteral("Configure Keyboard"), &owner, nullptr);
    cancelled.values.chordNotes[0] = 4;
    Soon([&] {
        QApplication::processEvents();
        QTest::mouseClick(cancelled.ChordButton(3), Qt::LeftButton, {}, QPoint(5, 5));
        cancelled.OnCommand(cmd::IdCancel);
    });
    EXPECT_EQ(cancelled.exec(), QDialog::Rejected);
    // Cancel keeps the 4 that was set before exec, even though button 3 had loaded other notes.
    EXPECT_EQ(cancelled.values.chordNotes[0], 4);
}

} // namespace
