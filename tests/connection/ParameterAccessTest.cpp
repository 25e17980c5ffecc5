// The parameter protocol on its own, over a module made here: which messages
// a request or an edit sends, when a range is asked again, what a refused or
// unsent edit leaves alone, and who hears of a change.
#include "connection/ParameterAccess.h"

#include "ChannelStub.h"

#include "midi/MidiTestSupport.h"
#include "midi/PortServices.h"
#include "module/Capabilities.h"
#include "module/ModuleSysEx.h"
#include "module/ParameterIds.h"
#include "module/ProteusData.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <map>
#include <memory>
#include <set>

namespace {

// A module that answers value and range requests from a table, logs every
// message it is sent ("value 259", "range 259", "edit 259=5") and records
// what the listeners hear (it is the one listener).
class FakeModule final : public ChannelStub, public ParameterAccess::Module, public ProteusEvents {
public:
    // Starts with CAP_16_CONTROLLERS, so controller parameters reach it unless a test clears the
    // capabilities. It also puts itself in its own listener list, so every notification the access
    // object sends ends up in heard.
    FakeModule()
    {
        capabilities = CAP_16_CONTROLLERS;
        listeners.Add(this);
    }

    // One table row: a range request is answered with minimum, maximum and defaultValue, and a
    // value request with value.
    struct Entry {
        int minimum = 0;
        int maximum = 0;
        int defaultValue = 0;
        int value = 0;
    };

    ProteusData& Data() override { return data; }
    using ChannelStub::SendSysEx;
    // Edits arrive here and not through Exchange, since they get no reply. The id is read from
    // bytes 7-8 and the value from bytes 9-10 as two 14-bit pairs. Returning editsGoOut lets a
    // test make the send fail after it has been logged.
    bool SendSysEx(const SysExMessage& message) override
    {
        const std::uint8_t* m = message.Data();
        const int id = SysExValue14::Decode(m[7], m[8]);
        sent << QStringLiteral("edit %1=%2").arg(id).arg(SysExValue14::Decode(m[9], m[10]));
        return editsGoOut;
    }
    // Tells a range request from a value request by the command in byte 5. The range form carries
    // the id one byte earlier (bytes 6-7) than the value form (bytes 7-8). The reply holds the id
    // followed by the value, or by minimum, maximum, default and one trailing 0 byte, each number
    // as a two-byte 14-bit pair.
    ReplyResult Exchange(const SysExMessage& request, const ExpectedReply&) override
    {
        const std::uint8_t* m = request.Data();
        const bool range = m[5] == CMD_PARAMETER_MINMAX_REQUEST;
        const int id = range ? SysExValue14::Decode(m[6], m[7]) : SysExValue14::Decode(m[7], m[8]);
        sent << QStringLiteral("%1 %2").arg(range ? u"range" : u"value").arg(id);
        ReplyResult result;
        // An id marked silent or missing from the table times out with no bytes, so the caller
        // sees no answer rather than a wrong one.
        if (silent.count(id) || !table.count(id)) {
            result.outcome = ExchangeOutcome::TimedOut;
            return result;
        }
        const Entry& e = table[id];
        result.outcome = ExchangeOutcome::Reply;
        auto add = [&result](int v) {
            std::uint8_t b[2];
            SysExValue14::Encode(v, b);
            result.bytes.insert(result.bytes.end(), b, b + 2);
        };
        add(id);
        if (range) {
            add(e.minimum);
            add(e.maximum);
            add(e.defaultValue);
            result.bytes.push_back(0);
        } else {
            add(e.value);
        }
        return result;
    }
    bool SetDeviceId(int) override { return true; }
    bool IsReady() const override { return ready; }
    SetupParameters* GetSetupParameters() const override { return nullptr; }
    // Every veto the access object asks for is logged, and returning allowChange lets a row refuse
    // the change.
    bool OnParameterChanging(ParamRecord* record) override
    {
        heard << QStringLiteral("changing %1").arg(record->id);
        return allowChange;
    }
    void OnParameterChanged(ParamRecord* record) override
    {
        heard << QStringLiteral("changed %1=%2").arg(record->id).arg(record->value);
    }
    void OnShortMessageSent(const std::uint8_t*) override { heard << QStringLiteral("short"); }
    void OnDeviceConnected() override {}
    void OnDeviceDisconnected() override {}
    void OnBeginProgress(int, int, const QString&) override {}
    void OnProgressText(const QString&) override {}
    void OnProgressStep() override {}
    void OnEndProgress() override {}
    void OnSysExSent(const std::uint8_t*, unsigned) override {}
    // Logged as "beats", so tests can see that this call comes before the changed notification, as
    // in "beats 259" then "changed 259=4".
    void UpdateBeatDataFromChange(const ParamRecord* record) override
    {
        heard << QStringLiteral("beats %1").arg(record->id);
    }
    MessagePresenter* Presenter() const override { return nullptr; }
    MidiPort* PortForChannel(int) override { return nullptr; }
    int GetWriteDelay() const override { return 0; }
    const PortServices& Services() const override { return services; }

