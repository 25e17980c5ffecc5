// The control widgets offscreen: QTest mouse and key events reach the logic,
// double clicks count as presses, captions name the controls for screen
// readers, and every control paints in each of its states (saved as pictures
// under the build folder's screenshots/).
#include "ControlTestSupport.h"

#include "core/Settings.h"
#include "core/resources/GlobalStyle.h"
#include "module/ParameterIds.h"
#include "platform/SettingsStore.h"
#include "support/TestStyle.h"
#include "ui/controls/ButtonCtrl.h"
#include "ui/controls/EditCtrls.h"
#include "ui/controls/ProgressCtrl.h"
#include "ui/controls/SwitchCtrl.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/framework/BasicDialog.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The record's parameter id; each expected Edit and the record itself use it.
constexpr int kParam = 77;

/// A double click as the window system delivers it: press, release, then a
/// double-click event in place of the second press, and its release.
void DoubleClick(QWidget* w, QPoint at)
{
    QTest::mousePress(w, Qt::LeftButton, {}, at);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
    // The double-click event is sent directly, not through QTest, so the control gets
    // MouseButtonDblClick where a second press would be; a control that ignored that event would
    // count only one click.
    QMouseEvent second(QEvent::MouseButtonDblClick, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(w, &second);
    // The final release completes the second click, as the window system sends it.
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
}

// Members are destroyed in reverse order, so the dialog and every control parented to it go first,
// while the owner and the record they point to still exist.
class ControlWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartTestStyle(&style, dir, true);
        dialog.resize(400, 300);
        record.minimum = 0;
        // Range 0..127 is the bound that the slider's PageUp step is clamped to.
        record.maximum = 127;
    }
    void TearDown() override
    {
        StopTestStyle(&style);
    }

    // Place returns the same pointer, so a control can be created, placed and named in a single
    // expression.
    template <class W>
    W* Place(W* w, QRect where)
    {
        w->setGeometry(where);
        return w;
    }
    void Show()
    {
        dialog.show();
        // The dialog is made the active window because a widget only reports hasFocus inside the
        // active window, and several checks rely on that.
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }

    QTemporaryDir dir;
    GlobalStyle style;
    RecordingOwner owner;
    ParamRecord record{QStringLiteral("SOME_PARAM"), kParam, 0};
    QWidget dialog;
};

TEST_F(ControlWidgetTest, ButtonReactsToMouseKeysAndDoubleClicks)
{
    auto* button = Place(new ButtonCtrl(&owner, &dialog), QRect(10, 10, 120, 26));
    button->SetCaption(QStringLiteral("&Apply"));
    button->BindParameter(nullptr, 0, &record);
    int commands = 0;
    // Each command raises the counter: one click, two from the double click and one from the space
    // key make the 4 expected at the end.
    button->SetCommandHandler([&](int) { ++commands; });
    Show();
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Apply"));

    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 10));
    // Edit reads as id, new value, old value: the click writes 1 over the record's initial 0.
    EXPECT_EQ(owner.Take(), (std::vector{Edit(kParam, 1, 0)}));
    EXPECT_TRUE(button->hasFocus());

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 10));
    // Releasing outside the button sends nothing and clears the pressed face.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(200, 10)); // released outside
    EXPECT_TRUE(owner.Take().empty());
    EXPECT_FALSE(button->Face().pressed);

    DoubleClick(button, QPoint(20, 10));
    EXPECT_EQ(owner.Take().size(), 2u) << "both clicks of a double click count";

    // Space down only shows the button pressed; calls is checked without Take so nothing is
    // consumed, and the edit comes on release.
    QTest::keyPress(button, Qt::Key_Space);
    EXPECT_TRUE(button->Face().pressed);
    EXPECT_TRUE(owner.calls.empty());
    QTest::keyRelease(button, Qt::Key_Space);
    // The old value is now 1, because the earlier clicks already wrote 1 into the record.
    EXPECT_EQ(owner.Take(), (std::vector{Edit(kParam, 1, 1)}));
    EXPECT_EQ(commands, 4);
}

