// Popups: one owner at a time, the close rule, notifications only while
// owned, the rectangle kept under the popup's name; and the layer chooser.
#include "DialogFixture.h"

#include "dump/LayerChooser.h"
#include "support/ScreenRoom.h"
#include "ui/framework/ChooseLayerDlg.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <tuple>

using namespace routingtest;

namespace {

class PopupTest : public DialogFixture {};

using TestPopup = FormPopup<Popup>;
using TestResizingPopup = FormPopup<ResizingPopup>;

/// A popup as the editors make one: the form, then CreatePopup; no
/// destructor of its own. MakeRecords and BindControls note what they find.
class CreatedPopup : public Popup {
public:
    CreatedPopup(const QString& name, ControlListener* parent) : Popup(name, 1, false, parent, nullptr)
    {
        CreatePopup(ui, QStringLiteral("Created"), 20540);
    }
    bool EditParameter(ParamRecord* record) override
    {
        edits.emplace_back(record->id, record->value, record->previousValue);
        return true;
    }
    using Popup::EditOwnRecord;

    Ui::TestPopup ui;
    RecordingControl control{this};
    int recordMakings = 0;
    bool registeredWhenRecordsMade = true;
    int binds = 0;
    bool registeredWhenBound = false;
    int tooltipWhenBound = 0;
    QString titleWhenBound;
    std::vector<std::tuple<int, int, int>> edits; ///< id, value, previous value

protected:
    void MakeRecords() override
    {
        ++recordMakings;
        registeredWhenRecordsMade = FindPopup(Name()) == this;
        MakeRecord(QStringLiteral("PAGE_SELECT"), PAGE_SELECT, 2, 0, 10);
        MakeRecord(QStringLiteral("UNDO_PARAMETER_BUTTON"), UNDO_PARAMETER_BUTTON, 1, 0, 1, 0);
    }
    void BindControls() override
    {
        ++binds;
        registeredWhenBound = FindPopup(Name()) == this;
        tooltipWhenBound = OwnTooltipId();
        titleWhenBound = windowTitle();
        control.SetControlWindow(ui.item1022);
        control.BindParameter(nullptr, 0, GetParameter(PAGE_SELECT));
        AddControl(&control);
    }
};

} // namespace

TEST_F(PopupTest, SavedRectangles)
{
    const QRect current(0, 0, 300, 200);
    struct Case {
        const char* text;
        std::optional<QRect> expected;
    };
    const Case cases[] = {
        {"10 20 900 700", QRect(10, 20, 890, 680)},
        {"-5 -6 100 100", QRect(-5, -6, 105, 106)},
        {"10 20", QRect(10, 20, 290, 180)},              // the fields that parse
        {"10 x 900 700", QRect(10, 0, 290, 200)},         // reading stops at the first bad field
        {"99999999999 0 10 10", current},                 // too large for a number: nothing read
        {"", std::nullopt},
        {"100 100 50 50", std::nullopt},                  // inverted: the template's rectangle stays
        {"10 20 10 700", std::nullopt},                   // no width
    };
    for (const Case& c : cases)
        EXPECT_EQ(Popup::ParseSavedRect(QString::fromLatin1(c.text), current), c.expected) << c.text;
    EXPECT_EQ(Popup::FormatSavedRect(QRect(10, 20, 890, 680)), QStringLiteral("10 20 900 700"));
}

TEST_F(PopupTest, LargestSizeIsTheTemplateWithinTheScreen)
{
    const DialogBaseUnits base{7, 13};
    EXPECT_EQ(ResizingPopup::MaxTrackSize(QSize(160, 120), base, QSize(1000, 1000)), QSize(280, 195));
    EXPECT_EQ(ResizingPopup::MaxTrackSize(QSize(160, 120), base, QSize(200, 100)), QSize(200, 100));
    EXPECT_EQ(ResizingPopup::MaxTrackSize(QSize(), base, QSize(640, 480)), QSize(640, 480));
}

TEST_F(PopupTest, OneOwnerAtATime)
{
    TestPopup popup(QStringLiteral("Names"), &root);
    EXPECT_EQ(root.FindPopup(QStringLiteral("Names")), &popup);
    TestOwner first(false), second;
    popup.Show(&first, QStringLiteral("Select Preset"));
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.windowTitle(), QStringLiteral("Select Preset"));
    EXPECT_EQ(popup.refreshes, 1);

    popup.Show(&first, QStringLiteral("Other"));   // the same owner: nothing happens
    EXPECT_EQ(popup.refreshes, 1);
    EXPECT_EQ(popup.windowTitle(), QStringLiteral("Select Preset"));

    popup.Show(&second, QString());                // taken over: the first is told, its answer unused
    EXPECT_EQ(first.asked, 1);
    EXPECT_EQ(popup.Owner(), &second);
    EXPECT_EQ(popup.refreshes, 2);

    popup.Show(nullptr, QString());
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(second.asked, 1);
}

