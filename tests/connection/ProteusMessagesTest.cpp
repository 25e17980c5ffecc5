// The module connection's conversation: splitting received data into
// messages, matching replies and module errors to waiting requests, the
// wait's time-outs and pacing, warnings, and what the listeners hear. Against
// the simulated module over the loopback, in virtual time.
#include "core/MainWindowRepaint.h"
#include "core/ProgramEnd.h"
#include "core/Settings.h"
#include "midi/WaitGuard.h"
#include "module/ParameterIds.h"
#include "module/StackedProgress.h"
#include "support/ProteusSimFixture.h"

#include <gtest/gtest.h>

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <vector>

using proteustest::ExchangeResult;
using proteustest::ProteusSimTest;
using proteustest::RecordingListener;
using proteustest::SimOptions;
using sim::Fault;
using sim::Hex;

namespace {

// Device id 0 throughout unless a test says otherwise.
const char kParameterRequest[] = "F0 18 0F 00 55 02 01 01 02 F7"; // parameter 257
// In the replies used below, the four bytes after this header are the parameter number, 257 as 01
// 02 with the low 7 bits first, and its value.
const char kParameterReplyHeader[] = "F0 18 0F 00 55 01 02";
// Asks for preset dump data; its replies are matched on kDumpHeader alone.
const char kPresetDumpRequest[] = "F0 18 0F 00 55 11 02 00 00 00 00 F7";
const char kDumpHeader[] = "F0 18 0F 00 55"; // the dumps wait on these five bytes alone

// Turns a hex string into the raw bytes that AddExpectedResponse and CheckReceivedData take.
std::vector<std::uint8_t> Bytes(const char* hex)
{
    const QByteArray b = Hex(hex);
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

class ProteusExchange : public ProteusSimTest {
protected:
    // Sends the request for parameter 257 and waits for a reply that starts with
    // kParameterReplyHeader, keeping up to 4 bytes after it; longWait asks for the long wait.
    ExchangeResult ParameterExchange(bool longWait = false)
    {
        return Exchange(Hex(kParameterRequest), CMD_PARAMETER_REQUEST, Hex(kParameterReplyHeader), 4, longWait);
    }
};

} // namespace

// ---- Matching received data ---------------------------------------------------------------

TEST_F(ProteusExchange, ReceivedDataIsMatchedMessageByMessage)
{
    // One waiting request: its command, the header a reply must start with, how many bytes after
    // the header it may store, and an optional key.
    struct Entry {
        int command;
        const char* header;
        unsigned capacity;
        const char* key = ""; // the bytes that must follow the header
    };
    // The state each entry must end in: done, ok, and the exact bytes stored.
    struct Expect {
        bool done;
        bool ok;
        const char* data; // the first `received` bytes of the destination
    };
    // logLine, when set, is a text the log must contain after the row's data has been matched.
    struct Row {
        const char* name;
        std::vector<Entry> entries;
        const char* buffer;
        std::vector<Expect> expect;
        const char* logLine = nullptr;
    } rows[] = {
        {"several messages in one buffer each complete their own entry",
         {{2, kParameterReplyHeader, 4}, {4, "F0 18 0F 00 55 03", 9}, {0x11, kDumpHeader, 16}},
         "F0 18 0F 00 55 01 02 01 02 60 00 F7"
         " F0 18 0F 00 55 70 04 00 02 00 F7"
         " F0 18 0F 00 55 10 01 05 F7",
         {{true, true, "01 02 60 00"}, {true, false, ""}, {true, true, "10 01 05 F7"}},
         "Error received for cmd 4 (sub:2)"},
        {"the older of two same-header entries takes every reply, even when done",
         {{2, kParameterReplyHeader, 4}, {2, kParameterReplyHeader, 4}},
         "F0 18 0F 00 55 01 02 01 02 01 00 F7 F0 18 0F 00 55 01 02 01 02 02 00 F7",
         {{true, true, "01 02 02 00"}, {false, false, ""}}},
        {"a reply longer than the capacity is cut", {{2, kParameterReplyHeader, 2}},
         "F0 18 0F 00 55 01 02 01 02 60 00 F7", {{true, true, "01 02"}}},
        {"a reply shorter than the capacity fills its own length", {{0x0A, "F0 18 0F 00 55 09", 29}},
         "F0 18 0F 00 55 09 02 F7", {{true, true, "02 F7"}}},
        {"without F7 a message runs to the end of the data", {{2, kParameterReplyHeader, 8}},
         "F0 18 0F 00 55 01 02 01 02 60", {{true, true, "01 02 60"}}},
        {"a reply for another key is passed over, its own one taken", {{2, kParameterReplyHeader, 4, "01 02"}},
         "F0 18 0F 00 55 01 02 7F 00 05 00 F7 F0 18 0F 00 55 01 02 01 02 60 00 F7", {{true, true, "01 02 60 00"}},
         "Ignored a reply that answers no waiting request (late or unasked): f0 18 0f 00 55 01 02 7f 00 05 00 f7"},
        {"a reply cut inside its key is no answer", {{2, kParameterReplyHeader, 4, "01 02"}}, "F0 18 0F 00 55 01 02 01",
         {{false, false, ""}}},
        {"a message shorter than the header does not match", {{2, kParameterReplyHeader, 4}}, "F0 18 0F 00 55 01",
         {{false, false, ""}}},
        {"a module error is no data for a header-only dump wait", {{0x11, kDumpHeader, 16}},
         "F0 18 0F 00 55 70 11 00 03 00 F7", {{true, false, ""}}, "Error received for cmd 17 (sub:3)"},
        {"another command's error leaves a header-only dump wait waiting", {{0x11, kDumpHeader, 16}},
         "F0 18 0F 00 55 70 02 00 01 00 F7", {{false, false, ""}}, "Error received for unexpected cmd 2 (sub:1)"},
        {"an error from another device id is no module error", {{2, kParameterReplyHeader, 4}},
         "F0 18 0F 05 55 70 02 00 01 00 F7", {{false, false, ""}}, "not a module error"},
        {"an error cut short before its sub-code is not attributed", {{2, kParameterReplyHeader, 4}},
         "F0 18 0F 00 55 70 02 00", {{false, false, ""}}, "not a module error"},
    };
    Log().SetLevel(8); // the matcher's own lines
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the log per row so a row's logLine cannot be met by an earlier row.
        Log().Clear();
        std::vector<std::vector<std::uint8_t>> destinations;
        std::vector<TPtr<Proteus::_ExpectedResponse>> entries;
        for (const Entry& e : row.entries) {
            // Each destination is filled with 0xA5, so any byte the matcher did not write still
            // reads 0xA5 at the check below.
            destinations.emplace_back(e.capacity, 0xA5);
            const std::vector<std::uint8_t> header = Bytes(e.header);
            const std::vector<std::uint8_t> key = Bytes(e.key);
            // Entries are registered in row order; the row with two entries for the same header
            // shows that order decides which entry takes the replies.
            entries.push_back(proteus->AddExpectedResponse(e.command, header.data(), unsigned(header.size()),
                                                           destinations.back().data(), e.capacity, key));
        }
        // Exactly as long as the data, so a read past it is caught.
        const std::vector<std::uint8_t> buffer = Bytes(row.buffer);
        // The whole buffer goes in at once; CheckReceivedData must split it into messages at F0
        // and F7 and match each on its own.
        proteus->CheckReceivedData(buffer.data(), buffer.data() + buffer.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(i);
            const Expect& x = row.expect[i];
            EXPECT_EQ(entries[i]->done, x.done);
            EXPECT_EQ(entries[i]->ok, x.ok);
            const QByteArray data = Hex(x.data);
            // received must equal the expected length exactly: with capacity 2 and a reply of 01
            // 02 60 00 after the header, only 01 02 is stored and received is 2.
            ASSERT_EQ(entries[i]->received, unsigned(data.size()));
            const std::vector<std::uint8_t>& d = destinations[i];
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(d.data()), data.size()), data);
            EXPECT_TRUE(std::all_of(d.begin() + data.size(), d.end(), [](std::uint8_t b) { return b == 0xA5; }));
            // Removing every entry brings the pending count back to 0, which is checked before the
            // next row.
            proteus->RemoveExpectedResponse(entries[i]);
        }
        if (row.logLine) {
            EXPECT_TRUE(Log().Contains(QString::fromUtf8(row.logLine)));
        }
        EXPECT_EQ(proteus->PendingResponseCount(), 0u);
    }
}

