// The logic of the value menus, the item list, the slider popup, the envelope
// graph, the name edit and the object select button, driven through a
// recording owner and surface.
#include "ControlTestSupport.h"

#include "core/ObjectKind.h"
#include "core/Settings.h"
#include "module/ParameterIds.h"
#include "platform/SettingsStore.h"
#include "ui/controls/ConfigureKeyboardDlg.h"
#include "ui/controls/EnvGraphLogic.h"
#include "ui/controls/ItemListLogic.h"
#include "ui/controls/NameEditLogic.h"
#include "ui/controls/ObjectSelectLogic.h"
#include "ui/controls/PopupTrackerLogic.h"
#include "ui/controls/CurveIcons.h"
#include "ui/controls/ValueMenuLogic.h"
#include "ui/controls/ValueMenuPopupLogic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace {

/// An owner holding the undo markers, with object names by (SIMM, index).
class NamingOwner : public RecordingOwner {
public:
    // Registers records for the two undo markers, so that tests can fetch them by id through
    // GetParameter and pass them to a control as tracker edits.
    NamingOwner()
    {
        records[START_UNDO] = ParamRecord(QStringLiteral("START_UNDO"), START_UNDO, 0);
        records[END_UNDO] = ParamRecord(QStringLiteral("END_UNDO"), END_UNDO, 0);
    }
    // Looks names up by (romId, index) and ignores the first argument. A missing pair gives an
    // empty QString, which the item list shows as "None".
    QString GetObjectName(int, int romId, int index) override
    {
        auto it = names.find({romId, index});
        return it == names.end() ? QString() : it->second;
    }
    // The name edit tests set answerRequests to false so that every character request fails, which
    // makes the characters unknown to the edit.
    bool RequestParameterValues(ParamRecord*) override { return answerRequests; }
    std::map<std::pair<int, int>, QString> names;
    bool answerRequests = true;
};

// Installs an in-memory settings store before each test and removes it afterwards. Global
// configuration writes such as the TestUI flag then go to that store for the test's duration only.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetCurrentSettingsStore(platform::MakeMemorySettingsStore());
        GetGlobalConfigurations().SetKeyName(QStringLiteral("Settings"));
    }
    void TearDown() override { platform::SetCurrentSettingsStore(nullptr); }
};

// ---- item list ---------------------------------------------------------------------------------

class ClientRecorder : public PopupListener {
public:
    bool OnPopupClosing() override { return true; }
    // Records each offered selection as (type, romId, value) and answers with accept. Tests set
    // accept to false to see how a refused offer is rolled back.
    bool OnPopupSelect(int type, int romId, int value) override
    {
        offers.push_back({type, romId, value});
        return accept;
    }
    std::vector<std::array<int, 3>> offers;
    bool accept = true;
};

// Bundles an owner that supplies names, a client that records offers, and the list logic wired to
// both.
struct ListRig {
    NamingOwner owner;
    ClientRecorder client;
    ItemListLogic list{OBJECT_PRESET, &owner, &client};

    // The constructor's initializer takes precedence over the default member initializer, so a
    // test can pick the object kind. SIMM 0 is located as "User" and any other SIMM n as "Romn".
    explicit ListRig(int kind = OBJECT_PRESET) : list(kind, &owner, &client)
    {
        list.simmName = [](int simm) { return simm == 0 ? QStringLiteral("User") : QStringLiteral("Rom%1").arg(simm); };
    }
    // Builds one SimmSlot per SIMM, sized to one past the highest index given, and copies that
    // count into riffs so a riff list sees the same rows. For example, {1,0} and {1,3} give SIMM 1
    // four entries: indexes 1 and 2 are unnamed. Because bySimm is a std::map, slots reach
    // Populate in ascending SIMM order.
    void Fill(std::initializer_list<std::tuple<int, int, const char*>> objects)
    {
        std::map<int, SimmSlot> bySimm;
        for (auto [simm, index, name] : objects) {
            owner.names[{simm, index}] = QString::fromUtf8(name);
            SimmSlot& s = bySimm[simm];
            s.simmId = simm;
            s.presets = std::max(s.presets, index + 1);
            s.riffs = s.presets;
        }
        std::vector<SimmSlot> list2;
        for (auto& [id, s] : bySimm)
            list2.push_back(s);
        list.Populate(list2);
    }
    /// The names shown, without the unnamed fillers between the given objects.
    std::vector<QString> Names()
    {
        // Skips rows showing "None", which are the unnamed indexes that Fill creates between the
        // named ones.
        std::vector<QString> out;
        for (int r = 0; r < list.Model().rowCount(); ++r) {
            const QString name = list.Model().data(list.Model().index(r, 0), Qt::DisplayRole).toString();
            if (name != QStringLiteral("None"))
                out.push_back(name);
        }
        return out;
    }
};

// The filter is matched against a composite of category, name, location and ID text. For example,
// "0:001" finds Strings at SIMM 1 index 1, while "1:0" finds nothing because every index here is
// below 128. With no filter, the order Rom1, Rom2, User puts Mine last.
TEST(ItemListTest, FilterMatchesTheCompositeTextIgnoringCaseAndTheUserBankSwitch)
{
    struct Case {
        const char* filter;
        bool userBankOnly;
        std::vector<QString> shown; // sorted by location, then ID
    };
    const Case cases[] = {
        {"", false, {"Grand", "Strings", "Organ", "Mine"}},
        {"", true, {"Mine"}},
        {"PNO", false, {"Grand"}},            // category, upper case
        {"pno: gr", false, {"Grand"}},        // "category: name"
        {"rom2", false, {"Organ"}},           // location
        {"0:001", false, {"Strings"}},        // ID
        {"1:0", false, {}},
        {"mine", true, {"Mine"}},
        {"grand", true, {}},
    };
    // Each case gets a fresh rig, so no filter text or user-bank setting carries over into the
    // next case's thinning decision.
    for (const Case& c : cases) {
        ListRig rig;
        rig.Fill({{0, 0, "Usr:Mine"}, {1, 0, "Pno:Grand"}, {1, 1, "Str:Strings"}, {2, 0, "Organ"}});
        rig.list.SetUserBankOnly(c.userBankOnly);
        rig.list.SetFilter(QString::fromUtf8(c.filter));
        EXPECT_EQ(rig.Names(), c.shown) << c.filter << " user only " << c.userBankOnly;
    }
}

// The steps share one rig, so each step's thinned flag compares against the previous step's text.
// Rows are only thinned when the new text contains the old one; "a" after "abc", "xyz" after "a"
// and "yz" after "xyz" all rebuild the rows from scratch.
TEST(ItemListTest, OnlyATextContainingTheOldOneThinsTheRows)
{
    ListRig rig;
    rig.Fill({{1, 0, "abc"}, {1, 1, "abd"}, {1, 2, "xyz"}, {1, 3, "ab"}});
    struct Step {
        const char* text;
        bool thinned;
        std::vector<QString> shown;
    };
    const Step steps[] = {
        {"a", true, {"abc", "abd", "ab"}},
        {"ab", true, {"abc", "abd", "ab"}},
        {"abc", true, {"abc"}},
        {"a", false, {"abc", "abd", "ab"}},  // deleting back refills
        {"xyz", false, {"xyz"}},             // longer, yet not an extension: refill
        {"yz", false, {"xyz"}},              // shorter: refill
    };
    for (const Step& s : steps) {
        rig.list.SetFilter(QString::fromUtf8(s.text));
        EXPECT_EQ(rig.list.LastFilterThinned(), s.thinned) << s.text;
        EXPECT_EQ(rig.Names(), s.shown) << s.text;
    }
}