TEST_F(PopupTest, EscAsksTheOwnerAndEnterDoesNothing)
{
    TestPopup popup(QStringLiteral("Names"), &root);
    TestOwner owner(false);
    popup.Show(&owner, QString());
    QTest::keyClick(&popup, Qt::Key_Return);
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(owner.asked, 0);

    QTest::keyClick(&popup, Qt::Key_Escape);       // refused: stays, still owned
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.Owner(), &owner);
    popup.close();                                 // the window's close button, refused too
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.closes, 0);

    owner.allow = true;
    QTest::keyClick(&popup, Qt::Key_Escape);
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(popup.Owner(), nullptr);
    EXPECT_EQ(popup.closes, 1);

    popup.show();                                  // no owner: hidden without a question
    QTest::keyClick(&popup, Qt::Key_Escape);
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(owner.asked, 3);
}

TEST_F(PopupTest, ControlsHearOfChangesOnlyWhileThePopupIsOwned)
{
    TestPopup popup(QStringLiteral("Names"), &root);
    RecordingControl control(&popup);
    control.SetControlWindow(popup.ui.item1022);
    popup.AddControl(&control);
    ParamRecord record(QStringLiteral("X"), 5, 1);
    popup.ParameterChanged(&record);
    EXPECT_TRUE(control.shown.empty());
    TestOwner owner;
    popup.Show(&owner, QString());                 // the reload notice reaches the control
    popup.ParameterChanged(&record);
    EXPECT_EQ(control.shown, (std::vector<int>{POPUP_RELOAD_NOTIFIER, 5}));
    control.allow = false;
    EXPECT_FALSE(popup.AllowParameterChange(&record));
    popup.Activate();
    popup.Deactivate();
    EXPECT_EQ(control.activations, 1);
    EXPECT_EQ(control.deactivations, 1);
}

TEST_F(PopupTest, CreatePopupSetsUpRegistersAndBindsOnceAndTheBaseTearsDown)
{
    GetGlobalConfigurations().WriteString(QStringLiteral("Created"), QStringLiteral("10 20 300 400"));
    TestOwner owner;
    {
        CreatedPopup popup(QStringLiteral("Created"), &root);
        // The records first, once, before the popup is registered; title,
        // place, registration and own tooltip before the controls are bound, once.
        EXPECT_EQ(popup.recordMakings, 1);
        EXPECT_FALSE(popup.registeredWhenRecordsMade);
        EXPECT_EQ(popup.binds, 1);
        EXPECT_TRUE(popup.registeredWhenBound);
        EXPECT_EQ(popup.tooltipWhenBound, 20540);
        EXPECT_EQ(popup.titleWhenBound, QStringLiteral("Created"));
        EXPECT_EQ(popup.pos(), QPoint(10, 20));
        EXPECT_EQ(popup.FindControl(popup.ui.item1022), &popup.control);

        // The own records: editable, in the parameter table, the default the
        // value unless given.
        ParamRecord* page = popup.OwnRecord(PAGE_SELECT);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(popup.GetParameter(PAGE_SELECT), page);
        EXPECT_EQ(popup.control.ParameterAt(0), page);
        EXPECT_EQ(page->name, QStringLiteral("PAGE_SELECT"));
        EXPECT_FALSE(page->readOnly);
        EXPECT_EQ((std::tuple{page->value, page->minimum, page->maximum, page->defaultValue}),
                  (std::tuple{2, 0, 10, 2}));
        const ParamRecord* undo = popup.OwnRecord(UNDO_PARAMETER_BUTTON);
        EXPECT_EQ((std::tuple{undo->value, undo->defaultValue}), (std::tuple{1, 0}));
        EXPECT_EQ(popup.OwnRecord(REDO_PARAMETER_BUTTON), nullptr);

        // An edit of an own record goes out as a control's would, the old value kept.
        popup.EditOwnRecord(PAGE_SELECT, 5);
        EXPECT_EQ(popup.edits, (std::vector<std::tuple<int, int, int>>{{PAGE_SELECT, 5, 2}}));
        EXPECT_EQ(page->value, 5);

        popup.Show(&owner, QStringLiteral("Created"));
        popup.move(40, 50);
    }
    // The base alone unregisters the popup and keeps its place.
    EXPECT_EQ(root.FindPopup(QStringLiteral("Created")), nullptr);
    EXPECT_EQ(GetGlobalConfigurations().ReadString(QStringLiteral("Created"), QString()).section(u' ', 0, 1),
              QStringLiteral("40 50"));
}