TEST_F(ProteusExchange, TraceShowsEachMessageAndNothingPastIt)
{
    // Two short messages come before the SysEx, so the trace must show three separate messages
    // rather than one run of bytes.
    const std::vector<std::uint8_t> buffer = Bytes("F1 05 C0 07 F0 18 0F 00 55 01 02 01 02 60 00 F7");
    std::uint8_t value[4] = {};
    const std::vector<std::uint8_t> header = Bytes(kParameterReplyHeader);
    // The entry lets the SysEx be matched, so entry->ok below confirms the message after the short
    // ones was still found.
    auto entry = proteus->AddExpectedResponse(2, header.data(), unsigned(header.size()), value, 4);

    proteus->CheckReceivedData(buffer.data(), buffer.data() + buffer.size()); // threshold 3: no trace
    EXPECT_FALSE(Log().Contains(QStringLiteral("Proteus::CheckResponse (")));

    // From this level on, each received message is traced.
    Log().SetLevel(9);
    proteus->CheckReceivedData(buffer.data(), buffer.data() + buffer.size());
    // F1 is a two-byte message; a short message shows its own bytes only.
    EXPECT_TRUE(Log().Contains(QStringLiteral(
        "Proteus::CheckResponse (2) -  0xf1 0x05 0x00 0x00 0x00 0x00 0x00 0x00 0x00")));
    EXPECT_TRUE(Log().Contains(QStringLiteral(
        "Proteus::CheckResponse (2) -  0xc0 0x07 0x00 0x00 0x00 0x00 0x00 0x00 0x00")));
    // The number in parentheses is the message's length, 12 for the SysEx and 2 for each short
    // message, and at most nine bytes are shown.
    EXPECT_TRUE(Log().Contains(QStringLiteral(
        "Proteus::CheckResponse (12) -  0xf0 0x18 0x0f 0x00 0x55 0x01 0x02 0x01 0x02")));
    EXPECT_TRUE(entry->ok);
    proteus->RemoveExpectedResponse(entry);

    // At the same level the wait also traces the 10-byte request it sent.
    ParameterExchange();
    EXPECT_TRUE(Log().Contains(QStringLiteral(
        "Proteus::WaitForResponse (10) -  0xf0 0x18 0x0f 0x00 0x55 0x02 0x01 0x01 0x02")));
    // Puts the level back to 3, the level at which the first pass showed no trace.
    Log().SetLevel(3);
}