/// A dialog that notes the commands its controls send.
class CommandDialog : public BasicDialog {
public:
    explicit CommandDialog(ControlListener* parent) : BasicDialog(QStringLiteral("Commands"), 0, false, parent, nullptr) {}
    void OnCommand(int id) override { commands.push_back(id); }
    std::vector<int> commands;
};

TEST_F(ControlWidgetTest, CommandsReachTheDialogWithTheItemId)
{
    CommandDialog commands(&owner);
    auto* button = new ButtonCtrl(&owner, &commands);
    // The id the dialog receives is the number in the object name, as the expected 1355 and 1020
    // show.
    button->setObjectName(QStringLiteral("item1355"));
    button->setGeometry(10, 10, 100, 24);
    auto* sw = new SwitchCtrl(&owner, &commands);
    sw->setObjectName(QStringLiteral("item1020"));
    sw->setGeometry(10, 40, 100, 24);
    commands.show();
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(commands.commands, (std::vector<int>{1355, 1020}));
}

TEST_F(ControlWidgetTest, EscCancelsASliderDragBeforeItClosesTheDialog)
{
    CommandDialog commands(&owner);
    auto* slider = new TrackerCtrl(&owner, &commands);
    slider->setGeometry(10, 10, 200, 40);
    // The value is set before binding, so the slider starts at 64.
    record.value = 64;
    slider->BindParameter(nullptr, 0, &record);
    slider->Setup(0, true, false);
    slider->Activate();
    commands.show();
    const Edges thumb = slider->Thumb();
    // The grip is the centre of the thumb; for example, edges l=90, r=110, t=5, b=35 give (100,
    // 20).
    const QPoint grip((thumb.l + thumb.r) / 2, (thumb.t + thumb.b) / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, grip);
    // A 30 pixel move takes the thumb, so the drag is under way when Esc arrives.
    QTest::mouseMove(slider, grip + QPoint(30, 0));
    QTest::keyClick(slider, Qt::Key_Escape);
    EXPECT_FALSE(slider->IsDragging());
    EXPECT_TRUE(commands.commands.empty()) << "the drag took the Esc";
    QTest::mouseRelease(slider, Qt::LeftButton, {}, grip + QPoint(30, 0));
    // Even after a cancelled drag, the undo pair it opened is closed, but no edit follows and the
    // record keeps 64.
    EXPECT_EQ(owner.Take(), (std::vector{Marker(START_UNDO, "SOME_PARAM"), Marker(END_UNDO, "SOME_PARAM")}));
    EXPECT_EQ(record.value, 64);
    QTest::keyClick(slider, Qt::Key_Escape);
    // With no drag running, the same key reaches the dialog as its cancel command.
    EXPECT_EQ(commands.commands, (std::vector<int>{cmd::IdCancel})) << "without a drag Esc is the dialog's";
}

TEST_F(ControlWidgetTest, SwitchTogglesTwiceOnADoubleClick)
{
    auto* sw = Place(new SwitchCtrl(&owner, &dialog), QRect(10, 10, 120, 26));
    sw->SetCaption(QStringLiteral("Latch"));
    sw->BindParameter(nullptr, 0, &record);
    Show();
    EXPECT_EQ(sw->accessibleName(), QStringLiteral("Latch"));
    DoubleClick(sw, QPoint(20, 10));
    // The switch starts off: the first click turns it on (1 over 0) and the double-click event
    // turns it off again (0 over 1).
    EXPECT_FALSE(sw->IsOn());
    EXPECT_EQ(owner.Take(), (std::vector{Edit(kParam, 1, 0), Edit(kParam, 0, 1)}));
    // The switch acts on key release: it is off after the double click and is on only once the
    // space key comes up.
    QTest::keyPress(sw, Qt::Key_Space);
    EXPECT_FALSE(sw->IsOn()); // key down does nothing special
    QTest::keyRelease(sw, Qt::Key_Space);
    EXPECT_TRUE(sw->IsOn());
}