TEST_F(PopupTest, TheRectangleIsKeptUnderThePopupsName)
{
    GetGlobalConfigurations().WriteString(QStringLiteral("Names"), QStringLiteral("10 20 300 400"));
    QSize templateSize;
    QString moved;
    {
        TestOwner owner;
        TestPopup popup(QStringLiteral("Names"), &root);
        templateSize = popup.size();
        EXPECT_EQ(popup.pos(), QPoint(10, 20));    // moved; the template size stays
        popup.Show(&owner, QStringLiteral("Names"));
        popup.move(40, 50);
        moved = Popup::FormatSavedRect(QRect(QPoint(40, 50), popup.frameGeometry().size()));
    }
    EXPECT_EQ(root.FindPopup(QStringLiteral("Names")), nullptr);
    EXPECT_EQ(GetGlobalConfigurations().ReadString(QStringLiteral("Names"), QString()), moved);

    GetGlobalConfigurations().WriteString(QStringLiteral("Sizes"), QStringLiteral("10 20 100 120"));
    TestResizingPopup sized(QStringLiteral("Sizes"), &root);
    EXPECT_EQ(sized.geometry(), QRect(10, 20, sized.GetMaxTrackSize().width(), 100)); // width fixed

    GetGlobalConfigurations().WriteString(QStringLiteral("Broken"), QStringLiteral("100 100 50 50"));
    TestResizingPopup broken(QStringLiteral("Broken"), &root);
    EXPECT_EQ(broken.size(), templateSize);
}

TEST_F(PopupTest, AFirstTimePopupOpensBesideTheMainWindow)
{
    const QRect screen(0, 0, 1280, 1024);
    const QSize size(300, 200);
    static const struct {
        QRect main;
        QPoint expected;
    } kCases[] = {
        {QRect(100, 50, 400, 300), QPoint(500, 50)},   // to its right
        {QRect(900, 50, 300, 300), QPoint(600, 50)},   // no room on the right: to its left
        {QRect(100, 900, 1100, 100), QPoint(100, 700)}, // no room either side: above it
        {QRect(0, 100, 1280, 800), QPoint(980, 100)},   // no room around it: over it, on its right
    };
    for (const auto& c : kCases)
        EXPECT_EQ(Popup::PlaceNewPopup(size, c.main, {}, screen).topLeft(), c.expected) << c.main.x();

    // Shown for the first time with nothing saved: beside its window, not at 0,0.
    QWidget main;
    main.setGeometry(60, 40, 200, 150);
    main.show();
    TestOwner owner;
    TestPopup popup(QStringLiteral("FirstTime"), &root, &main);
    popup.Show(&owner, QStringLiteral("First"));
    EXPECT_EQ(popup.pos(), QPoint(main.frameGeometry().x() + main.frameGeometry().width(), main.frameGeometry().y()));
}