// ---- Exchanges with the module ------------------------------------------------------------

TEST_F(ProteusExchange, ReplyEndsTheWaitAndListenersFollowIt)
{
    RecordingListener listener;
    proteus->AddListener(&listener);
    int repaints = 0;
    // Counts repaints so they can be compared with the listener's count of wait passes.
    SetMainWindowRepaint([&] { ++repaints; });

    const ExchangeResult r = ParameterExchange();
    // Clears the callback before its captured local counter goes out of scope.
    SetMainWindowRepaint({});

    EXPECT_TRUE(r.answered);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.received, 4u);
    EXPECT_EQ(r.data, Hex("01 02 60 00")) << TranscriptText().toStdString();
    EXPECT_TRUE(r.guardIntact);
    EXPECT_LT(r.elapsedMs, 100); // a few milliseconds of wire and processing, not a time-out
    // The listener hears the sent request once, as one sysex call with its bytes.
    EXPECT_EQ(listener.calls, QStringList{QStringLiteral("sysex f0 18 0f 00 55 02 01 01 02 f7")});
    EXPECT_GE(listener.waiting, 1);
    EXPECT_EQ(repaints, listener.waiting); // one repaint after the listeners, every pass
    EXPECT_EQ(proteus->PendingResponseCount(), 0u);
    proteus->RemoveListener(&listener);
}

