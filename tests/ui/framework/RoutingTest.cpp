// Controls and the listener chain: binding, the trigger refresh, the look-up
// tables, value text and the parent chain's forwarding and failure texts.
#include "RoutingDoubles.h"

#include "core/RecordingLogger.h"
#include "connection/Proteus.h"
#include "module/ValueFormats.h"
#include "ui/framework/ChainedListener.h"

#include <gtest/gtest.h>

using namespace routingtest;

namespace {

// Ids 100 and 200 are the ids of Bound's first two records and 300 belongs to no bound record, so
// the cases below can trigger with a bound id or an unbound one.
const TriggerSet kTriggers = {100, 200, 300};

// The third record's id 500 is not in kTriggers, which shows that a refresh reaches every bound
// parameter, trigger or not.
struct Bound {
    ParamRecord main{QStringLiteral("MAIN"), 100, 0};
    ParamRecord second{QStringLiteral("SECOND"), 200, 0};
    ParamRecord third{QStringLiteral("THIRD"), 500, 0};
};

} // namespace

// In each case the refresh requests every bound record except the one whose id changed. For
// example, when 200 changes, 200 is skipped and 100 and 500 are requested. A change to the
// control's own main parameter, or to an id outside kTriggers, requests nothing.
TEST(TriggerRefresh, RefreshesTheOtherBoundParametersOnlyForATrigger)
{
    struct Case {
        const char* what;
        int changedId;
        std::vector<int> requested;
    };
    const Case cases[] = {
        {"not a trigger", 999, {}},
        {"the control's own main parameter", 100, {}},
        {"another trigger", 300, {100, 200, 500}},
        {"a bound trigger skips itself", 200, {100, 500}},
        {"reload refreshes every bound parameter", POPUP_RELOAD_NOTIFIER, {100, 200, 500}},
    };
    // Each case builds a fresh owner and control, so the requests and shown lists start empty.
    for (const Case& c : cases) {
        TableListener owner;
        // The owner answers a request from this table, and it is the answered value that the
        // control then shows.
        owner.values = {{100, 1}, {200, 2}, {500, 5}};
        Bound b;
        RecordingControl control(&owner);
        control.BindParameters(&kTriggers, 0, {&b.main, &b.second, &b.third});
        ParamRecord changed(QStringLiteral("X"), c.changedId, 0);
        control.ParameterChanged(&changed);
        EXPECT_EQ(owner.requests, c.requested) << c.what;
        // The concrete control sees the change itself, then each refreshed value.
        std::vector<int> shown = {c.changedId};
        shown.insert(shown.end(), c.requested.begin(), c.requested.end());
        EXPECT_EQ(control.shown, shown) << c.what;
        // However many records are refreshed, one trigger counts as a single display pass; no
        // requests means no pass.
        EXPECT_EQ(control.displays, c.requested.empty() ? 0 : 1) << c.what;
    }
}

// A control with no bound records, or one bound with a null trigger set, ignores even the reload
// notifier, which would otherwise refresh everything.
TEST(TriggerRefresh, UnboundControlOrNoTriggerSetIgnoresEverything)
{
    TableListener owner;
    RecordingControl unbound(&owner);
    ParamRecord reload(QStringLiteral("POPUP_RELOAD_NOTIFIER"), POPUP_RELOAD_NOTIFIER, 1);
    unbound.ParameterChanged(&reload);
    Bound b;
    RecordingControl noTriggers(&owner);
    noTriggers.BindParameters(nullptr, 0, {&b.main, &b.second});
    noTriggers.ParameterChanged(&reload);
    EXPECT_TRUE(owner.requests.empty());
    EXPECT_EQ(unbound.displays + noTriggers.displays, 0);
}