TEST_F(ControlWidgetTest, SliderFollowsDragsAndKeys)
{
    auto* slider = Place(new TrackerCtrl(&owner, &dialog), QRect(10, 10, 200, 40));
    slider->SetCaption(QStringLiteral("Volume"));
    record.value = 64;
    slider->BindParameter(nullptr, 0, &record);
    slider->Setup(0, true, true);
    slider->Activate();
    Show();
    // The moves below go along x, which is meaningful only for a horizontal slider; its 200 by 40
    // box makes it one.
    ASSERT_TRUE(slider->IsHorizontal());
    EXPECT_EQ(slider->accessibleName(), QStringLiteral("Volume"));

    const Edges thumb = slider->Thumb();
    const QPoint grip((thumb.l + thumb.r) / 2, (thumb.t + thumb.b) / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, grip);
    QTest::mouseMove(slider, grip + QPoint(40, 0));
    EXPECT_TRUE(slider->IsDragging());
    QTest::mouseRelease(slider, Qt::LeftButton, {}, grip + QPoint(40, 0));
    // The order is the undo start, a preview while dragging, the undo end, and only then the edit,
    // with the new value over the old 64.
    const std::vector<OwnerCall> calls = owner.Take();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], Marker(START_UNDO, "SOME_PARAM"));
    EXPECT_EQ(calls[1].kind, "preview");
    EXPECT_EQ(calls[2], Marker(END_UNDO, "SOME_PARAM"));
    EXPECT_EQ(calls[3], Edit(kParam, slider->Value(), 64));
    EXPECT_GT(slider->Value(), 64);

    const int before = slider->Value();
    // Shift+Up leaves the value unchanged, Down lowers it by one and PageUp raises it by 12,
    // clamped to 127; for example 80 goes to 79 and then to 91, while 120 goes to 119 and then to
    // 127.
    QTest::keyClick(slider, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(slider->Value(), before);
    QTest::keyClick(slider, Qt::Key_Down);
    EXPECT_EQ(slider->Value(), before - 1);
    QTest::keyClick(slider, Qt::Key_PageUp);
    EXPECT_EQ(slider->Value(), std::min(before - 1 + 12, 127));
}

TEST_F(ControlWidgetTest, NumericEditCommitsWhenLeft)
{
    // The second control is there only to take the focus away, which commits the edit.
    auto* edit = Place(new NumericEditCtrl(&owner, &dialog), QRect(10, 10, 80, 22));
    auto* other = Place(new ButtonCtrl(&owner, &dialog), QRect(10, 40, 80, 22));
    record.value = 16;
    edit->BindParameter(nullptr, 0, &record);
    edit->Activate();
    Show();
    EXPECT_EQ(edit->text(), QStringLiteral("16"));
    edit->setFocus();
    edit->selectAll();
    // Only the digits survive, so leaving the field commits 12 over the old 16.
    QTest::keyClicks(edit, QStringLiteral("12abc"));
    other->setFocus();
    EXPECT_EQ(owner.Take(), (std::vector{Edit(kParam, 12, 16)}));
    EXPECT_EQ(record.value, 12);

    edit->setFocus();
    edit->selectAll();
    // 300 lies above the record's maximum, but it is never committed: the parameter change below
    // overwrites the typed text first.
    QTest::keyClicks(edit, QStringLiteral("300"));
    ParamRecord change(QStringLiteral("SOME_PARAM"), kParam, 5);
    edit->ParameterChanged(&change); // replaces the text even while the user types
    EXPECT_EQ(edit->text(), QStringLiteral("5"));
}