TEST_F(ProteusExchange, ModuleErrorsAreAttributedByCommand)
{
    struct Row {
        const char* name;
        std::vector<Fault> faults;
        const char* request;
        int command;
        const char* header;
        unsigned capacity;
        bool answered;
        bool ok;
        const char* logLine;
    } rows[] = {
        {"an error for the waiting request ends it as refused",
         {Fault::ModuleError(5).on(CMD_PARAMETER_REQUEST)}, kParameterRequest, CMD_PARAMETER_REQUEST,
         kParameterReplyHeader, 4, true, false, "Error received for cmd 2 (sub:5)"},
        {"an error for no waiting request is only logged",
         {Fault::Unsolicited(Hex("F0 18 0F 00 55 70 33 00 01 00 F7")).on(CMD_PARAMETER_REQUEST)}, kParameterRequest,
         CMD_PARAMETER_REQUEST, kParameterReplyHeader, 4, true, true, "Error received for unexpected cmd 51 (sub:1)"},
        {"a refused dump is never taken as its data",
         {Fault::ModuleError(3).on(CMD_PRESET_DUMP_REQUEST)}, kPresetDumpRequest, CMD_PRESET_DUMP_REQUEST,
         kDumpHeader, 16, true, false, "Error received for cmd 17 (sub:3)"},
        {"another command's error does not end a dump wait",
         {Fault::Silence().on(CMD_PRESET_DUMP_REQUEST),
          Fault::Unsolicited(Hex("F0 18 0F 00 55 70 02 00 01 00 F7")).on(CMD_PRESET_DUMP_REQUEST)},
         kPresetDumpRequest, CMD_PRESET_DUMP_REQUEST, kDumpHeader, 16, false, false,
         "Error received for unexpected cmd 2 (sub:1)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Start({});
        for (const Fault& f : row.faults)
            AddFault(f);
        const ExchangeResult r = Exchange(Hex(row.request), row.command, Hex(row.header), row.capacity);
        EXPECT_EQ(r.answered, row.answered) << TranscriptText().toStdString();
        EXPECT_EQ(r.ok, row.ok);
        if (!r.ok) {
            EXPECT_EQ(r.received, 0u);
            // The destination still holds only its 0xA5 fill, so a refused or unanswered request
            // stored nothing.
            EXPECT_EQ(r.data, QByteArray(qsizetype(row.capacity), char(0xA5))); // nothing stored
        }
        EXPECT_TRUE(Log().Contains(QString::fromUtf8(row.logLine)));
    }
}

TEST_F(ProteusExchange, AnExchangeTellsHowItEnded)
{
    struct Row {
        const char* name;
        std::vector<Fault> faults;
        int deviceId;        // of the request: outside 0 ... 127 it cannot be sent
        bool holdAWait;      // another wait runs while the exchange is asked for
        ExchangeOutcome outcome;
        unsigned bytes;      // what the result carries
        bool reachesModule;
    } rows[] = {
        {"the reply", {}, 0, false, ExchangeOutcome::Reply, 4, true},
        {"a module error", {Fault::ModuleError(5).on(CMD_PARAMETER_REQUEST)}, 0, false, ExchangeOutcome::ModuleError,
         0, true},
        {"no answer", {Fault::Silence().on(CMD_PARAMETER_REQUEST)}, 0, false, ExchangeOutcome::TimedOut, 0, true},
        {"another wait runs", {}, 0, true, ExchangeOutcome::Busy, 0, true},
        {"a request that cannot be built", {}, 200, false, ExchangeOutcome::NotSent, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Start({});
        for (const Fault& f : row.faults)
            AddFault(f);
        // The request is the parameter request for 257, built for the row's device id; with 200 it
        // cannot be built, and nothing goes out.
        ModuleSysExMessage request(row.deviceId, CMD_PARAMETER_REQUEST);
        request.AddByte(1).AddValue14(257);
        const ExpectedReply expected{CMD_PARAMETER_REQUEST, Bytes(kParameterReplyHeader), 4};
        ReplyResult result;
        {
            // The other guard lives only for the Exchange call, so it has ended before the checks
            // and the next row.
            std::optional<WaitGuard> other;
            if (row.holdAWait)
                other.emplace(QStringLiteral("another wait"));
            result = proteus->Exchange(request, expected);
        }
        EXPECT_EQ(result.outcome, row.outcome) << TranscriptText().toStdString();
        EXPECT_EQ(result.Size(), row.bytes);
        if (row.outcome == ExchangeOutcome::Reply) {
            // The first byte of the reply is 0x01, the low 7 bits of 257.
            EXPECT_EQ(result.bytes[0], 0x01); // the parameter the reply names, low byte first
        }
        // Every row but the one that cannot be built puts exactly one message on the wire,
        // including the Busy row.
        EXPECT_EQ(ToModule().size(), row.reachesModule ? 1u : 0u);
    }
}

TEST_F(ProteusExchange, WaitLastsTheResponseTimeOutInVirtualTime)
{
    struct Row {
        const char* name;
        unsigned longTimeout;
        bool longWait;
        int sysExDelay;
        bool silent;
        std::int64_t from; // elapsed > from
        std::int64_t to;   // elapsed <= to
    } rows[] = {
        // A wait notices its time-out at the end of a pass of at most 100 ms.
        {"LongTimeout 1000", 1000, false, 0, true, 1000, 1100},
        {"the long wait lasts at least 10000 ms", 1000, true, 0, true, 10000, 10100},
        {"LongTimeout 20000", 20000, false, 0, true, 20000, 20100},
        {"a longer LongTimeout outlasts the long wait", 20000, true, 0, true, 20000, 20100},
        {"SysExDelay follows a time-out", 1000, false, 500, true, 1500, 1600},
        {"SysExDelay follows a reply", 1000, false, 500, false, 500, 600},
    };
    // Worked bounds: a LongTimeout of 1000 ms with SysExDelay 500 ends after a time-out between
    // 1500 and 1600 ms, while an answered request with the same delay takes only the delay,
    // between 500 and 600 ms.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SimOptions options;
        options.longTimeout = row.longTimeout;
        options.sysExDelay = row.sysExDelay;
        Start(options);
        if (row.silent)
            AddFault(Fault::Silence().on(CMD_PARAMETER_REQUEST));
        const ExchangeResult r = ParameterExchange(row.longWait);
        EXPECT_EQ(r.answered, !row.silent);
        EXPECT_GT(r.elapsedMs, row.from);
        EXPECT_LE(r.elapsedMs, row.to);
        // The time-out line names the request's bytes, and it appears only for the silent rows.
        EXPECT_EQ(Log().Contains(QStringLiteral("Timeout waiting for response to 0xf0 0x18 0x0f 0x00 0x55 0x02 "
                                                "0x01 0x01 0x02 0xf7")),
                  row.silent);
    }
}

// On a loaded machine one pass of a wait can outlast the time-out (here the
// repaint takes 950 ms of it): a reply that arrived within the time-out
// meanwhile is taken, without the request being sent again; one that comes
// after the time-out is not.
TEST_F(ProteusExchange, AReplyWithinTheTimeOutIsTakenAfterASlowPass)
{
    const struct Row {
        const char* name;
        int replyLateMs;
        bool answered;
    } rows[] = {
        {"a reply just under the time-out", 985, true},
        {"a reply after the time-out", 1200, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Start({});
        // The reply is held back by replyLateMs of virtual time.
        AddFault(Fault::Late(sim::Millis(row.replyLateMs)).on(CMD_PARAMETER_REQUEST));
        // Every repaint sleeps 950 virtual ms, so a single pass of the wait runs past most of the
        // 1000 ms time-out.
        SetMainWindowRepaint([this] { link->SleepMs(950); });
        const ExchangeResult r = ParameterExchange();
        SetMainWindowRepaint({});
        EXPECT_EQ(r.answered, row.answered) << TranscriptText().toStdString();
        EXPECT_EQ(r.ok, row.answered);
        if (row.answered) {
            EXPECT_EQ(r.data, Hex("01 02 60 00"));
        }
        // In either case the wait ends before 1200 ms, and the request is never sent a second
        // time.
        EXPECT_LT(r.elapsedMs, 1200);
        const std::vector<QByteArray> sent = ToModule();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), Hex(kParameterRequest)), 1);
        EXPECT_EQ(Log().Contains(QStringLiteral("Timeout waiting for response to")), !row.answered);
    }
}

