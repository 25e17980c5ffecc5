#pragma once
// A small scripted module link for the dump tests: a dump class is built on
// it directly, it answers requests with canned replies, records everything
// sent and lets virtual time pass, so a test sees one dump class at work
// without a connection, a port or a simulated module.
//
//   class MyTest : public dumptest::FakeLinkTest {};
//   TEST_F(MyTest, Something)
//   {
//       link.Answer(Hex("F0 18 0F 00 55 17 F7"), {BankMapMessage(0, StartMap())});
//       std::int16_t values[256];
//       EXPECT_TRUE(BankMapDump(link).GetBankMap(values));
//       EXPECT_EQ(ToModule(), (Messages{Hex("F0 18 0F 00 55 17 F7")}));
//   }
//
// A request waits for the first message of its inbox that the connection's
// own reply matcher (module/ReplyMatcher.h) gives to it: one that starts with
// the header (and key) it expects, or a module error naming its command,
// which ends the wait as an error; messages that answer neither, and messages
// without their F7 (which never arrive whole), are dropped on the way. With
// an empty inbox the wait times out: the response time-out passes on the
// link's clock.
#include "dump/ByteBlock.h"
#include "midi/MidiTestSupport.h"
#include "module/ModuleLink.h"
#include "module/ParamRecord.h"
#include "module/ProteusData.h"
#include "module/ReplyMatcher.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace dumptest {

/// Time that moves only when someone waits.
class FakeClock : public platform::Clock {
public:
    std::int64_t NowMs() const override { return m_now; }
    void SleepMs(std::int64_t ms) override { m_now += ms > 0 ? ms : 0; }
    void WaitFor(std::unique_lock<std::mutex>&, std::condition_variable&, std::int64_t ms,
                 const std::function<bool()>& ready) override
    {
        if (!ready())
            SleepMs(ms);
    }

private:
    std::int64_t m_now = 0;
};

/// message (F0 ... F7) made `length` bytes long by data bytes (0, 1, 2 ...)
/// inserted before its F7, or by cutting it short with its F7 kept: a reply of
/// another length than the one module/ReplyKinds.h gives its kind.
inline QByteArray Resized(const QByteArray& message, qsizetype length)
{
    if (length >= message.size()) {
        QByteArray extra;
        for (qsizetype i = 0; i < length - message.size(); ++i)
            extra.append(char(i & 0x7F));
        return message.chopped(1) + extra + message.right(1);
    }
    return message.left(std::max<qsizetype>(length - 1, 0)) + QByteArray(1, char(0xF7));
}

class FakeLink : public ModuleLink {
public:
    FakeLink()
    {
        m_services.clock = clock;
    }

    // ---- What a test sets up ---------------------------------------------------------

    /// When request goes out (byte for byte), replies arrive, in order. A
    /// request may be answered several times: each sending takes the next
    /// entry given for it, the last one staying.
    void Answer(const QByteArray& request, std::vector<QByteArray> replies)
    {
        m_answers[request].push_back(std::move(replies));
    }
    /// Messages that arrive before anything else is sent (a dump stream).
    void Arrive(std::vector<QByteArray> messages)
    {
        for (QByteArray& m : messages)
            m_inbox.push_back(std::move(m));
    }

    int deviceId = 0;
    unsigned timeoutMs = 1000;
    bool connected = true;
    bool inputOpen = true;
    bool outputOpen = true;
    std::uint32_t capabilities = 0;
    /// The connection's current layer (LAYER_SELECT).
    int currentLayer = 0;
    /// The display holds alive (ModuleLink::DisplayHold).
    int displayHolds = 0;
    /// The MULTIMODE_PRESET of every channel: {ROM id, preset number}.
    std::map<int, std::pair<int, int>> channelPresets;
    /// What GetModuleInfo reports.
    QString moduleInfo = QStringLiteral("A fake module\r\n");
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();

    /// Back to a fresh link, connected, with nothing sent, scripted or remembered.
    void Reset()
    {
        connected = inputOpen = outputOpen = true;
        m_sent.clear();
        m_inbox.clear();
        m_answers.clear();
        m_dumpState = DumpState();
        m_moduleErrorsBefore = m_matcher.ModuleErrorCount();
        calls.clear();
    }

    // ---- What a test reads -------------------------------------------------------------