// The record with id 0 is never requested. Id 100 is requested, but it is not in the owner's
// table, so that request fails and is not shown. Id 200 is answered with 2 and shown, and that
// value is written into the bound record.
TEST(TriggerRefresh, FailedRequestIsNotShownAndIdZeroIsSkipped)
{
    TableListener owner;
    owner.values = {{200, 2}};
    ParamRecord main(QStringLiteral("MAIN"), 100, 0), blank(QStringLiteral("B"), 0, 0), second(QStringLiteral("S"), 200, 0);
    RecordingControl control(&owner);
    control.BindParameters(&kTriggers, 0, {&main, &blank, &second});
    ParamRecord changed(QStringLiteral("X"), 300, 0);
    control.ParameterChanged(&changed);
    EXPECT_EQ(owner.requests, (std::vector<int>{100, 200}));
    EXPECT_EQ(control.shown, (std::vector<int>{300, 200}));
    EXPECT_EQ(second.value, 2);
}

// Two bound parameters that trigger each other: showing one refreshes the
// other, whose display would refresh the first again, without end.
TEST(TriggerRefresh, MutuallyTriggeringParametersDoNotRecurse)
{
    // Changing 200 requests 100 and 300. Showing 300, itself a trigger, must not set off a second
    // refresh that asks for 200 again, so there is exactly one display pass.
    TableListener owner;
    owner.values = {{200, 2}, {300, 3}};
    ParamRecord main(QStringLiteral("MAIN"), 100, 0), b(QStringLiteral("B"), 200, 0), c(QStringLiteral("C"), 300, 0);
    RecordingControl control(&owner);
    control.BindParameters(&kTriggers, 0, {&main, &b, &c});
    ParamRecord changed(QStringLiteral("B"), 200, 0);
    control.ParameterChanged(&changed);
    EXPECT_EQ(owner.requests, (std::vector<int>{100, 300}));
    EXPECT_EQ(control.displays, 1);
}

// Each bind replaces the trigger set and value format with its own, so the last one (the other
// set, format 6) wins. Records are appended and null entries skipped, which leaves main, second
// and third at indices 0 to 2.
TEST(Binding, BindingReplacesTriggersAndFormatAndAppendsRecords)
{
    TableListener owner;
    Bound b;
    const TriggerSet other = {7};
    ControlBase control(&owner);
    control.BindParameter(&kTriggers, 3, &b.main);
    control.BindParameter(&other, 5, nullptr);
    control.BindParameters(&other, 6, {&b.second, nullptr, &b.third});
    EXPECT_EQ(control.GetTriggerSet(), &other);
    EXPECT_EQ(control.GetValueFormat(), 6);
    ASSERT_EQ(control.ParameterCount(), 3u);
    EXPECT_EQ(control.ParameterAt(0), &b.main);
    EXPECT_EQ(control.ParameterAt(2), &b.third);

    // The logger is detached before its entries are read, so the out-of-range look-up at index 3
    // is the only call recorded.
    RecordingLogger log;
    SetLogWindow(&log);
    EXPECT_EQ(control.ParameterAt(3), nullptr);
    SetLogWindow(nullptr);
    ASSERT_EQ(log.Calls().size(), 1u);
    EXPECT_EQ(log.Calls()[0].message, QStringLiteral("Invalid parameter reference"));
    EXPECT_EQ(log.Calls()[0].sourceFile, QStringLiteral("Routing"));
    EXPECT_EQ(log.Calls()[0].level, -2);
}