TEST_F(ProteusExchange, InputErrorEndsEveryWait)
{
    std::uint8_t other[4] = {};
    const std::vector<std::uint8_t> header = Bytes("F0 18 0F 00 55 03");
    // A second wait for another command is pending, so the test can show that an input error ends
    // it as well.
    auto waiting = proteus->AddExpectedResponse(CMD_PARAMETER_MINMAX_REQUEST, header.data(), 6, other, 4);
    // Only the first parameter request meets the input error, which lets the last exchange in this
    // test succeed.
    AddFault(Fault::InputError().on(CMD_PARAMETER_REQUEST).limit(1));

    const ExchangeResult r = ParameterExchange();
    EXPECT_TRUE(r.answered);
    EXPECT_FALSE(r.ok);
    EXPECT_LT(r.elapsedMs, 100);
    EXPECT_TRUE(waiting->done);
    EXPECT_FALSE(waiting->ok);
    EXPECT_TRUE(Log().Contains(QStringLiteral("Error received on MIDI input port")));
    proteus->RemoveExpectedResponse(waiting);
    // The broken buffer went back to the input.
    const MidiBufferCounts counts = proteus->GetBufferCounts();
    EXPECT_EQ(counts.errorQueue, 0);
    // All input buffers are back in use, none left in the error queue.
    EXPECT_EQ(counts.inputInUse, kMidiInputBuffers);
    // The next request is answered as usual.
    EXPECT_TRUE(ParameterExchange().ok);
}

TEST_F(ProteusExchange, SuppressedWarningsAndTheInnerGuardThatEndsThem)
{
    AddFault(Fault::Silence().on(CMD_PARAMETER_REQUEST));
    AddFault(Fault::ModuleError(5).on(CMD_PARAMETER_MINMAX_REQUEST));
    const QString timeout = QStringLiteral("Timeout waiting for response to");
    const QString error = QStringLiteral("Error received for cmd 4 (sub:5)");
    auto minMax = [&] {
        return Exchange(Hex("F0 18 0F 00 55 04 01 02 F7"), CMD_PARAMETER_MINMAX_REQUEST, Hex("F0 18 0F 00 55 03"), 9);
    };
    {
        Proteus::SuppressWarningMessages outer(proteus.get());
        {
            // With two guards alive, both the time-out and the module error stay out of the log.
            Proteus::SuppressWarningMessages inner(proteus.get());
            EXPECT_FALSE(ParameterExchange().answered);
            EXPECT_FALSE(minMax().ok);
            EXPECT_EQ(Log().Count(timeout), 0);
            EXPECT_EQ(Log().Count(error), 0);
        }
        // No nesting count: the inner guard's end cleared the flag for the outer one.
        EXPECT_FALSE(proteus->SuppressingWarnings());
        EXPECT_FALSE(ParameterExchange().answered);
        EXPECT_EQ(Log().Count(timeout), 1);
    }
    // With TestUI set, the time-out and the error are again kept out of the log although no guard
    // is alive.
    GetGlobalConfigurations().SetBool(TestUI, true);
    EXPECT_FALSE(ParameterExchange().answered);
    EXPECT_FALSE(minMax().ok);
    EXPECT_EQ(Log().Count(timeout), 1);
    EXPECT_EQ(Log().Count(error), 0);
    GetGlobalConfigurations().SetBool(TestUI, false);
    // Once TestUI is cleared, the module error is logged again.
    EXPECT_FALSE(minMax().ok);
    EXPECT_EQ(Log().Count(error), 1);
}