TEST_F(ControlWidgetTest, WrappedStandardControlsRegisterWithTheirOwner)
{
    auto* edit = new EditCtrl(&owner, &dialog);
    auto* numeric = new NumericEditCtrl(&owner, &dialog);
    auto* combo = new ComboCtrl(&dialog);
    auto* list = new ListCtrl(&owner, &dialog);
    auto* tree = new TreeCtrl(&owner, &dialog);
    auto* listBox = new ListBoxCtrl(&owner, &dialog);
    auto* spin = new SpinButtonCtrl(&dialog);
    // Each entry holds the same object twice, once as a widget and once as a control, so the
    // lookup by widget can be compared with the control.
    const std::vector<std::pair<QWidget*, ControlBase*>> controls = {
        {edit, edit}, {numeric, numeric}, {combo, combo}, {list, list}, {tree, tree}, {listBox, listBox}, {spin, spin}};
    for (auto [widget, control] : controls) {
        EXPECT_EQ(control->GetControlWindow(), widget);
        owner.AddControl(control);
        EXPECT_EQ(owner.FindControl(widget), control);
    }
    // The combo and the spin button are built without an owner, so they report none.
    EXPECT_EQ(combo->GetOwner(), nullptr);
    EXPECT_EQ(spin->GetOwner(), nullptr);
    EXPECT_EQ(edit->GetOwner(), &owner);
    // The configured colours: text in the foreground colour on the background colour.
    EXPECT_EQ(edit->palette().color(QPalette::Base), style.Colour(BackgroundColour));
    EXPECT_EQ(listBox->palette().color(QPalette::Text), style.Colour(ForegroundColour));
    // The registrations are dropped while the widgets still exist; the dialog deletes them before
    // the owner goes away.
    owner.ForgetControls();
}

TEST_F(ControlWidgetTest, ProgressBarSqueezedFlatStillPaints)
{
    // Four pixels high leaves no room for a block; the grab must still return a picture of that
    // height.
    auto* bar = Place(new ProgressCtrl(&owner, &dialog), QRect(10, 10, 200, 4));
    bar->SetRange(0, 100);
    bar->SetPos(50);
    Show();
    const QImage flat = bar->grab().toImage(); // returns: nothing loops on a bar without room
    EXPECT_EQ(flat.height(), 4);
    // At 104 by 14 with position 0 of range 0..100, one block is drawn at the left: pixel x=5 is
    // in it and x=20 lies past it.
    bar->setGeometry(10, 10, 104, 14);
    bar->SetPos(0);
    const QImage image = bar->grab().toImage();
    EXPECT_EQ(image.pixelColor(5, 7), style.Colour(ForegroundColour)) << "one block at the lower bound";
    EXPECT_NE(image.pixelColor(20, 7), style.Colour(ForegroundColour));
}