// Id 100 is bound to both first and second, and the look-up returns first, the one added earlier.
// The record with id 0 is never entered. sameWindow shares first's window, so it is left out of
// Controls and FindControl for that window returns first.
TEST(ListenerTables, FirstEntryWinsAndIdZeroIsNotEntered)
{
    TableListener owner;
    Bound b;
    ParamRecord blank(QStringLiteral("B"), 0, 0);
    int w1 = 0, w2 = 0; // stand-ins for two windows
    ControlBase first(&owner), second(&owner), sameWindow(&owner);
    first.SetControlWindow(reinterpret_cast<QWidget*>(&w1));
    first.BindParameters(nullptr, 0, {&blank, &b.main});
    second.SetControlWindow(reinterpret_cast<QWidget*>(&w2));
    second.BindParameters(nullptr, 0, {&b.main, &b.second});
    sameWindow.SetControlWindow(reinterpret_cast<QWidget*>(&w1));
    owner.AddControl(&first);
    owner.AddControl(&second);
    owner.AddControl(&sameWindow);
    EXPECT_EQ(owner.FindParameterControl(100), &first);
    EXPECT_EQ(owner.FindParameterControl(200), &second);
    EXPECT_EQ(owner.FindParameterControl(0), nullptr);
    EXPECT_EQ(owner.FindControl(reinterpret_cast<QWidget*>(&w1)), &first);
    EXPECT_EQ(owner.Controls(), (std::vector<ControlBase*>{&first, &second}));

    // A second record with an existing id does not replace the first. Id 200 was only bound to a
    // control and never added as a parameter, so GetParameter does not find it.
    ParamRecord again(QStringLiteral("MAIN AGAIN"), 100, 0);
    owner.AddParameter(&b.main);
    owner.AddParameter(&again);
    EXPECT_EQ(owner.GetParameter(100), &b.main);
    EXPECT_EQ(owner.GetParameter(200), nullptr);
}

// With no owner, or with an owner whose GetProteus gives no connection, the decibel format is
// ignored and -5 is shown as plain decimal.
TEST(ValueText, DecimalWithoutAModuleElseTheFormatter)
{
    ParamRecord r(QStringLiteral("R"), 100, -5);
    ControlBase orphan(nullptr);
    orphan.SetValueFormat(vf::Decibels);
    EXPECT_EQ(orphan.GetValueText(&r), QStringLiteral("-5"));
    TableListener noModule;
    ControlBase withoutProteus(&noModule);
    withoutProteus.SetValueFormat(vf::Decibels);
    EXPECT_EQ(withoutProteus.GetValueText(&r), QStringLiteral("-5"));

    // Overriding GetProteus gives the control a module connection to reach, and that is what
    // switches it to the formatter.
    struct ModuleListener : TableListener {
        Proteus proteus;
        Proteus* GetProteus() override { return &proteus; }
    } withModule;
    ControlBase formatted(&withModule);
    formatted.SetValueFormat(vf::Decibels);
    EXPECT_EQ(formatted.GetValueText(&r), FormatValue(vf::Decibels, -5));
    // When the value format is a number with no formatter, the text falls back to decimal as well.
    formatted.SetValueFormat(-1234); // no formatter of that number
    EXPECT_EQ(formatted.GetValueText(&r), QStringLiteral("-5"));
}

// The dialog passes requests on through page to root, which answers 7 for id 100. The dialog's own
// record with id 300 hides root's, while page, holding none of its own, finds root's.
TEST(Chain, DialogPassesEverythingButRevertAndPreviewToItsParent)
{
    TableListener root;
    root.values = {{100, 7}};
    ParamRecord rootRecord(QStringLiteral("ROOT"), 300, 0);
    root.AddParameter(&rootRecord);
    ChainedListener page(&root, false);
    ChainedListener dialog(&page, false);
    ParamRecord own(QStringLiteral("OWN"), 300, 0);
    dialog.AddParameter(&own);

    ParamRecord r(QStringLiteral("R"), 100, 0);
    EXPECT_TRUE(dialog.RequestParameterValues(&r));
    EXPECT_EQ(r.value, 7);
    EXPECT_TRUE(dialog.EditParameter(&r));
    EXPECT_EQ(dialog.GetParameter(300), &own);
    EXPECT_EQ(page.GetParameter(300), &rootRecord);
    EXPECT_EQ(dialog.GetObjectName(1, 0, 0), QStringLiteral("name"));
    // Device readiness is read through the chain, so root's false reaches the dialog.
    root.deviceReady = false;
    EXPECT_FALSE(dialog.IsDeviceReady());
    // Revert and preview stop at the dialog, which is why root counts no reverts.
    dialog.RevertLastEdit();
    dialog.PreviewParameterValue(&r, 3);
    EXPECT_EQ(root.reverts, 0);
}