TEST_F(ProteusExchange, NoSecondExchangeStartsInsideAWait)
{
    EXPECT_TRUE(proteus->ReadyToSend(QStringLiteral("Proteus::ParameterRequest")));

    // What runs inside a wait and tries a request of its own: a listener told
    // of the wait's pass, a timer, a call posted to the thread (each of the
    // last two set going before the wait, so it falls due inside it).
    enum class From { Listener, Timer, PostedCall };
    const struct {
        const char* name;
        From from;
    } rows[] = {
        {"a listener of the wait", From::Listener},
        {"a timer", From::Timer},
        {"a posted call", From::PostedCall},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Log().Clear();
        int tries = 0;
        bool insideTheWait = false;
        bool nestedReady = true;
        bool nestedAnswered = true;
        // Only the first call tries the nested request, however often the listener, timer or
        // posted call fires.
        auto nested = [&] {
            if (tries++)
                return;
            // Notes whether a WaitGuard is active at the moment the nested request is tried.
            insideTheWait = WaitGuard::IsWaiting();
            nestedReady = proteus->ReadyToSend(QStringLiteral("Proteus::GetObjectName"));
            bool ok = true;
            const std::vector<std::uint8_t> header = Bytes("F0 18 0F 00 55 0B");
            // A direct WaitForResponse inside another wait must refuse and return false without
            // registering a pending entry.
            nestedAnswered =
                proteus->WaitForResponse(CMD_NAME_REQUEST, nullptr, 0, header.data(), 6, &ok, nullptr, 0, false);
        };
        // The timer and the posted call are bound to this object, so anything of theirs still
        // pending ends with it at the end of the row.
        QObject context;
        RecordingListener listener;
        if (row.from == From::Listener)
            listener.onWaiting = nested;
        else if (row.from == From::Timer)
            QTimer::singleShot(0, &context, nested);
        else
            QMetaObject::invokeMethod(&context, nested, Qt::QueuedConnection);
        proteus->AddListener(&listener);
        const ExchangeResult r = ParameterExchange();
        proteus->RemoveListener(&listener);

        EXPECT_TRUE(r.ok);
        EXPECT_EQ(tries, 1);
        EXPECT_TRUE(insideTheWait);
        EXPECT_FALSE(nestedReady);
        EXPECT_FALSE(nestedAnswered);
        // The refusal is logged naming both the request that wanted to start and the wait that was
        // running.
        EXPECT_TRUE(Log().Contains(QStringLiteral("Cannot start Proteus::GetObjectName while Proteus::WaitForResponse")));
        EXPECT_EQ(proteus->PendingResponseCount(), 0u);
    }

    // Not connected, or a direction closed: refused without a word.
    Log().Clear();
    proteus->SetConnected(false);
    EXPECT_FALSE(proteus->ReadyToSend(QStringLiteral("Proteus::ParameterRequest")));
    proteus->SetConnected(true);
    // Closes only through the MidiPort base, so the connection flag stays set and the closed
    // direction alone makes ReadyToSend refuse.
    proteus->MidiPort::ClosePort();
    EXPECT_FALSE(proteus->ReadyToSend(QStringLiteral("Proteus::ParameterRequest")));
    EXPECT_FALSE(Log().Contains(QStringLiteral("Proteus::ParameterRequest")));
}