TEST(ItemListTest, TextsOfAnObject)
{
    // The ID text splits the index into a group and a remainder: 300 is 2 × 128 + 44, giving
    // "2:044". Index 0 gives "0:000".
    EXPECT_EQ(ItemListLogic::IdText(300), "2:044");
    EXPECT_EQ(ItemListLogic::IdText(0), "0:000");
    struct Case {
        int kind;
        const char* full;
        const char* category;
        const char* name;
    };
    // A preset splits its full name at ':' and keeps a '-' inside the name. A riff splits at '-'
    // and keeps the ':' in its name. A name with neither separator has an empty category, and an
    // empty name displays as "None".
    const Case cases[] = {
        {OBJECT_PRESET, "Pno:Grand", "Pno", "Grand"}, {OBJECT_PRESET, "Pno-Grand", "", "Pno-Grand"},
        {OBJECT_RIFF, "Pno-Grand:x", "Pno", "Grand:x"}, {OBJECT_PRESET, "Plain", "", "Plain"},
        {OBJECT_PRESET, "", "", "None"},
    };
    for (const Case& c : cases) {
        ListRig rig(c.kind);
        // The object sits at index 300 of SIMM 1, so the slot needs 301 entries. Filtering by its
        // ID text "2:044" then leaves exactly one row.
        rig.owner.names[{1, 300}] = QString::fromUtf8(c.full);
        SimmSlot slot;
        slot.simmId = 1;
        slot.presets = slot.riffs = 301;
        rig.list.Populate(std::vector<SimmSlot>{slot});
        rig.list.SetFilter(QStringLiteral("2:044"));
        ASSERT_EQ(rig.list.Model().rowCount(), 1) << c.full;
        // Column 0 is the name, 1 the category, 2 the location and 3 the ID text.
        auto text = [&](int column) { return rig.list.Model().data(rig.list.Model().index(0, column), Qt::DisplayRole).toString(); };
        EXPECT_EQ(text(0), c.name) << c.full;
        EXPECT_EQ(text(1), c.category) << c.full;
        EXPECT_EQ(text(2), "Rom1");
        EXPECT_EQ(text(3), "2:044");
    }
}

TEST(ItemListTest, SortColumns)
{
    struct Case {
        int column;
        std::vector<QString> names;
    };
    // Index 200 reads "1:072" and index 130 reads "1:002". The ID sort therefore puts both 0:000
    // rows first, Rom1 before Rom2, then beta before alpha. The name sort compares
    // case-insensitively and breaks the beta/Beta tie by category, where A comes before b.
    const Case cases[] = {
        {0, {"alpha", "beta", "Beta", "gamma"}},  // name, then category (A < b)
        {1, {"gamma", "beta", "Beta", "alpha"}},  // category: "" < A < b < c
        {2, {"Beta", "alpha", "gamma", "beta"}},  // location, then ID
        {3, {"Beta", "gamma", "beta", "alpha"}},  // ID, then location
    };
    for (const Case& c : cases) {
        ListRig rig;
        rig.Fill({{1, 0, "b:Beta"}, {1, 200, "c:alpha"}, {2, 0, "gamma"}, {2, 130, "A:beta"}});
        rig.list.SetSortColumn(c.column);
        EXPECT_EQ(rig.Names(), c.names) << "column " << c.column;
    }
}

/// Records what the view was asked to show.
class ViewedList : public ItemListLogic {
public:
    using ItemListLogic::ItemListLogic;
    // Each entry is ('s', row) when a row was shown selected or ('d', row) when it was shown
    // deselected, in call order.
    std::vector<std::pair<char, int>> shown;

protected:
    void ShowSelectedRow(int row) override { shown.push_back({'s', row}); }
    void ShowRowDeselected(int row) override { shown.push_back({'d', row}); }
};

TEST(ItemListTest, SelectionIsOfferedLaterAndARefusalPutsThePreviousRowBack)
{
    NamingOwner owner;
    ClientRecorder client;
    ViewedList list(OBJECT_PRESET, &owner, &client);
    list.simmName = [](int) { return QStringLiteral("R"); };
    for (int i = 0; i < 3; ++i)
        owner.names[{1, i}] = QStringLiteral("n%1").arg(i);
    SimmSlot slot;
    slot.simmId = 1;
    slot.presets = 3;
    list.Populate(std::vector<SimmSlot>{slot});

    // SelectItem marks a row without consulting the client. UserSelectedRow returns true only when
    // the row differs from the current one, meaning an offer is pending for DeliverSelection.
    list.SelectItem(1, 1); // programmatic: shown, no offer
    EXPECT_EQ(list.shown, (std::vector<std::pair<char, int>>{{'s', 1}}));
    EXPECT_FALSE(list.UserSelectedRow(1)) << "the selected row again posts nothing";
    ASSERT_TRUE(list.UserSelectedRow(2));
    client.accept = false;
    list.shown.clear();
    // When the client refuses, the view first deselects the offered row and then reselects the
    // previous one. The stored key stays at SIMM 1 in the upper 16 bits and index 1 in the lower
    // bits.
    EXPECT_FALSE(list.DeliverSelection(2));
    EXPECT_EQ(client.offers, (std::vector<std::array<int, 3>>{{OBJECT_PRESET, 1, 2}}));
    EXPECT_EQ(list.shown, (std::vector<std::pair<char, int>>{{'d', 2}, {'s', 1}}));
    EXPECT_EQ(list.SelectedKey(), (1 << 16) | 1);
    client.accept = true;
    // Accepted, the key becomes 1 << 16: SIMM 1, index 0.
    EXPECT_TRUE(list.DeliverSelection(0));
    EXPECT_EQ(list.SelectedKey(), 1 << 16);
    // A filter that hides the selection keeps it stored; it shows again when the row is back.
    list.SetFilter(QStringLiteral("n2"));
    EXPECT_EQ(list.SelectedRow(), -1);
    list.SetFilter(QString());
    EXPECT_EQ(list.SelectedRow(), 0);
}