// Popups opened one after another each find a place of their own while the
// screen has room, every one within the screen's available area.
TEST_F(PopupTest, ANewPopupCoversNoOpenOneWhereThereIsRoomAndStaysOnTheScreen)
{
    const QRect screen(0, 24, 1280, 976); // a 1000 px screen with a panel at the top
    const QRect main(20, 44, 560, 400);
    const struct {
        const char* name;
        std::vector<QRect> open;
        QSize size;
        QPoint expected;
    } kCases[] = {
        {"the first beside the main window", {}, QSize(500, 420), QPoint(580, 44)},
        {"the next beside the first", {QRect(580, 44, 500, 420)}, QSize(200, 200), QPoint(1080, 44)},
        {"below the first when its right side has no room", {QRect(580, 44, 500, 420)}, QSize(400, 300),
         QPoint(580, 464)},
        {"a tall one beside the first, shifted up onto the screen", {QRect(580, 44, 500, 420)}, QSize(200, 960),
         QPoint(1080, 40)},
        {"a tall one with no free place: the least covered, on the screen",
         {QRect(580, 44, 700, 420), QRect(580, 464, 700, 536), QRect(20, 444, 560, 556)}, QSize(300, 780),
         QPoint(0, 24)},
        {"taller than the screen: at its top, not resized", {}, QSize(300, 1100), QPoint(580, 24)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const QRect placed = Popup::PlaceNewPopup(c.size, main, c.open, screen);
        EXPECT_EQ(placed.size(), c.size);
        EXPECT_EQ(placed.topLeft(), c.expected);
        if (c.size.height() <= screen.height()) {
            EXPECT_TRUE(screen.contains(placed));
        }
    }

    // Popups opened one by one on the screen: each lies within the screen,
    // and none covers another while a free place is left (every place on the
    // screen tried).
    const QSize sizes[] = {QSize(790, 560), QSize(250, 180), QSize(330, 340), QSize(470, 380),
                           QSize(200, 150), QSize(470, 751 + 30), QSize(260, 330), QSize(120, 100)};
    std::vector<QRect> open;
    int covering = 0;
    for (const QSize& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const QRect placed = Popup::PlaceNewPopup(size, main, open, screen);
        EXPECT_TRUE(screen.contains(placed));
        const bool room = FreePlaceLeft(size, open, screen);
        const bool covers = std::any_of(open.begin(), open.end(), [&](const QRect& o) { return o.intersects(placed); });
        EXPECT_FALSE(room && covers);
        covering += covers ? 1 : 0;
        open.push_back(placed);
    }
    EXPECT_GT(covering, 0) << "the screen ran out of room somewhere along the way";
}

TEST_F(PopupTest, TheRectangleIsKeptWhenThePopupIsHidden)
{
    TestOwner owner;
    {
        // Never shown: it has no place of its own and writes none.
        TestPopup unseen(QStringLiteral("Unseen"), &root);
    }
    EXPECT_EQ(GetGlobalConfigurations().ReadString(QStringLiteral("Unseen"), QString()), QString());

    // Never shown in this run: the rectangle saved by an earlier one stays as
    // it was, however the window's unmade frame measures.
    const QString earlier = QStringLiteral("0 314 958 926");
    GetGlobalConfigurations().WriteString(QStringLiteral("Edit"), earlier);
    GetGlobalConfigurations().WriteString(QStringLiteral("Sized"), earlier);
    {
        TestPopup fixed(QStringLiteral("Edit"), &root);
        TestResizingPopup sized(QStringLiteral("Sized"), &root);
    }
    EXPECT_EQ(GetGlobalConfigurations().ReadString(QStringLiteral("Edit"), QString()), earlier);
    EXPECT_EQ(GetGlobalConfigurations().ReadString(QStringLiteral("Sized"), QString()), earlier);

    QWidget main;
    main.setGeometry(60, 40, 200, 150);
    main.show();
    auto popup = std::make_unique<TestPopup>(QStringLiteral("Kept"), &root, &main);
    popup->Show(&owner, QStringLiteral("Kept"));
    popup->move(120, 130);
    popup->Show(nullptr, QString());
    const QString saved = GetGlobalConfigurations().ReadString(QStringLiteral("Kept"), QString());
    EXPECT_EQ(saved, Popup::FormatSavedRect(QRect(QPoint(120, 130), popup->frameGeometry().size())));

    // The popup made again (another run) opens where it was.
    popup.reset();
    TestPopup again(QStringLiteral("Kept"), &root, &main);
    again.Show(&owner, QStringLiteral("Kept"));
    EXPECT_EQ(again.pos(), QPoint(120, 130));
}

TEST_F(PopupTest, LayerChooserAnswersTheDumpLayersQuestion)
{
    InstallLayerChooser(nullptr);
    auto answer = [](int index, int button) {
        QTimer::singleShot(0, [=] {
            auto* dialog = qobject_cast<ChooseLayerDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            QComboBox* list = dialog->LayerList();
            ASSERT_EQ(list->count(), 4);
            EXPECT_EQ(list->itemText(3), QStringLiteral("Layer 4"));
            EXPECT_EQ(list->currentIndex(), 0);
            list->setCurrentIndex(index);
            dialog->ItemAs<QPushButton>(button)->click();
        });
    };
    answer(2, cmd::IdOk);
    EXPECT_EQ(ChooseLayer(QStringLiteral("Choose Layer")), std::optional<int>(2));
    answer(3, cmd::IdCancel);
    EXPECT_EQ(ChooseLayer(QStringLiteral("Choose Layer")), std::nullopt);
    SetLayerChooser(nullptr);

    ChooseLayerDlg preset(QStringLiteral("Choose Layer"), nullptr, nullptr);
    preset.SetChosenLayer(3);
    preset.show();
    EXPECT_EQ(preset.LayerList()->currentText(), QStringLiteral("Layer 4"));
    EXPECT_EQ(preset.windowTitle(), QStringLiteral("Choose Layer"));
}