// An end of the program asked for while a request waits (a signal taken
// during one of the wait's passes) ends the wait at its next pass, long
// before its time-out, and says why once; later requests are not sent at all.
TEST_F(ProteusExchange, AnEndOfTheProgramEndsThePendingWaitAtItsNextPass)
{
    // Clears the program end however the test leaves, so later tests are not refused too.
    struct ClearEnd {
        ~ClearEnd() { ClearProgramEnd(); }
    } clearEnd;
    SimOptions options;
    options.longTimeout = 20000;
    Start(options);
    AddFault(Fault::Silence().on(CMD_PARAMETER_REQUEST));
    RecordingListener listener;
    proteus->AddListener(&listener);
    // The listener asks for the end during the fifth pass of the wait.
    constexpr int kEndAtPass = 5;
    listener.onWaiting = [&] {
        if (listener.waiting == kEndAtPass)
            RequestProgramEnd();
    };
    const std::size_t sentBefore = ToModule().size();
    const ExchangeResult r = ParameterExchange(true);
    EXPECT_FALSE(r.answered);
    EXPECT_EQ(listener.waiting, kEndAtPass) << "the wait gave up at the pass after the end was asked for";
    // Passes last at most 100 ms each, so stopping at the pass after the fifth bounds the wait at
    // (5 + 1) * 100 = 600 ms.
    EXPECT_LE(r.elapsedMs, (kEndAtPass + 1) * 100) << "not the time-out of 20000 ms";
    EXPECT_EQ(Log().Count(QStringLiteral("Proteus::WaitForResponse gives up: Tabrine is ending")), 1);
    EXPECT_FALSE(Log().Contains(QStringLiteral("Timeout waiting for response")));
    EXPECT_EQ(proteus->PendingResponseCount(), 0u);
    // Only the request made before the end reached the module.
    EXPECT_EQ(ToModule().size(), sentBefore + 1);

    // What comes after asks the module nothing and waits for nothing.
    const std::int64_t before = NowMs();
    EXPECT_FALSE(proteus->ReadyToSend(QStringLiteral("Proteus::ParameterRequest")));
    ParamRecord* record = proteus->FindParameter(MULTIMODE_BASIC_CHANNEL);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(proteus->ParameterRequest(record));
    const std::vector<std::uint8_t> request = Bytes(kParameterRequest);
    // Sending raw bytes after the end is refused with PortClosed, not attempted.
    EXPECT_EQ(proteus->Exchange(std::span<const std::uint8_t>(request),
                                {CMD_PARAMETER_REQUEST, Bytes(kParameterReplyHeader), 4})
                  .outcome,
              ExchangeOutcome::PortClosed);
    EXPECT_EQ(ToModule().size(), sentBefore + 1);
    EXPECT_LT(NowMs() - before, 100);
    proteus->RemoveListener(&listener);
}

TEST_F(ProteusExchange, MessagesThatWouldBeCorruptedAreRefused)
{
    RecordingListener listener;
    proteus->AddListener(&listener);
    ModuleSysExMessage tooLarge(proteus->GetDeviceId(), CMD_PARAMETER_EDIT);
    // The edit value 8192 makes the message one SendSysEx refuses, while 8191 below goes out as 7F
    // 3F, that is 127 + 63 * 128.
    tooLarge.AddByte(2).AddValue14(257).AddValue14(8192);
    // Device 128 lies outside 0 to 127.
    ModuleSysExMessage badDevice(128, CMD_PARAMETER_REQUEST);
    badDevice.AddByte(1).AddValue14(257);
    ModuleSysExMessage fine(proteus->GetDeviceId(), CMD_PARAMETER_EDIT);
    fine.AddByte(2).AddValue14(257).AddValue14(8191);

    EXPECT_FALSE(proteus->SendSysEx(tooLarge));
    EXPECT_FALSE(proteus->SendSysEx(badDevice));
    EXPECT_EQ(Log().Count(QStringLiteral("Refused to send a SysEx message")), 2);
    EXPECT_TRUE(proteus->SendSysEx(fine));
    // Only the correct message reached the wire, and the listener heard only that one.
    EXPECT_EQ(ToModule(), std::vector<QByteArray>{Hex("F0 18 0F 00 55 01 02 01 02 7F 3F F7")});
    EXPECT_EQ(listener.calls, QStringList{QStringLiteral("sysex f0 18 0f 00 55 01 02 01 02 7f 3f f7")});
    proteus->RemoveListener(&listener);
}

// ---- Listeners and progress -----------------------------------------------------------------