// A save renames objects in the module's name cache; the list takes the
// names again and finds them by their new texts, whatever the kind.
TEST(ItemListTest, NamesAreReadAgainAndTheFilterFindsTheNewOnes)
{
    // Each kind reads its count from its own SimmSlot field, so all three fields are set to 4.
    for (int kind : {OBJECT_PRESET, OBJECT_ARP, OBJECT_SETUP}) {
        ListRig rig(kind);
        SimmSlot user;
        user.simmId = 0;
        user.presets = user.arps = user.setups = 4;
        for (int i = 0; i < 4; ++i)
            rig.owner.names[{0, i}] = QStringLiteral("Old:Thing %1").arg(i);
        rig.list.Populate(std::vector<SimmSlot>{user});
        rig.list.SelectItem(0, 3);
        rig.list.SetFilter(QStringLiteral("thing"));
        ASSERT_EQ(rig.list.Model().rowCount(), 4) << kind;
        // RefreshNames returns true only when some name text changed, and only then refilters.
        EXPECT_FALSE(rig.list.RefreshNames()) << "nothing renamed, nothing refilled";

        rig.owner.names[{0, 2}] = QStringLiteral("New:Warm Pad");
        EXPECT_TRUE(rig.list.RefreshNames()) << kind;
        // The current filter is reapplied: "thing" no longer matches "New:Warm Pad", so four rows
        // drop to three. The selected key 3 (SIMM 0, index 3) is kept even though the row moved.
        EXPECT_EQ(rig.list.Model().rowCount(), 3) << "the filter applies to the new name";
        EXPECT_EQ(rig.list.SelectedKey(), 3) << "the accepted selection stays";
        rig.list.SetFilter(QStringLiteral("warm"));
        ASSERT_EQ(rig.list.Model().rowCount(), 1) << kind;
        // The key is SIMM 0 shifted by 16 bits plus index 2, which equals 2. The new category
        // "New" is split off the renamed text.
        EXPECT_EQ(rig.list.Model().KeyAt(0), 2);
        EXPECT_EQ(rig.Names(), (std::vector<QString>{"Warm Pad"}));
        EXPECT_EQ(rig.list.Model().data(rig.list.Model().index(0, 1), Qt::DisplayRole).toString(), "New");
    }
}

// ---- value menus ---------------------------------------------------------------------------

struct MenuRig {
    NamingOwner owner;
    FakeSurface surface;
    // The record has id 77 and is named FX_TYPE. Edits expected from the menu are checked as
    // Edit(77, new value, previous value).
    ParamRecord record{QStringLiteral("FX_TYPE"), 77, 0};
    NameMap names;
    MenuLogic menu{&owner};
    MenuRig(int minimum, int maximum, int value)
    {
        record.minimum = minimum;
        record.maximum = maximum;
        record.value = value;
        // The '&' marks a mnemonic in the caption. The Text and PlainCaption expectations below
        // show how it is kept or stripped.
        surface.caption = QStringLiteral("&Type");
        menu.SetSurface(&surface);
        // Binds with no trigger set and 0 for the middle argument; the tests pass these same
        // arguments for every control they bind.
        menu.BindParameter(nullptr, 0, &record);
    }
};

TEST(ValueMenuTest, ColumnsOfSixteenAndTheChecks)
{
    MenuRig rig(0, 127, 5);
    for (int v = 0; v < 40; ++v)
        rig.names[v] = QStringLiteral("n%1").arg(v);
    // A name at 200 lies outside the 0..127 range and is left out. The menu is therefore 40 named
    // values plus "Other...", giving 41 items.
    rig.names[200] = QStringLiteral("out of range");
    rig.menu.Setup(true, 0, &rig.names, 0);
    std::vector<ValueMenuItem> items = rig.menu.BuildMenu();
    ASSERT_EQ(items.size(), 41u);
    std::vector<size_t> breaks;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].newColumn)
            breaks.push_back(i);
    // Columns start at items 16 and 32, so the menu has three columns: 16 values, 16 values, and 8
    // values followed by "Other...".
    EXPECT_EQ(breaks, (std::vector<size_t>{16, 32})) << "16, 16 and 8 plus Other...";
    EXPECT_TRUE(items[5].checked);
    EXPECT_EQ(items.back(), (ValueMenuItem{MenuLogic::OtherValue, QStringLiteral("Other..."), false, false}));
    // A value without a name checks "Other...".
    rig.record.value = 90;
    items = rig.menu.BuildMenu();
    EXPECT_TRUE(items.back().checked);
    EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const ValueMenuItem& i) { return i.checked; }), 1);
}

TEST(ValueMenuTest, OtherRangeAndTheSliderStart)
{
    struct Case {
        int firstName, lastName, value, low, high;
    };
    // The expected range is the part of 0..127 on the side the names leave free: names 0..10 give
    // 11..127, and names 100..127 give 0..99. The value's position, inside or outside the names,
    // leaves the range unchanged in these cases.
    const Case cases[] = {{0, 10, 3, 11, 127}, {100, 127, 120, 0, 99}, {0, 10, 50, 11, 127}, {100, 127, 5, 0, 99}};
    for (const Case& c : cases) {
        MenuRig rig(0, 127, c.value);
        for (int v = c.firstName; v <= c.lastName; ++v)
            rig.names[v] = QStringLiteral("n");
        rig.menu.Setup(true, 0, &rig.names, 0);
        int low = 0, high = 0;
        rig.menu.OtherRange(&low, &high);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
    }
}

TEST(ValueMenuTest, ChoicesCaptionAndTrackerEdits)
{
    MenuRig rig(0, 127, 1);
    rig.names = {{0, QStringLiteral("Off")}, {1, QStringLiteral("R&B")}};
    rig.menu.Setup(true, 0, &rig.names, 0);
    // Only the value name's '&' is doubled, so "R&B" is not read as a mnemonic. The caption keeps
    // "&Type" as its mnemonic, and PlainCaption drops it.
    EXPECT_EQ(rig.menu.Text(), "&Type: R&&B");
    EXPECT_EQ(rig.menu.PlainCaption(), "Type");
    rig.menu.Choose(1);
    EXPECT_TRUE(rig.owner.Take().empty()) << "the value already set sends nothing";
    rig.menu.Choose(0);
    // Choosing the value already set sends nothing. Choosing 0 sends one edit carrying 0 as the
    // new value and 1 as the previous one.
    EXPECT_EQ(rig.owner.Take(), (std::vector<OwnerCall>{Edit(77, 0, 1)}));

    // The slider popup's edits land on the parameter, its markers named after it.
    ParamRecord tracker(QStringLiteral("EDIT_TRACKER"), EDIT_TRACKER, 40);
    rig.record.name = QStringLiteral("FX_TYPE");
    // Undo markers from the slider popup are forwarded as markers labelled with the bound record's
    // name. The tracker's value 40 becomes an edit of record 77, whose previous value is the 0
    // chosen just before.
    EXPECT_TRUE(rig.menu.OnTrackerEdit(rig.owner.GetParameter(START_UNDO)));
    EXPECT_TRUE(rig.menu.OnTrackerEdit(&tracker));
    EXPECT_TRUE(rig.menu.OnTrackerEdit(rig.owner.GetParameter(END_UNDO)));
    EXPECT_EQ(rig.owner.Take(), (std::vector<OwnerCall>{Marker(START_UNDO, "FX_TYPE"), Edit(77, 40, 0),
                                                        Marker(END_UNDO, "FX_TYPE")}));
}

// A choice or a slider value the owner refuses leaves the parameter (value
// and previous value) and the caption as they were; accepted, both follow.
TEST(ValueMenuTest, ARefusedChoiceOrSliderValueLeavesTheParameterAsItWas)
{
    MenuRig rig(0, 127, 1);
    rig.record.previousValue = 7;
    rig.names = {{0, QStringLiteral("Off")}, {1, QStringLiteral("On")}};
    rig.menu.Setup(true, 0, &rig.names, 0);
    rig.owner.accept = false;
    ParamRecord tracker(QStringLiteral("EDIT_TRACKER"), EDIT_TRACKER, 40);
    // Both passes start from the same record, so the second pass also shows that the first refusal
    // left the value, the previous value and the caption untouched. The refused edit is still sent
    // to the owner once.
    for (bool slider : {false, true}) {
        SCOPED_TRACE(slider);
        if (slider)
            EXPECT_FALSE(rig.menu.OnTrackerEdit(&tracker));
        else
            rig.menu.Choose(0);
        EXPECT_EQ(rig.owner.Take(), (std::vector<OwnerCall>{Edit(77, slider ? 40 : 0, 1)}));
        EXPECT_EQ(rig.record.value, 1);
        EXPECT_EQ(rig.record.previousValue, 7);
        EXPECT_EQ(rig.menu.Text(), "&Type: On");
    }
    rig.owner.accept = true;
    // Once accepted, the old value 1 becomes the previous value. The slider edit that follows is
    // then taken as well.
    rig.menu.Choose(0);
    EXPECT_EQ(rig.record.value, 0);
    EXPECT_EQ(rig.record.previousValue, 1);
    EXPECT_TRUE(rig.menu.OnTrackerEdit(&tracker));
    EXPECT_EQ(rig.record.value, 40);
}