    ProteusData data;
    PortServices services;
    ModuleListeners listeners;
    // Per-id answers for Exchange; an id not in it times out.
    std::map<int, Entry> table;
    // Ids that time out even when the table has them, so one request can fail and the next be
    // answered.
    std::set<int> silent;
    bool ready = true;
    // Returned by SendSysEx, so false makes every edit count as not sent.
    bool editsGoOut = true;
    bool allowChange = true;
    QStringList sent;
    QStringList heard;
};

class ParameterAccessing : public ::testing::Test {
protected:
    // MASTER_TRANSPOSE is the only parameter the fixture's module answers: range -12 to 12,
    // default 0, current value 5.
    ParameterAccessing() { module.table[MASTER_TRANSPOSE] = {-12, 12, 0, 5}; }

    // Returns a copy of the access object's held record with value set, so a test's changes to it
    // leave the held record alone until something distributes them.
    ParamRecord Record(ParameterId id, int value = 0)
    {
        ParamRecord r = *access.FindParameter(id);
        r.value = value;
        return r;
    }

    // Declared first, so the test environment exists before module and access are built and
    // outlives them. Members are built in declaration order, which also puts module before the
    // access object that takes it.
    std::unique_ptr<miditest::TestEnvironment> env = std::make_unique<miditest::TestEnvironment>();
    FakeModule module;
    ParameterAccess access{module, module.listeners, module};
};

TEST_F(ParameterAccessing, ARangeIsAskedUntilTheModuleHasAnsweredItThenTakenFromTheCache)
{
    ParamRecord r = Record(MASTER_TRANSPOSE);
    // With the range request timing out, the whole request fails and no range is cached, so the
    // next call must ask again.
    module.silent.insert(MASTER_TRANSPOSE);
    EXPECT_FALSE(access.ParameterRequestWithMinMax(&r));
    EXPECT_FALSE(access.IsRangeKnown(MASTER_TRANSPOSE));

    module.silent.clear();
    // Only the second call's traffic is compared.
    module.sent.clear();
    EXPECT_TRUE(access.ParameterRequestWithMinMax(&r));
    // The range is asked first, then the value.
    EXPECT_EQ(module.sent, QStringList({"range 259", "value 259"}));
    EXPECT_EQ(r.minimum, -12);
    EXPECT_EQ(r.maximum, 12);
    EXPECT_EQ(r.value, 5);
    EXPECT_TRUE(access.IsRangeKnown(MASTER_TRANSPOSE));

    module.sent.clear();
    // A new module value shows that the value is asked every time while the range is not.
    module.table[MASTER_TRANSPOSE].value = -3;
    ParamRecord again = Record(MASTER_TRANSPOSE);
    EXPECT_TRUE(access.ParameterRequestWithMinMax(&again));
    EXPECT_EQ(module.sent, QStringList({"value 259"}));
    EXPECT_EQ(again.minimum, -12);
    EXPECT_EQ(again.value, -3);
}

TEST_F(ParameterAccessing, RequestsTheModuleNeedNotAnswer)
{
    struct Row {
        const char* name;
        ParameterId id;
        std::uint32_t capabilities;
        int layer;
        int expected;
    };
    const Row rows[] = {
        {"controller M without 16 controllers reads 0", MASTER_MIDI_M_CONTROL, 0, 0, 0},
        {"a beat part parameter under beat layer 20 reads its default", BEATS_VELOCITY, CAP_16_CONTROLLERS, 20, 77},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh module and access object, since capabilities and the current layer
        // are kept in them.
        FakeModule m;
        ParameterAccess a{m, m.listeners, m};
        m.capabilities = row.capabilities;
        ParamRecord select = *a.FindParameter(LAYER_SELECT);
        select.value = row.layer;
        // The layer selection goes out as a real edit, which is what moves the current layer; its
        // log entry is cleared next.
        ASSERT_TRUE(a.LowLevelParameterEdit(&select));
        m.sent.clear();
        ParamRecord r = *a.FindParameter(row.id);
        // The default 77 and the old value 9 keep the outcomes apart: the beat row must read the
        // default, the controller row 0, and previousValue must keep 9.
        r.defaultValue = 77;
        r.value = 9;
        EXPECT_TRUE(a.ParameterRequest(&r));
        EXPECT_EQ(r.value, row.expected);
        EXPECT_EQ(r.previousValue, 9);
        EXPECT_TRUE(m.sent.isEmpty());
        // Nor does an edit of it reach the module.
        EXPECT_TRUE(a.ParameterEdit(&r));
        EXPECT_TRUE(m.sent.isEmpty());
    }
}

TEST_F(ParameterAccessing, EditsSendWhatTheListenersAllowAndTellThem)
{
    struct Row {
        const char* name;
        ParameterId id;
        bool allow;
        bool result;
        QStringList sent;
        QStringList heard;
    };
    // MASTER_TRANSPOSE is not offered to the listeners first, while PRESET_KBD_TUNE and
    // MULTIMODE_BASIC_CHANNEL are. A refusal stops the send and every later notification. The
    // basic channel goes out twice: its own edit (139), then edit 129.
    const Row rows[] = {
        {"a plain edit", MASTER_TRANSPOSE, true, true, {"edit 259=4"}, {"beats 259", "changed 259=4"}},
        {"a confirmed edit the listeners allow", PRESET_KBD_TUNE, true, true, {"edit 923=4"},
         {"changing 923", "beats 923", "changed 923=4"}},
        {"a confirmed edit a listener refuses", PRESET_KBD_TUNE, false, false, {}, {"changing 923"}},
        {"the basic channel also selects the channel the module edits", MULTIMODE_BASIC_CHANNEL, true, true,
         {"edit 139=4", "edit 129=4"}, {"changing 139", "beats 139", "changed 139=4"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeModule m;
        ParameterAccess a{m, m.listeners, m};
        m.allowChange = row.allow;
        ParamRecord r = *a.FindParameter(row.id);
        r.value = 4;
        EXPECT_EQ(a.ParameterEdit(&r), row.result);
        EXPECT_EQ(m.sent, row.sent);
        EXPECT_EQ(m.heard, row.heard);
    }
}

TEST_F(ParameterAccessing, TheCurrentLayerMovesOnlyWithASelectionThatWentOut)
{
    ParamRecord select = Record(LAYER_SELECT, 2);
    // The selection is logged but reported unsent, so the current layer must stay 0.
    module.editsGoOut = false;
    EXPECT_FALSE(access.LowLevelParameterEdit(&select));
    EXPECT_EQ(access.GetCurrentLayer(), 0);
    module.editsGoOut = true;
    EXPECT_TRUE(access.LowLevelParameterEdit(&select));
    EXPECT_EQ(access.GetCurrentLayer(), 2);
}

TEST_F(ParameterAccessing, AChangeIsDistributedOnlyOnceTheConnectionIsReady)
{
    ParamRecord change = Record(MASTER_TRANSPOSE, 7);
    module.ready = false;
    access.DistributeParameterChanged(&change);
    EXPECT_TRUE(module.heard.isEmpty());
    EXPECT_EQ(access.FindParameter(MASTER_TRANSPOSE)->value, 0);

    module.ready = true;
    access.DistributeParameterChanged(&change);
    EXPECT_EQ(module.heard, QStringList({"beats 259", "changed 259=7"}));
    // The held record takes the change.
    EXPECT_EQ(access.FindParameter(MASTER_TRANSPOSE)->value, 7);
}

TEST_F(ParameterAccessing, ARecordOfNoParameterNeverReachesTheModule)
{
    // An id beyond any table gives the dummy record with id 0. Both request and edit on it fail
    // without any message to the module.
    ParamRecord* dummy = access.FindParameter(0x3FFF);
    EXPECT_EQ(dummy->id, 0);
    EXPECT_FALSE(access.ParameterRequest(dummy));
    EXPECT_FALSE(access.ParameterEdit(dummy));
    EXPECT_TRUE(module.sent.isEmpty());
}

} // namespace