TEST_F(ProteusExchange, StackedProgressReportsToEveryListener)
{
    struct Row {
        const char* name;
        std::function<void(Proteus*)> run;
        QStringList calls;
    } rows[] = {
        {"an inactive progress sends nothing",
         [](Proteus* p) {
             // Inactive, neither the constructor, the text, the step nor the destructor reaches a
             // listener.
             StackedProgress progress(p, false, 0, 10, u"Dumping Preset %d:%d", 0, 5);
             progress.SetText(u"%s", u"text");
             progress.Step();
         },
         {}},
        {"begin, text, step and end",
         [](Proteus* p) {
             StackedProgress progress(p, true, 0, 10, u"%s %d:%d", u"Dumping Preset", 0, 5);
             progress.SetText(u"Block %d", 2);
             progress.Step();
         },
         {QStringLiteral("begin 0 10 Dumping Preset 0:5"), QStringLiteral("text Block 2"), QStringLiteral("step"),
          QStringLiteral("end")}},
        {"nested progress ends inside the outer one",
         [](Proteus* p) {
             StackedProgress outer(p, true, 0, 2, u"Backing Up Module");
             {
                 // The inner progress begins and ends while the outer one is still running, so its
                 // end comes before the outer one's step.
                 StackedProgress inner(p, true, 0, 7, u"Checking Hardware");
             }
             outer.Step();
         },
         {QStringLiteral("begin 0 2 Backing Up Module"), QStringLiteral("begin 0 7 Checking Hardware"),
          QStringLiteral("end"), QStringLiteral("step"), QStringLiteral("end")}},
        {"texts are cut to 255 characters",
         [](Proteus* p) {
             const QString longText(300, QLatin1Char('x'));
             // Both the title and later texts are cut to 255 characters before the listeners see
             // them.
             StackedProgress progress(p, true, 1, 3, u"%s", longText);
             progress.SetText(u"%s!", longText);
         },
         {QStringLiteral("begin 1 3 ") + QString(255, QLatin1Char('x')), QStringLiteral("text ") + QString(255, QLatin1Char('x')),
          QStringLiteral("end")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingListener first;
        RecordingListener second;
        proteus->AddListener(&first);
        proteus->AddListener(&second);
        row.run(proteus.get());
        EXPECT_EQ(first.calls, row.calls);
        EXPECT_EQ(second.calls, row.calls);
        proteus->RemoveListener(&first);
        proteus->RemoveListener(&second);
    }
    // With no listener every walk does nothing, and nobody refuses a change.
    StackedProgress alone(proteus.get(), true, 0, 1, u"x");
    alone.Step();
    EXPECT_TRUE(proteus->NotifyParameterChanging(nullptr));
}

TEST_F(ProteusExchange, ListenersMayRemoveThemselvesAndOthersWhileNotified)
{
    // Four listeners in address order: the walk goes in that order.
    std::vector<std::unique_ptr<RecordingListener>> listeners;
    for (int i = 0; i < 4; ++i)
        listeners.push_back(std::make_unique<RecordingListener>());
    // Sorted by address so the test knows which listener the walk reaches first, second and so on.
    std::sort(listeners.begin(), listeners.end(),
              [](const auto& a, const auto& b) { return std::less<>()(a.get(), b.get()); });
    RecordingListener* first = listeners[0].get();
    RecordingListener* middle = listeners[1].get();
    RecordingListener* removed = listeners[2].get();
    for (auto& l : listeners)
        proteus->AddListener(l.get());
    RecordingListener late;

    // The first one, when told, removes itself and the third, removes and
    // destroys the last one, and adds another that hears from the next walk on.
    first->onCall = [&](const QString&) {
        proteus->RemoveListener(first);
        proteus->RemoveListener(removed);
        proteus->RemoveListener(listeners[3].get());
        listeners[3].reset();
        proteus->AddListener(&late);
    };
    proteus->NotifyProgressStep();
    EXPECT_EQ(first->calls, QStringList{QStringLiteral("step")});
    EXPECT_EQ(middle->calls, QStringList{QStringLiteral("step")});
    // The third listener was removed before its turn and heard nothing; the one added during the
    // walk first hears from the next walk.
    EXPECT_TRUE(removed->calls.isEmpty());
    EXPECT_TRUE(late.calls.isEmpty());

    proteus->NotifyEndProgress();
    // The first listener removed itself, so it heard only the first step.
    EXPECT_EQ(first->calls.size(), 1);
    EXPECT_EQ(middle->calls, (QStringList{QStringLiteral("step"), QStringLiteral("end")}));
    EXPECT_TRUE(removed->calls.isEmpty());
    EXPECT_EQ(late.calls, QStringList{QStringLiteral("end")});

    // The first refusal ends the asking.
    middle->allowChange = false;
    late.allowChange = true;
    EXPECT_FALSE(proteus->NotifyParameterChanging(nullptr));
    const int asked = int(middle->calls.count(QStringLiteral("changing"))) + int(late.calls.count(QStringLiteral("changing")));
    // If middle comes before late in address order, its refusal ends the asking after one
    // question; otherwise late is asked first, allows, and middle is asked second.
    EXPECT_EQ(asked, std::less<>()(middle, &late) ? 1 : 2);
    proteus->RemoveListener(middle);
    proteus->RemoveListener(&late);
}