TEST(ValueMenuTest, AllLayersIsNotOfferedWhileAllLayerEditingIsOff)
{
    // The range -1..3 with value -1 starts the layer select on "All".
    MenuRig rig(-1, 3, -1);
    rig.record.id = LAYER_SELECT;
    rig.owner.records[EDIT_ALL_LAYERS] = ParamRecord(QStringLiteral("EDIT_ALL_LAYERS"), EDIT_ALL_LAYERS, 0);
    rig.names = {{-1, QStringLiteral("All")}, {0, QStringLiteral("L1")}, {1, QStringLiteral("L2")}};
    // With EDIT_ALL_LAYERS at 0, setup moves the value from -1 to layer 0 and sends that edit. The
    // menu then lists only L1 and L2, with neither "All" nor "Other...".
    rig.menu.Setup(false, 0, &rig.names, 0);
    EXPECT_EQ(rig.owner.Take(), (std::vector<OwnerCall>{Edit(LAYER_SELECT, 0, -1)}));
    EXPECT_EQ(rig.menu.Text(), "&Type: L1");
    const std::vector<ValueMenuItem> items = rig.menu.BuildMenu();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].value, 0);
}

// ---- slider popup --------------------------------------------------------------------------

class TrackerClient : public PopupTrackerListener {
public:
    // Records the id of every record passed and accepts all of them, so a test can read back the
    // exact marker and edit order.
    bool OnTrackerEdit(ParamRecord* r) override
    {
        ids.push_back(r->id);
        return true;
    }
    std::vector<int> ids;
};

// ---- the drop-down's layout and keys -----------------------------------------------------------

/// The 40 named values and "Other..." of the columns test, laid out in items of 100 x 20.
ValueMenuPopupLogic FortyAndOther()
{
    // The same 40 names 0..39 and value 5 as the columns test, so the 41st item, index 40, is
    // "Other...".
    MenuRig rig(0, 127, 5);
    for (int v = 0; v < 40; ++v)
        rig.names[v] = QStringLiteral("n%1").arg(v);
    rig.menu.Setup(true, 0, &rig.names, 0);
    return ValueMenuPopupLogic(rig.menu.BuildMenu(), QSize(100, 20));
}

