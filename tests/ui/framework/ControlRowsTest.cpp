// Control rows: what a row binds on its control (records, trigger set, value
// format), that it is set up after binding and entered in its window after
// that, and that an item without a control is left alone.
#include "RoutingDoubles.h"

#include "ui/framework/ControlRows.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <deque>
#include <vector>

using namespace routingtest;

namespace {

class RowControl : public QWidget, public ControlBase {
public:
    RowControl() : ControlBase(nullptr) { SetControlWindow(this); }
};

// A window whose records are the ids 1 to 2000, each named after its id.
class RowOwner : public TableListener {
public:
    RowOwner()
    {
        for (int id = 1; id <= 2000; ++id) {
            m_records.emplace_back(QString::number(id), id, 0);
            AddParameter(&m_records.back());
        }
    }

private:
    std::deque<ParamRecord> m_records;
};

// What the set-up saw of its control.
struct SetUpSeen {
    int calls = 0;
    RowKind kind = RowKind::Tracker;
    unsigned boundThen = 0;
    bool enteredThen = false;
};
SetUpSeen seen;
RowOwner* setUpOwner = nullptr;

void RecordSetUp(QWidget& widget, ControlBase& control, const ControlRow& row)
{
    ++seen.calls;
    seen.kind = row.kind;
    seen.boundThen = control.ParameterCount();
    seen.enteredThen = setUpOwner && setUpOwner->FindControl(&widget) != nullptr;
}

std::vector<int> BoundIds(const ControlBase& control)
{
    std::vector<int> ids;
    for (unsigned i = 0; i < control.ParameterCount(); ++i)
        ids.push_back(control.ParameterAt(i)->id);
    return ids;
}

const TriggerSet kTableTriggers = {1};
const TriggerSet kRowTriggers = {2};
const TriggerSet& RowTriggers()
{
    return kRowTriggers;
}

} // namespace

TEST(ControlRows, EachKindBindsItsRecordsInOrderThenIsSetUpThenEntered)
{
    struct Case {
        const char* what;
        ControlRow row;
        std::vector<int> ids;
    };
    const Case cases[] = {
        {"a slider: its parameter", {.item = 1, .kind = RowKind::Tracker, .parameter = 500}, {500}},
        {"a popup switch with a parameter",
         {.item = 1, .kind = RowKind::PopupSwitch, .parameter = 7, .popup = "P"},
         {7}},
        {"a popup switch without one", {.item = 1, .kind = RowKind::PopupSwitch, .popup = "P"}, {}},
        {"a spin box bound to nothing", {.item = 1, .kind = RowKind::Spin, .tooltip = 5}, {}},
        {"a name box: one record a character", {.item = 1, .kind = RowKind::Name, .parameter = 300, .length = 4},
         {300, 301, 302, 303}},
        // The module numbers an envelope rate, level by stage (attack 1,
        // decay 1, release 1, attack 2, ...); the graph takes the rates, then
        // the levels, as attack 1 and 2, decay 1 and 2, release 1 and 2.
        {"an envelope: rates, then levels",
         {.item = 1, .kind = RowKind::Envelope, .parameter = 1794},
         {1794, 1800, 1796, 1802, 1798, 1804, 1795, 1801, 1797, 1803, 1799, 1805}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RowOwner owner;
        RowControl control;
        seen = {};
        setUpOwner = &owner;
        EXPECT_EQ(BindRowControl(owner, &control, c.row, &kTableTriggers, RecordSetUp), &control);
        setUpOwner = nullptr;
        EXPECT_EQ(control.GetOwner(), &owner);
        EXPECT_EQ(BoundIds(control), c.ids);
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.kind, c.row.kind);
        EXPECT_EQ(seen.boundThen, c.ids.size());
        EXPECT_FALSE(seen.enteredThen);
        EXPECT_EQ(owner.FindControl(&control), &control);
        // Nothing bound: nothing replaced either.
        EXPECT_EQ(control.GetTriggerSet(), c.ids.empty() ? nullptr : &kTableTriggers);
    }
}

TEST(ControlRows, TheRowsTriggersAndTheTablesFormatWinOverTheTables)
{
    RowOwner owner;
    RowControl own, follows;
    const RowFormat doubled = [](const ControlRow& row) { return row.format * 2; };
    BindRowControl(owner, &own,
                   {.item = 1, .kind = RowKind::Lamp, .parameter = 10, .format = 3, .triggers = &RowTriggers},
                   &kTableTriggers, RecordSetUp, doubled);
    BindRowControl(owner, &follows, {.item = 2, .kind = RowKind::Lamp, .parameter = 11, .format = 3},
                   &kTableTriggers, RecordSetUp);
    EXPECT_EQ(own.GetTriggerSet(), &kRowTriggers);
    EXPECT_EQ(own.GetValueFormat(), 6);
    EXPECT_EQ(follows.GetTriggerSet(), &kTableTriggers);
    EXPECT_EQ(follows.GetValueFormat(), 3);
    EXPECT_EQ(owner.Controls(), (std::vector<ControlBase*>{&own, &follows}));
}

TEST(ControlRows, AnItemThatIsNoControlIsLeftAlone)
{
    RowOwner owner;
    QWidget plain;
    seen = {};
    EXPECT_EQ(BindRowControl(owner, &plain, {.item = 1, .kind = RowKind::Button, .parameter = 4}, nullptr,
                             RecordSetUp),
              nullptr);
    EXPECT_EQ(BindRowControl(owner, nullptr, {.item = 1, .kind = RowKind::Button, .parameter = 4}, nullptr,
                             RecordSetUp),
              nullptr);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_TRUE(owner.Controls().empty());
}