TEST_F(ControlWidgetTest, EveryControlPaintsInEachState)
{
    auto* button = Place(new ButtonCtrl(&owner, &dialog), QRect(10, 10, 110, 24));
    button->SetCaption(QStringLiteral("Apply"));
    auto* bitmap = new BitmapButtonCtrl(&owner, LampPixmap(Lamp::On), LampPixmap(Lamp::Disabled), &dialog);
    bitmap->move(130, 10);
    EXPECT_EQ(bitmap->size(), QSize(11 + 6, 11 + 5));
    auto* swatch = Place(new ColourSwatchCtrl(&owner, &dialog), QRect(160, 10, 40, 24));
    ParamRecord colour(QStringLiteral("COLOUR"), 1, 0x0000FF);
    swatch->BindParameter(nullptr, 0, &colour);
    auto* sw = Place(new SwitchCtrl(&owner, &dialog), QRect(10, 40, 110, 24));
    sw->SetCaption(QStringLiteral("Switch"));
    auto* lit = Place(new LitButtonCtrl(&owner, &dialog), QRect(130, 40, 110, 24));
    lit->SetCaption(QStringLiteral("Lamp"));
    auto* unlit = Place(new UnLitButtonCtrl(&owner, &dialog), QRect(250, 40, 110, 24));
    unlit->SetCaption(QStringLiteral("Unlit"));
    unlit->Setup(2, 0);
    auto* slider = Place(new TrackerCtrl(&owner, &dialog), QRect(10, 70, 200, 40));
    slider->SetCaption(QStringLiteral("Volume"));
    slider->Setup(0, false, false);
    slider->SetRange(0, 127);
    slider->SetPosition(40);
    auto* vertical = Place(new TrackerCtrl(&owner, &dialog), QRect(220, 70, 40, 150));
    vertical->SetCaption(QStringLiteral("Pan"));
    vertical->Setup(0, false, false);
    vertical->SetRange(-64, 63);
    auto* bar = Place(new ProgressCtrl(&owner, &dialog), QRect(10, 120, 200, 14));
    bar->SetPos(60);
    auto* edit = Place(new EditCtrl(&owner, &dialog), QRect(10, 140, 100, 22));
    edit->setText(QStringLiteral("text"));
    Show();

    // The edit is a standard widget and the bar has no pressed state, so neither is in the loop.
    const std::vector<std::pair<SelfDrawnControl*, const char*>> controls = {
        {button, "button"}, {bitmap, "bitmap-button"}, {swatch, "colour-swatch"}, {sw, "switch"},
        {lit, "lit-button"}, {unlit, "unlit-button"}, {slider, "slider"}, {vertical, "slider-vertical"}};
    for (auto [w, name] : controls) {
        SCOPED_TRACE(name);
        const QSize size = w->size();
        // In every state the grab must come back at the control's own size, which shows that each
        // state paints.
        EXPECT_EQ(w->grab().size(), size);
        w->setFocus();
        EXPECT_TRUE(w->hasFocus());
        EXPECT_EQ(w->grab().size(), size);
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(3, 3));
        EXPECT_EQ(w->grab().size(), size);
        // The release lands outside every control, so no press in the loop counts as a click.
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(-50, -50));
        w->setEnabled(false);
        EXPECT_EQ(w->grab().size(), size);
        w->setEnabled(true);
    }
    EXPECT_EQ(owner.Take(), std::vector<OwnerCall>{}) << "presses released outside send nothing";

    // A pressed face shows the pressed background colour; the swatch its colour (red as 0x0000FF).
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    // The pixel is read while the button is still held; the release comes after the grab.
    EXPECT_EQ(button->grab().toImage().pixelColor(3, 3), style.Colour(BackgroundOnColour));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
    // (20, 12) is the centre of the 40 by 24 swatch.
    EXPECT_EQ(swatch->grab().toImage().pixelColor(20, 12), QColor(255, 0, 0));
    // The lamp of a switched-off UnLit button is lit.
    const QImage lamp = unlit->grab().toImage();
    // The comparison pixel is the centre, (5, 5), of the lit lamp picture.
    EXPECT_EQ(lamp.pixelColor(2 + 5, 12), LampPixmap(Lamp::On).toImage().pixelColor(5, 5));
}

// A lit lamp and a dark one differ in brightness at a glance, not only in
// their shade of red: the dark lamp is an unlit grey.
TEST(LampLookTest, OnAndOffReadApartAtAGlance)
{
    // This is sRGB relative luminance: each channel is linearised, then weighted by how bright it
    // looks.
    auto luminance = [](QColor c) {
        auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const QColor on = LampPixmap(Lamp::On).toImage().pixelColor(5, 5);
    const QColor off = LampPixmap(Lamp::Off).toImage().pixelColor(5, 5);
    const double lOn = luminance(on), lOff = luminance(off);
    // This is the contrast ratio of the two luminances; for example, 0.2 against 0.02 gives 0.25 /
    // 0.07 ≈ 3.6, which passes the 3.0 bound.
    EXPECT_GE((std::max(lOn, lOff) + 0.05) / (std::min(lOn, lOff) + 0.05), 3.0);
    // Red and green within 8 of each other keep the dark lamp grey rather than reddish.
    EXPECT_LE(std::abs(off.red() - off.green()), 8) << "no red cast on the dark lamp";
    EXPECT_GE(on.red() - on.blue(), 40) << "the lit lamp is red";
}

} // namespace