    /// Every message sent, in order.
    std::vector<QByteArray> ToModule() const { return m_sent; }
    /// What else the dump asked of the link, one line a call: "edit id value",
    /// "request id", "copy setup source destination", "begin lower upper text",
    /// "text t", "step", "end".
    QStringList calls;
    /// Messages of the inbox no wait took.
    std::size_t Unread() const { return m_inbox.size(); }

    // ---- ModuleLink ----------------------------------------------------------------------

    const LinkServices& GetLinkServices() const override { return m_services; }
    ProteusData& Data() override { return m_data; }

    int GetDeviceId() const override { return deviceId; }
    bool SetDeviceId(int id) override
    {
        if (id < 0 || id > 127)
            return false;
        deviceId = id;
        return true;
    }
    unsigned GetTimeout() const override { return timeoutMs; }
    bool IsInputOpen() const override { return inputOpen; }
    bool IsOutputOpen() const override { return outputOpen; }
    bool IsConnected() const override { return connected; }
    bool ReadyToSend(const QString&) override { return connected && inputOpen && outputOpen; }

    bool SendSysEx(const SysExMessage& message) override
    {
        return message.IsValid() && SendSysEx(std::span<const std::uint8_t>(message.Bytes()));
    }
    bool SendSysEx(std::span<const std::uint8_t> message) override
    {
        if (!SysExProblem(message).isEmpty() || !outputOpen)
            return false;
        const QByteArray bytes(reinterpret_cast<const char*>(message.data()), qsizetype(message.size()));
        m_sent.push_back(bytes);
        if (auto it = m_answers.find(bytes); it != m_answers.end()) {
            std::deque<std::vector<QByteArray>>& turns = it->second;
            for (const QByteArray& reply : turns.front())
                m_inbox.push_back(reply);
            if (turns.size() > 1)
                turns.pop_front();
        }
        return true;
    }
    ReplyResult Exchange(const SysExMessage& request, const ExpectedReply& expected) override
    {
        if (!SendSysEx(request))
            return {};
        return AwaitReply(request.Bytes(), expected);
    }
    ReplyResult AwaitReply(std::span<const std::uint8_t>, const ExpectedReply& expected) override
    {
        ReplyResult result;
        std::vector<std::uint8_t> reply(expected.capacity);
        const TPtr<ReplyMatcher::_ExpectedResponse> entry =
            m_matcher.Add(expected.commandId, expected.header.data(), unsigned(expected.header.size()), reply.data(),
                          expected.capacity, expected.key);
        while (!m_inbox.empty() && !entry->done) {
            const QByteArray message = m_inbox.front();
            m_inbox.pop_front();
            // A message without its end never arrives whole.
            if (message.isEmpty() || quint8(message.back()) != 0xF7)
                continue;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.constData());
            m_matcher.Match(bytes, bytes + message.size(), deviceId);
        }
        m_matcher.Remove(entry);
        if (entry->done) {
            result.outcome = entry->ok ? ExchangeOutcome::Reply : ExchangeOutcome::ModuleError;
            if (entry->ok)
                result.bytes.assign(reply.begin(), reply.begin() + entry->received);
            return result;
        }
        clock->SleepMs(expected.longWait ? std::max<std::int64_t>(timeoutMs, 10000) : timeoutMs);
        result.outcome = ExchangeOutcome::TimedOut;
        return result;
    }
    void SetKeepEveryReply(bool keep) override { m_keepEveryReply = keep; }
    bool IsKeepingEveryReply() const override { return m_keepEveryReply; }
    void SetSuppressWarnings(bool suppress) override { m_matcher.SetSuppressWarnings(suppress); }
    bool SuppressingWarnings() const override { return m_matcher.SuppressingWarnings(); }
    std::uint64_t GetModuleErrorCount() const override { return m_matcher.ModuleErrorCount() - m_moduleErrorsBefore; }

    std::uint32_t GetCapabilities() const override { return capabilities; }

    DumpState& GetDumpState() override { return m_dumpState; }
    const DumpState& GetDumpState() const override { return m_dumpState; }
    bool ConnectHasReadSimms() const override { return false; }
    ProbedNames* NamesProbedByConnect() override { return nullptr; }
    bool LearnPresetLayoutAgain() override { return false; }

    void NotifyWaiting() override {}
    void NotifyBeginProgress(int lower, int upper, const QString& text) override
    {
        calls << QStringLiteral("begin %1 %2 %3").arg(lower).arg(upper).arg(text);
    }
    void NotifyProgressText(const QString& text) override { calls << QStringLiteral("text ") + text; }
    void NotifyProgressStep() override { calls << QStringLiteral("step"); }
    void NotifyEndProgress() override { calls << QStringLiteral("end"); }

    ParamRecord* FindParameter(int id) override
    {
        bool found = false;
        ParamRecord& record = m_data.FindTableParameter(ParameterId(id), &found);
        if (found)
            return &record;
        auto [it, added] = m_otherParameters.try_emplace(id, QStringLiteral("PARAMETER_%1").arg(id), ParameterId(id), 0);
        return &it->second;
    }
    /// The module answers with the value the record holds.
    bool ParameterRequest(ParamRecord* record) override
    {
        calls << QStringLiteral("request %1").arg(record->id);
        return connected;
    }
    bool ParameterRequestWithMinMaxNoCache(ParamRecord* record) override
    {
        calls << QStringLiteral("range %1").arg(record->id);
        return connected;
    }
    bool ParameterEdit(ParamRecord* record) override
    {
        calls << QStringLiteral("edit %1 %2").arg(record->id).arg(record->value);
        return connected;
    }
    bool ModuleHasParameter(ParameterId) const override { return true; }
    bool IsRangeKnown(ParameterId id) const override { return m_knownRanges.count(id) != 0; }
    void SetRangeKnown(ParameterId id, bool known) override
    {
        if (known)
            m_knownRanges.insert(id);
        else
            m_knownRanges.erase(id);
    }
    bool GetChannelPreset(int channel, int& romId, int& presetNumber) override
    {
        const auto it = channelPresets.find(channel);
        if (it == channelPresets.end())
            return false;
        romId = it->second.first;
        presetNumber = it->second.second;
        return true;
    }
    int GetCurrentLayer() const override { return currentLayer; }
    void HoldDisplay(bool hold) override { displayHolds += hold ? 1 : -1; }

    /// Names from the data's SIMMs.
    bool GetObjectName(int kind, int romId, int index, bool& ok, QString& name) override
    {
        name.clear();
        const _SimmData* simm = m_data.FindSimmData(romId);
        ok = simm && connected;
        if (ok)
            name = simm->GetName(ObjectKind(kind), index);
        return connected;
    }
    bool GetHardwareConfiguration(int& count, std::array<SimmSlot, HardwareConfig::kMaxSimms>& simmSlots) override
    {
        count = 0;
        for (const SimmSlot& slot : m_data.hardwareConfig.GetSimms())
            if (std::size_t(count) < simmSlots.size())
                simmSlots[std::size_t(count++)] = slot;
        return connected;
    }
    bool CopySetup(int source, int destination) override
    {
        calls << QStringLiteral("copy setup %1 %2").arg(source).arg(destination);
        return connected;
    }
    QString GetModuleInfo() override { return moduleInfo; }

private:
    LinkServices m_services;
    ProteusData m_data;
    DumpState m_dumpState;
    std::map<int, ParamRecord> m_otherParameters;
    std::set<ParameterId> m_knownRanges;
    std::map<QByteArray, std::deque<std::vector<QByteArray>>> m_answers;
    std::deque<QByteArray> m_inbox;
    std::vector<QByteArray> m_sent;
    ReplyMatcher m_matcher;
    // The matcher's count when the link was last reset.
    std::uint64_t m_moduleErrorsBefore = 0;
    bool m_keepEveryReply = false;
};

/// A fake link in a test environment (memory settings, a recording logger and
/// message presenter), the module ready with the capabilities given.
class FakeLinkTest : public ::testing::Test {
protected:
    miditest::RecordingLogger& Log() { return *env.logger; }
    QStringList Boxes() const { return env.presenter->texts; }
    std::vector<QByteArray> ToModule() const { return link.ToModule(); }
    /// A fresh link and an empty log and message list, for the next row of a table.
    void Restart()
    {
        link.Reset();
        env.logger->Clear();
        env.presenter->texts.clear();
    }

    miditest::TestEnvironment env;
    FakeLink link;
};

} // namespace dumptest