// Without a parent, each operation logs one text and answers false, null or empty. IsDeviceReady
// is the exception and answers true.
TEST(Chain, WithoutParentEachOperationLogsItsTextAndAnswersNothing)
{
    RecordingLogger log;
    SetLogWindow(&log);
    ChainedListener lone(nullptr, false);
    ParamRecord r(QStringLiteral("R"), 100, 0);
    EXPECT_FALSE(lone.RequestParameterValues(&r));
    EXPECT_FALSE(lone.RequestParameterMinMax(&r));
    EXPECT_FALSE(lone.EditParameter(&r));
    EXPECT_EQ(lone.GetObjectName(1, 0, 0), QString());
    EXPECT_EQ(lone.GetParameter(100), nullptr);
    EXPECT_EQ(lone.GetProteus(), nullptr);
    EXPECT_EQ(lone.GetAltPort(), nullptr);
    EXPECT_TRUE(lone.IsDeviceReady());
    lone.AddPopup(QStringLiteral("P"), nullptr);
    EXPECT_EQ(lone.FindPopup(QStringLiteral("P")), nullptr);
    lone.RemovePopup(QStringLiteral("P"));
    // The true flag makes a top-level dialog. Each of its three operations first looks up its own
    // module connection, which logs the no-Proteus text, and then logs a top-level text of its
    // own.
    ChainedListener top(nullptr, true);
    EXPECT_FALSE(top.RequestParameterValues(&r));
    EXPECT_FALSE(top.RequestParameterMinMax(&r));
    EXPECT_FALSE(top.EditParameter(&r));
    SetLogWindow(nullptr);

    // Each pair is the line and message the logger should record, in call order. Note that the
    // top-level texts come in pairs after the no-Proteus text.
    const std::vector<std::pair<int, QString>> expected = {
        {150, "Basic Dialog has no listener and so cannot request parameter values"},
        {167, "Basic Dialog has no listener and so cannot request parameter min/max values"},
        {184, "Basic Dialog has no listener and so cannot edit parameters"},
        {193, "Basic Dialog has no listener and so cannot retrieve object names"},
        {205, "Basic Dialog has no listener and so no access to parameters"},
        {213, "Basic Dialog has no listener and so no access to Proteus"},
        {221, "Basic Dialog has no listener and so no access to the Alt Port"},
        {230, "Basic Dialog has no listener and so is not allowed to add popups"},
        {237, "Basic Dialog has no listener and so has no access to the popup list"},
        {246, "Basic Dialog has no listener and so is not allowed to remove popups"},
        // A top-level dialog asks its own (here missing) module connection.
        {213, "Basic Dialog has no listener and so no access to Proteus"},
        {144, "Top level Basic Dialog has no Proteus and cannot request parameter values"},
        {213, "Basic Dialog has no listener and so no access to Proteus"},
        {161, "Top level Basic Dialog has no Proteus and cannot request parameter min/max values"},
        {213, "Basic Dialog has no listener and so no access to Proteus"},
        {178, "Top level Basic Dialog but has no Proteus and cannot edit parameters"},
    };
    const std::vector<RecordingLogger::Call> calls = log.Calls();
    // The sizes are compared first so that indexing expected by the calls' index stays in range.
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].line, expected[i].first) << i;
        EXPECT_EQ(calls[i].message, expected[i].second) << i;
        EXPECT_EQ(calls[i].sourceFile, QStringLiteral("BasicDialog")) << i;
        EXPECT_EQ(calls[i].level, -2) << i;
    }
}