TEST(ValueMenuPopupTest, ColumnsOfSixteenSideBySide)
{
    const ValueMenuPopupLogic menu = FortyAndOther();
    // Three columns of 16, 16 and 9 items. The height is set by the longest column: 16 × 20 plus a
    // border on each side.
    ASSERT_EQ(menu.ColumnCount(), 3);
    EXPECT_EQ(menu.ColumnLength(0), 16);
    EXPECT_EQ(menu.ColumnLength(1), 16);
    EXPECT_EQ(menu.ColumnLength(2), 9) << "8 values and Other...";
    const int b = ValueMenuPopupLogic::Border, g = ValueMenuPopupLogic::ColumnGap;
    struct Case {
        int index;
        QRect rect;
    };
    // Column c starts at x = b + c × (100 + g) and row r at y = b + r × 20. Index 40 is row 8 of
    // column 2.
    const Case cases[] = {
        {0, {b, b, 100, 20}},           {15, {b, b + 15 * 20, 100, 20}},
        {16, {b + 100 + g, b, 100, 20}}, {40, {b + 2 * (100 + g), b + 8 * 20, 100, 20}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(menu.ItemRect(c.index), c.rect) << c.index;
        EXPECT_EQ(menu.ItemAt(c.rect.center()), c.index) << c.index;
    }
    EXPECT_EQ(menu.Size(), QSize(2 * b + 3 * 100 + 2 * g, 2 * b + 16 * 20));
    // One pixel past the first column's right edge lies in the gap, which maps to no item.
    EXPECT_EQ(menu.ItemAt(QPoint(b + 100 + 1, b + 1)), -1) << "the gap between columns holds no item";
    EXPECT_LT(menu.ColumnLineX(1), menu.ItemRect(16).left());
    EXPECT_GT(menu.ColumnLineX(1), menu.ItemRect(0).right());
    // A short menu is one column.
    const ValueMenuPopupLogic few({{0, "a"}, {1, "b"}}, QSize(50, 10));
    EXPECT_EQ(few.ColumnCount(), 1);
    EXPECT_EQ(few.Size(), QSize(2 * b + 50, 2 * b + 20));
}

TEST(ValueMenuPopupTest, ArrowsMoveThroughTheOrderAndAcrossTheColumns)
{
    using Move = ValueMenuPopupLogic::Move;
    struct Case {
        int from;
        Move move;
        int to;
    };
    // Down and Up step through the flat order and wrap between 0 and 40. Right and Left keep the
    // row and change column, wrapping around. When the target column is too short, as for 31 (row
    // 15) moving right, the move lands on the last item, 40. From no current item (-1), Down,
    // Right and Home reach 0, while Up and End reach 40.
    const Case cases[] = {
        {-1, Move::Down, 0},  {-1, Move::Up, 40},   {-1, Move::Right, 0}, {-1, Move::End, 40},
        {0, Move::Down, 1},   {15, Move::Down, 16}, {40, Move::Down, 0},  {0, Move::Up, 40},
        {16, Move::Up, 15},   {5, Move::Right, 21}, {21, Move::Right, 37}, {37, Move::Right, 5},
        {31, Move::Right, 40}, {0, Move::Left, 32}, {20, Move::Left, 4},  {40, Move::Left, 24},
        {20, Move::Home, 0},  {20, Move::End, 40},
    };
    for (const Case& c : cases) {
        ValueMenuPopupLogic menu = FortyAndOther();
        menu.SetCurrent(c.from);
        menu.Navigate(c.move);
        EXPECT_EQ(menu.Current(), c.to) << "from " << c.from << " move " << int(c.move);
    }
}

TEST(ValueMenuPopupTest, FirstLettersCycleThroughTheirItems)
{
    ValueMenuPopupLogic menu({{0, "Sine"}, {1, "Square"}, {2, "saw"}, {3, "Triangle"}, {-32767, "Other..."}},
                             QSize(80, 18));
    struct Step {
        QChar letter;
        bool found;
        int current;
    };
    // Letters match case-insensitively, and each repeat moves to the next match after the current
    // item, wrapping: s gives Sine, then Square, then saw, then Sine again. A letter with no match
    // returns false and keeps the current item. "Other..." can be reached by its letter like any
    // other item.
    const Step steps[] = {{'s', true, 0}, {'S', true, 1}, {'s', true, 2}, {'s', true, 0},
                          {'t', true, 3}, {'x', false, 3}, {'o', true, 4}, {'1', false, 4}};
    for (const Step& s : steps) {
        EXPECT_EQ(menu.JumpToLetter(s.letter), s.found) << QString(s.letter).toStdString();
        EXPECT_EQ(menu.Current(), s.current) << QString(s.letter).toStdString();
    }
}

TEST(CurveIconsTest, EachNamedCurveIsDrawnFromItsName)
{
    using curveicons::CurveOfName;
    // Glide: slow curves leave the old pitch late, fast ones reach the new pitch early.
    const char* const glide[] = {"Slowest", "Very Slow", "Slower", "Slow", "Linear", "Fast", "Faster", "Very Fast", "Fastest"};
    // Each glide curve must run from 0 to 1 and rise strictly higher at 0.5 than the one before it
    // in the list, from Slowest to Fastest.
    double previous = -1;
    for (const char* name : glide) {
        const auto curve = CurveOfName(curveicons::GlideCurveStrip, QString::fromLatin1(name));
        ASSERT_TRUE(curve) << name;
        EXPECT_NEAR((*curve)(0), 0, 1e-9) << name;
        EXPECT_NEAR((*curve)(1), 1, 1e-9) << name;
        EXPECT_GT((*curve)(0.5), previous) << name;
        previous = (*curve)(0.5);
    }
    EXPECT_NEAR((*CurveOfName(curveicons::GlideCurveStrip, QStringLiteral("Linear")))(0.5), 0.5, 1e-9);
    // Velocity: all fourteen names give curves, no two alike.
    const char* const velocity[] = {"Linear", "Compress", "Exp-Lo, Comp-Hi", "Exp. Range 1", "Exp. Range 2", "Shft Up",
                                    "Shft Up & Comp 1", "Shft Up & Comp 2", "Shft Up & Comp 3", "Extreme Comp 1",
                                    "Extreme Comp 2", "Extreme Comp 3", "Extreme Comp 4", "Extreme Exp"};
    std::set<std::pair<long, long>> shapes;
    for (const char* name : velocity) {
        const auto curve = CurveOfName(curveicons::VelocityCurveStrip, QString::fromLatin1(name));
        ASSERT_TRUE(curve) << name;
        // Sampling each velocity curve at 0.2 and 0.7, rounded to thousandths, must give fourteen
        // distinct pairs, so no two names draw the same shape.
        shapes.insert({std::lround((*curve)(0.2) * 1000), std::lround((*curve)(0.7) * 1000)});
    }
    EXPECT_EQ(shapes.size(), std::size(velocity));
    // "Shft Up" starts at 0.25. "Compress" sits above the diagonal at 0.3 and "Exp. Range 1" sits
    // below it.
    EXPECT_NEAR((*CurveOfName(curveicons::VelocityCurveStrip, QStringLiteral("Shft Up")))(0), 0.25, 1e-9);
    EXPECT_GT((*CurveOfName(curveicons::VelocityCurveStrip, QStringLiteral("Compress")))(0.3), 0.3);
    EXPECT_LT((*CurveOfName(curveicons::VelocityCurveStrip, QStringLiteral("Exp. Range 1")))(0.3), 0.3);
    // Nothing for an unknown name or a strip this program does not draw.
    EXPECT_FALSE(CurveOfName(curveicons::GlideCurveStrip, QStringLiteral("Wobbly")));
    EXPECT_FALSE(CurveOfName(150, QStringLiteral("Linear")));
}

TEST(PopupTrackerTest, UndoGroupFromTheFirstEditToEnterOrEsc)
{
    NamingOwner chain;
    ParamRecord r(QStringLiteral("EDIT_TRACKER"), EDIT_TRACKER, 5);
    {
        TrackerClient client;
        PopupTrackerLogic logic(&chain, &client);
        // Cancel before any edit sends nothing, so no END_UNDO arrives without a matching
        // START_UNDO.
        logic.Cancel();
        EXPECT_TRUE(client.ids.empty()) << "Esc before any edit sends no END_UNDO";
    }
    {
        TrackerClient client;
        PopupTrackerLogic logic(&chain, &client);
        // Only the first edit opens the group with START_UNDO. The first Ok closes it and stores 9
        // in the record. The second Ok sends nothing.
        logic.Edit(&r);
        logic.Edit(&r);
        logic.Ok(&r, 9);
        logic.Ok(&r, 9);
        EXPECT_EQ(client.ids, (std::vector<int>{START_UNDO, EDIT_TRACKER, EDIT_TRACKER, END_UNDO}));
        EXPECT_EQ(r.value, 9);
        // A later edit opens a new group, and Cancel closes it: three more ids, seven in total,
        // ending in END_UNDO.
        logic.Edit(&r);
        logic.Cancel();
        EXPECT_EQ(client.ids.size(), 7u);
        EXPECT_EQ(client.ids.back(), END_UNDO);
    }
}

// ---- envelope graph ------------------------------------------------------------------------

struct EnvRig {
    NamingOwner owner;
    FakeSurface surface;
    // Records 500..505 are the times of points 0..5, with range 0..127 and value 20. Records
    // 506..511 are their levels, with range -64..100 and value 50. Point k therefore edits ids 500
    // + k and 506 + k.
    std::array<ParamRecord, 12> records;
    EnvGraphLogic graph{&owner};
    EnvRig()
    {
        surface.size = QSize(300, 140);
        for (int i = 0; i < 12; ++i) {
            records[size_t(i)] = ParamRecord(QStringLiteral("P%1").arg(i), 500 + i, i < 6 ? 20 : 50);
            records[size_t(i)].minimum = i < 6 ? 0 : -64;
            records[size_t(i)].maximum = i < 6 ? 127 : 100;
        }
        graph.SetSurface(&surface);
        for (ParamRecord& r : records)
            graph.BindParameter(nullptr, 0, &r);
        graph.Setup(0);
    }
    // Returns the records' current values in binding order, the input that PointPosition and
    // ShownValues are compared against.
    std::array<int, 12> Values() const
    {
        std::array<int, 12> v{};
        for (int i = 0; i < 12; ++i)
            v[size_t(i)] = records[size_t(i)].value;
        return v;
    }
};

TEST(EnvGraphTest, PixelsAndValuesRoundTripAtEachZoom)
{
    for (int zoom : {1, 2}) {
        EnvRig rig;
        if (zoom == 2)
            rig.graph.KeyPress(EnvGraphLogic::KeyPlus, false, false, false);
        ASSERT_EQ(rig.graph.Zoom(), zoom);
        for (int point : {0, 3, 5}) {
            const QPoint p = rig.graph.PointPosition(rig.Values(), point);
            // A point may sit up to 4 pixels outside the graph rectangle.
            ASSERT_TRUE(rig.graph.GraphRect().adjusted(-4, -4, 4, 4).contains(p));
            rig.graph.MousePress(p.x(), p.y());
            ASSERT_TRUE(rig.graph.IsDragging());
            // Half the zoom: one pixel spans more time.
            const auto [time, level] = rig.graph.PositionAt(p.x(), p.y());
            // Converting the pressed pixel back must come within 2 of time 20 at zoom 1 and within
            // 1 at zoom 2, and within 2 of level 50.
            EXPECT_NEAR(time, 20, zoom == 1 ? 2 : 1) << "zoom " << zoom << " point " << point;
            EXPECT_NEAR(level, 50, 2);
            // KeyRelease with its first argument true abandons the drag, as the escape test shows,
            // so each point is pressed without a drag left over from the previous one.
            rig.graph.KeyRelease(true, false);
        }
    }
    EnvRig rig;
    // The zoom stays at 1, its lowest step here, when the minus box is clicked.
    rig.graph.MouseRelease(rig.graph.MinusBox().center().x(), rig.graph.MinusBox().center().y());
    EXPECT_EQ(rig.graph.Zoom(), 1) << "the minus box is inert at zoom 1";
}

TEST(EnvGraphTest, ALaterPointWinsAndADragIsOneUndoGroupOfTenEdits)
{
    EnvRig rig;
    rig.records[1].value = 0; // points 0 and 1 coincide
    rig.records[7].value = 50;
    const QPoint p = rig.graph.PointPosition(rig.Values(), 0);
    rig.graph.MousePress(p.x(), p.y());
    ASSERT_TRUE(rig.graph.IsDragging());
    // With point 1's time at 0 it is drawn on top of point 0, and the press takes the later point.
    EXPECT_EQ(rig.graph.DragPoint(), 1);
    rig.graph.MouseMove(p.x() + 20, p.y() - 10);
    EXPECT_TRUE(rig.owner.calls.empty()) << "nothing is sent while dragging";
    rig.graph.MouseRelease(p.x() + 20, p.y() - 10);
    const std::vector<OwnerCall> calls = rig.owner.Take();
    // The drag is sent as one group: a start marker, five time/level pairs for the dragged point
    // (ids 501 and 507 alternating), and an end marker.
    ASSERT_EQ(calls.size(), 12u);
    EXPECT_EQ(calls.front(), Marker(START_UNDO, "Envelope Change"));
    EXPECT_EQ(calls.back(), Marker(END_UNDO, "Envelope Change"));
    for (size_t i = 1; i < 11; ++i)
        EXPECT_EQ(calls[i].id, i % 2 ? 501 : 507) << i;
    EXPECT_GT(rig.records[1].value, 0);
    EXPECT_GT(rig.records[7].value, 50);
}

TEST(EnvGraphTest, EscapeDiscardsADrag)
{
    EnvRig rig;
    const QPoint p = rig.graph.PointPosition(rig.Values(), 2);
    rig.graph.MousePress(p.x(), p.y());
    rig.graph.MouseMove(p.x() + 30, p.y());
    // During a drag the graph shows its own values, not the records'. Abandoning the drag restores
    // the record values, and the later mouse release sends nothing.
    EXPECT_NE(rig.graph.ShownValues(), rig.Values());
    rig.graph.KeyRelease(true, false);
    EXPECT_FALSE(rig.graph.IsDragging());
    EXPECT_EQ(rig.graph.ShownValues(), rig.Values());
    rig.graph.MouseRelease(p.x() + 30, p.y());
    EXPECT_TRUE(rig.owner.calls.empty());
}

TEST(EnvGraphTest, KeysNudgeTheSelectedPointWithinItsRange)
{
    struct Case {
        const char* name;
        EnvGraphLogic::Key key;
        bool shift, ctrl;
        int time, level; // the selected point's values before
        std::vector<OwnerCall> sent;
        int selected;
    };
    // Arrow keys move by 1 and by 10 with Shift. Page keys move the level by 10, clamped to its
    // range, so 95 stops at 100. Home and End jump the time to 0 and 127. No edit is sent when the
    // value would not change. Ctrl with an arrow changes the selected point instead of its values,
    // and Ctrl+Left at point 0 stays on point 0.
    const Case cases[] = {
        {"left", EnvGraphLogic::KeyLeft, false, false, 20, 50, {Edit(500, 19, 20)}, 0},
        {"shift right", EnvGraphLogic::KeyRight, true, false, 20, 50, {Edit(500, 30, 20)}, 0},
        {"up", EnvGraphLogic::KeyUp, false, false, 20, 50, {Edit(506, 51, 50)}, 0},
        {"shift down", EnvGraphLogic::KeyDown, true, false, 20, 50, {Edit(506, 40, 50)}, 0},
        {"page up near the top", EnvGraphLogic::KeyPageUp, false, false, 20, 95, {Edit(506, 100, 95)}, 0},
        {"page down", EnvGraphLogic::KeyPageDown, false, false, 20, 50, {Edit(506, 40, 50)}, 0},
        {"home", EnvGraphLogic::KeyHome, false, false, 20, 50, {Edit(500, 0, 20)}, 0},
        {"home at 0", EnvGraphLogic::KeyHome, false, false, 0, 50, {}, 0},
        {"left at 0", EnvGraphLogic::KeyLeft, false, false, 0, 50, {}, 0},
        {"end", EnvGraphLogic::KeyEnd, false, false, 20, 50, {Edit(500, 127, 20)}, 0},
        {"ctrl right", EnvGraphLogic::KeyRight, false, true, 20, 50, {}, 1},
        {"ctrl down", EnvGraphLogic::KeyDown, false, true, 20, 50, {}, 1},
        {"ctrl left at 0", EnvGraphLogic::KeyLeft, false, true, 20, 50, {}, 0},
    };
    for (const Case& c : cases) {
        EnvRig rig;
        rig.records[0].value = c.time;
        rig.records[6].value = c.level;
        rig.graph.KeyPress(c.key, c.shift, c.ctrl, false);
        EXPECT_EQ(rig.owner.Take(), c.sent) << c.name;
        EXPECT_EQ(rig.graph.SelectedPoint(), c.selected) << c.name;
    }
    EnvRig rig;
    // With the Alt argument set, the key is ignored and nothing is sent.
    rig.graph.KeyPress(EnvGraphLogic::KeyLeft, false, false, true);
    EXPECT_TRUE(rig.owner.calls.empty()) << "Alt drops the key";
}

TEST(EnvGraphTest, TheLabelSharesTheCaptionRowOnlyWhenItFitsThere)
{
    // The fake surface measures 6 pixels a character: the widest label, "Atk 1 (127,-64)", is 90.
    struct Case {
        const char* caption;
        int width;
        bool captionRow;
    } cases[] = {
        {"Level", 300, true},
        {"&Auxilliary Envelope", 300, true},
        {"Volume Envelope With A Long Name", 300, false},
        {"Level", 120, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EnvRig rig;
        rig.surface.caption = QString::fromLatin1(c.caption);
        rig.surface.size = QSize(c.width, 140);
        rig.graph.LayOut();
        const QRect label = rig.graph.LabelRect();
        const QRect caption = rig.graph.CaptionTextRect();
        EXPECT_EQ(caption.width(), rig.graph.CaptionText().size() * 6);
        EXPECT_EQ(label.top() == rig.graph.CaptionRect().top(), c.captionRow);
        EXPECT_GE(label.width(), 90);
        // Wherever the label goes, it must stay inside the surface and overlap neither the caption
        // text, the graph, nor the zoom boxes.
        EXPECT_TRUE(QRect(QPoint(0, 0), rig.surface.size).contains(label));
        EXPECT_FALSE(label.intersects(caption));
        EXPECT_FALSE(label.intersects(rig.graph.GraphRect()));
        EXPECT_FALSE(label.intersects(rig.graph.MinusBox()) || label.intersects(rig.graph.PlusBox()));
        if (!c.captionRow) {
            EXPECT_GT(label.top(), rig.graph.CaptionRect().bottom());
        }
    }
}

TEST(EnvGraphTest, AfterADragTheLabelShowsTheValuesSentUntilAKeyActsOnTheSelectedPoint)
{
    EnvRig rig;
    rig.records[0].value = 0; // the selected point reads (0,0)
    rig.records[6].value = 0;
    const QPoint p = rig.graph.PointPosition(rig.Values(), 3);
    rig.graph.MousePress(p.x(), p.y());
    ASSERT_TRUE(rig.graph.IsDragging());
    ASSERT_EQ(rig.graph.DragPoint(), 3);
    rig.graph.MouseMove(p.x() + 15, p.y() - 12);
    rig.graph.MouseRelease(p.x() + 15, p.y() - 12);
    std::vector<OwnerCall> calls = rig.owner.Take();
    ASSERT_EQ(calls.size(), 12u);
    // Calls 9 and 10 are the last time/level pair before the end marker at index 11.
    const int time = calls[9].value, level = calls[10].value; // the last time and level sent
    ASSERT_NE(std::pair(time, level), std::pair(20, 50));
    // After a drag, the label names the dragged point (point 3 reads "Dcy 2") with the values
    // sent, while the selection stays on point 0.
    EXPECT_EQ(rig.graph.PointLabel(), QStringLiteral("Dcy 2 (%1,%2)").arg(time).arg(level));
    EXPECT_EQ(rig.graph.SelectedPoint(), 0) << "a drag leaves the selection alone";

    rig.graph.KeyPress(EnvGraphLogic::KeyPlus, false, false, false);
    EXPECT_EQ(rig.graph.PointLabel(), QStringLiteral("Dcy 2 (%1,%2)").arg(time).arg(level)) << "zooming keeps it";

    // A key acting on the selected point sends its level edit from 0 to 1, and the label switches
    // back to that point: "Atk 1 (0,1)".
    rig.graph.KeyPress(EnvGraphLogic::KeyUp, false, false, false);
    EXPECT_EQ(rig.owner.Take(), (std::vector<OwnerCall>{Edit(506, 1, 0)}));
    EXPECT_EQ(rig.graph.PointLabel(), QStringLiteral("Atk 1 (0,1)"));
}

// ---- name edit -----------------------------------------------------------------------------

class ShownName : public NameEditLogic {
public:
    using NameEditLogic::NameEditLogic;
    // Keeps the last ShowText call: the text and the selection range shown.
    QString text;
    int selStart = -1, selEnd = -1;

protected:
    void ShowText(const QString& t, int s, int e) override
    {
        text = t;
        selStart = s;
        selEnd = e;
    }
};

struct NameRig : SettingsFixture {
    NamingOwner owner;
    std::array<ParamRecord, 16> chars;
    ShownName edit{&owner};
    void Bind(const char* name)
    {
        for (int i = 0; i < 16; ++i) {
            // Sixteen character records with ids 700..715, holding the name's character codes and
            // padded with spaces.
            chars[size_t(i)] = ParamRecord(QStringLiteral("C%1").arg(i), 700 + i, i < int(strlen(name)) ? name[i] : ' ');
            edit.BindParameter(nullptr, 0, &chars[size_t(i)]);
        }
    }
};

TEST_F(NameRig, CommitSendsEachChangedCharacterAsOneUndoGroup)
{
    struct Case {
        const char* before;
        const char* typed;
        std::vector<OwnerCall> sent;
    };
    // Only changed characters are sent, bracketed by "Name Change" markers. Typing a shorter name
    // turns the removed characters into spaces: "Pian" sends a space for position 4 (id 704). An
    // unchanged name sends nothing, not even the markers.
    const Case cases[] = {
        {"Grand Piano 1234", "Grand Piano 1x34",
         {Marker(START_UNDO, "Name Change"), Edit(713, 'x', '2'), Marker(END_UNDO, "Name Change")}},
        {"Piano", "Pian", {Marker(START_UNDO, "Name Change"), Edit(704, ' ', 'o'), Marker(END_UNDO, "Name Change")}},
        {"Piano", "Pi", {Marker(START_UNDO, "Name Change"), Edit(702, ' ', 'a'), Edit(703, ' ', 'n'),
                         Edit(704, ' ', 'o'), Marker(END_UNDO, "Name Change")}},
        {"Piano", "Piano", {}},
    };
    for (const Case& c : cases) {
        // Discards calls left by the previous case so that each case compares only its own commit.
        owner.Take();
        NameRig::chars = {};
        // Each case binds a new edit to freshly built records, so no bindings or values from an
        // earlier case carry over.
        ShownName fresh(&owner);
        for (int i = 0; i < 16; ++i) {
            chars[size_t(i)] = ParamRecord(QStringLiteral("C%1").arg(i), 700 + i, i < int(strlen(c.before)) ? c.before[i] : ' ');
            fresh.BindParameter(nullptr, 0, &chars[size_t(i)]);
        }
        fresh.Commit(QString::fromUtf8(c.typed));
        EXPECT_EQ(owner.Take(), c.sent) << c.typed;
    }
}

TEST_F(NameRig, FillTrimsAndEchoesWhileCommittingAreIgnored)
{
    Bind("Bass");
    edit.Activate();
    // Activation shows the current name with the selection starting at 4, the end of "Bass".
    EXPECT_EQ(edit.text, "Bass");
    EXPECT_EQ(edit.selStart, 4);
    owner.answerRequests = false;
    // With requests failing, every character counts as unknown. Each becomes a space, and the
    // trailing spaces are cut, leaving "".
    edit.Fill();
    EXPECT_EQ(edit.text, "") << "unknown characters are spaces, cut at the end";
    GetGlobalConfigurations().SetBool(TestUI, true);
    // With the TestUI setting on, Fill shows the stored characters even though the requests fail.
    edit.Fill();
    EXPECT_EQ(edit.text, "Bass");
    GetGlobalConfigurations().SetBool(TestUI, false);
    owner.answerRequests = true;

    // An owner that echoes each edit back at once, as the module connection does.
    class EchoOwner : public NamingOwner {
    public:
        NameEditLogic* edit = nullptr;
        // Feeds an echo carrying 'Q' back into the edit while it is still inside Commit.
        bool EditParameter(ParamRecord* r) override
        {
            NamingOwner::EditParameter(r);
            ParamRecord echo = *r;
            echo.value = 'Q';
            edit->ParameterChanged(&echo);
            return true;
        }
    } echo;
    ShownName other(&echo);
    echo.edit = &other;
    other.BindParameter(nullptr, 0, &chars[0]);
    other.Commit(QStringLiteral("Z"));
    // The 'Q' echo arrives during the commit and is ignored. The same kind of notification
    // afterwards is applied to the record and shown.
    EXPECT_EQ(chars[0].value, 'Z') << "the echo during the commit changes nothing";
    ParamRecord later = chars[0];
    later.value = 'M';
    other.ParameterChanged(&later);
    EXPECT_EQ(chars[0].value, 'M');
    EXPECT_EQ(other.text, "M");
}

TEST_F(NameRig, EachNotificationAsksEveryCharacterAtMostOnce)
{
    // A module whose name has changed since the records were loaded; the
    // owner counts what it is asked.
    class ModuleOwner : public NamingOwner {
    public:
        std::map<int, int> held;
        std::map<int, int> asked;
        // Counts each request by id and replaces the record's value with the module's held
        // character, keeping the old value as the previous one.
        bool RequestParameterValues(ParamRecord* r) override
        {
            ++asked[r->id];
            r->previousValue = r->value;
            r->value = held[r->id];
            return true;
        }
    } module;
    const QByteArray before = "Grand Piano ";
    const QByteArray fresh = "Upright Bass";
    std::array<ParamRecord, 12> letters;
    ShownName name(&module);
    // Rebuilds the records in place with the old name, so the pointers bound below stay valid, and
    // sets the module to hold the new name.
    auto reset = [&] {
        module.asked.clear();
        for (int i = 0; i < 12; ++i) {
            letters[size_t(i)] = ParamRecord(QStringLiteral("C%1").arg(i), 900 + i, before[i]);
            module.held[900 + i] = fresh[i];
        }
    };
    reset();
    for (ParamRecord& c : letters)
        name.BindParameter(&GetPresetTriggerSet(), 0, &c);

    struct Case {
        const char* what;
        std::function<void()> notify;
        int askedEach; // how often each character was asked
        QString shown;
    };
    ParamRecord reload(QStringLiteral("POPUP_RELOAD_NOTIFIER"), POPUP_RELOAD_NOTIFIER, 1);
    ParamRecord preset(QStringLiteral("PRESET_SELECT"), PRESET_SELECT, 3);
    ParamRecord third(QStringLiteral("C2"), 902, 'x');
    // Activation asks nothing and shows the stored name with its trailing space cut. A reload
    // notice or a preset change asks each of the 12 characters exactly once. A change to one of
    // the edit's own characters asks nothing and replaces only that character.
    const Case cases[] = {
        {"activation", [&] { name.Activate(); }, 0, QStringLiteral("Grand Piano")},
        {"reload", [&] { name.ParameterChanged(&reload); }, 1, QStringLiteral("Upright Bass")},
        {"trigger", [&] { name.ParameterChanged(&preset); }, 1, QStringLiteral("Upright Bass")},
        {"own character", [&] { name.ParameterChanged(&third); }, 0, QStringLiteral("Grxnd Piano")},
    };
    for (const Case& c : cases) {
        reset();
        c.notify();
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(module.asked[900 + i], c.askedEach) << c.what << ": character " << i;
        EXPECT_EQ(name.text, c.shown) << c.what;
    }
    // After the last case, the selection starts at 2, the position of the character that changed.
    EXPECT_EQ(name.selStart, 2) << "the changed character is selected";
}

// ---- object select -------------------------------------------------------------------------

TEST(ObjectSelectTest, CaptionTable)
{
    struct Case {
        const char* caption;
        bool showLocation;
        const char* name;
        const char* text;
    };
    // The text reads "caption: name (location)". The location is left out when showLocation is
    // off, and also for "(NOT INSTLD)" or an empty name. With no caption there is no prefix, and a
    // '&' in the name is doubled. The popup title depends only on the kind.
    const Case cases[] = {
        {"Preset", false, "Pno:Grand", "Preset: Pno:Grand"},
        {"Preset", true, "Pno:Grand", "Preset: Pno:Grand (Rom3)"},
        {"", true, "Pno:Grand", "Pno:Grand (Rom3)"},
        {"", false, "Pno:Grand", "Pno:Grand"},
        {"Preset", true, "(NOT INSTLD)", "Preset: (NOT INSTLD)"},
        {"Preset", true, "", "Preset: "},
        {"Preset", false, "R&B", "Preset: R&&B"},
    };
    for (const Case& c : cases) {
        NamingOwner owner;
        FakeSurface surface;
        surface.caption = QString::fromUtf8(c.caption);
        ParamRecord record(QStringLiteral("PRESET"), 800, 4);
        record.romId = 3;
        owner.names[{3, 4}] = QString::fromUtf8(c.name);
        SelectLogic select(&owner);
        select.SetSurface(&surface);
        select.simmName = [](int simm) { return QStringLiteral("Rom%1").arg(simm); };
        select.BindParameter(nullptr, 0, &record);
        select.Setup(OBJECT_PRESET, false, c.showLocation, QStringLiteral("names"), QString(), 0);
        EXPECT_EQ(select.Text(), c.text) << c.caption << "/" << c.name;
        EXPECT_EQ(select.PopupTitle(), "SelectPreset");
    }
}

TEST(ObjectSelectTest, SelectionsAreSentUnlessTheSameAndARefusalKeepsTheOldObject)
{
    NamingOwner owner;
    FakeSurface surface;
    ParamRecord record(QStringLiteral("PRESET"), 800, 4);
    record.romId = 3;
    SelectLogic select(&owner);
    select.SetSurface(&surface);
    select.BindParameter(nullptr, 0, &record);
    select.Setup(OBJECT_PRESET, false, false, QStringLiteral("names"), QString(), 0);
    // Offering the object already held returns true and sends nothing.
    EXPECT_TRUE(select.OnPopupSelect(OBJECT_PRESET, 3, 4));
    EXPECT_TRUE(owner.Take().empty());
    owner.accept = false;
    // A refused offer still sends the edit, from 4 to 9, but the record keeps both its value and
    // its ROM id. Accepted, both are replaced.
    EXPECT_FALSE(select.OnPopupSelect(OBJECT_PRESET, 0, 9));
    EXPECT_EQ(owner.Take(), (std::vector<OwnerCall>{Edit(800, 9, 4)}));
    EXPECT_EQ(record.value, 4);
    EXPECT_EQ(record.romId, 3);
    owner.accept = true;
    EXPECT_TRUE(select.OnPopupSelect(OBJECT_PRESET, 0, 9));
    EXPECT_EQ(record.value, 9);
    EXPECT_EQ(record.romId, 0);
    // No popup registered under the name: opening only flips the state.
    select.Toggle();
    EXPECT_TRUE(select.IsOpen());
    EXPECT_TRUE(select.OnPopupClosing());
    EXPECT_FALSE(select.IsOpen());
}

// ---- keyboard configuration ----------------------------------------------------------------

TEST(ConfigureKeyboardTest, RepeatedChordNotesAndTheChordButtons)
{
    struct Case {
        std::array<int, 4> in, out;
    };
    // A nonzero note repeated later in the chord is cleared to 0, and zeros stay as they are. In
    // {7,0,7,7}, both later 7s are cleared.
    const Case cases[] = {{{4, 4, 7, 4}, {4, 0, 7, 0}}, {{0, 0, 0, 0}, {0, 0, 0, 0}}, {{7, 0, 7, 7}, {7, 0, 0, 0}},
                          {{0, 5, 5, 0}, {0, 5, 0, 0}}};
    for (const Case& c : cases) {
        std::array<int, 4> notes = c.in;
        ConfigureKeyboardDlg::RemoveRepeatedNotes(notes.data());
        EXPECT_EQ(notes, c.out);
    }
    // Chord returns a fixed four-entry array for each button index; the literals pin three of
    // them.
    EXPECT_EQ(ConfigureKeyboardDlg::Chord(3), (std::array<int, 4>{7, 16, 23, 26}));
    EXPECT_EQ(ConfigureKeyboardDlg::Chord(0), (std::array<int, 4>{7, 12, 16, 0}));
    EXPECT_EQ(ConfigureKeyboardDlg::Chord(4), (std::array<int, 4>{10, 16, 26, 28}));
}

} // namespace
