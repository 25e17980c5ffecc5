// MidiPort over the loopback backend: the device side of each test holds the
// far end of the ports.
#include "AlternatePortDouble.h"
#include "MidiTestSupport.h"

#include "core/RegistryKey.h"
#include "midi/LoopbackBackend.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using namespace miditest;

// Counts a port reports when it is open with nothing in flight. Compared with kClosedIdle, ten
// buffers have moved from the first count to the fourth, which is the count that drops to zero
// when the owner keeps every buffer the input filled.
constexpr MidiBufferCounts kOpenIdle{10, 0, 0, 10, 20, 0};
// Counts of a port that has no open input: all twenty buffers sit in the first count. A new port
// reports these before any open, and a closed port reports them again once its buffers are back.
constexpr MidiBufferCounts kClosedIdle{20, 0, 0, 0, 20, 0};

// Each test gets a fresh environment, a loopback backend and one device. Members are destroyed in
// reverse order, so the device and backend go before the environment that installed the logger and
// presenter.
class MidiPortTest : public ::testing::Test {
protected:
    // Records the live buffer total so that a test can check that destroying its port frees every
    // buffer the port made.
    void SetUp() override { liveBefore = _MidiBuffer::LiveCount(); }

    // Opens port on the module device and waits for its connect.
    void OpenAndConnect(RecordingPort& port)
    {
        // OpenPort takes the input number, the output number and the open timeout in milliseconds.
        // It returns before the connect notification arrives, which only PumpMessages dispatches.
        ASSERT_TRUE(port.OpenPort(0, 0, 5000));
        // Exactly one connect is required, so a doubled connect fails the helper. An ASSERT inside
        // a void helper only returns from the helper, not from the test.
        ASSERT_TRUE(PumpUntil(port, [&] { return port.Count(MIDI_NOTIFY_CONNECT) == 1; }));
        // Cleared so that the calling test compares only the events that follow the connect.
        port.events.clear();
    }

    // Hands bytes to the port's input and waits until the port has them all.
    void DeliverToPort(const Bytes& bytes)
    {
        // The device end writes into the loopback. Without the Flush, a later PumpUntil could
        // start before the port's input has the bytes and queued its notifications.
        device->Send(bytes);
        // Flush does not pump the port. The notifications stay posted, and received buffers stay
        // queued, until the test pumps.
        ASSERT_TRUE(backend->Flush(5s));
    }

    // Constructed first, so the memory settings store, recording logger and presenter are in place
    // before the backend and any port exist.
    TestEnvironment env;
    std::shared_ptr<LoopbackBackend> backend = std::make_shared<LoopbackBackend>();
    // The first device added; the tests open it as number 0 for both input and output.
    std::shared_ptr<LoopbackDevice> device = backend->AddDevice(QStringLiteral("Module"));
    long liveBefore = 0;
};

TEST_F(MidiPortTest, OpenReportsOneConnectAndCloseOneDisconnect)
{
    {
        // The inner scope destroys the port before the live buffer total is compared at the end of
        // the test.
        RecordingPort port(true, backend);
        // A port that was never opened already reports all twenty buffers in its first count.
        EXPECT_EQ(port.GetBufferCounts(), kClosedIdle);
        ASSERT_TRUE(port.OpenPort(0, 0, 5000));
        // The open timer runs from OpenPort until the connect is dispatched.
        EXPECT_TRUE(port.IsOpenTimerRunning());
        EXPECT_TRUE(device->IsInputOpen());
        EXPECT_TRUE(device->IsOutputOpen());
        EXPECT_EQ(port.GetBufferCounts(), kOpenIdle);

        // Waits for any event, so a wrong first event is caught by the comparison that follows
        // rather than by a timeout.
        ASSERT_TRUE(PumpUntil(port, [&] { return !port.events.empty(); }));
        EXPECT_EQ(port.events, (std::vector<Event>{{MIDI_NOTIFY_CONNECT}}));
        EXPECT_FALSE(port.IsOpenTimerRunning()) << "the connect stops the open timer";

        // ClosePort closes both device ends at once, but the disconnect is only seen after
        // pumping.
        EXPECT_TRUE(port.ClosePort());
        EXPECT_FALSE(device->IsInputOpen());
        EXPECT_FALSE(device->IsOutputOpen());
        ASSERT_TRUE(PumpUntil(port, [&] { return port.events.size() == 2; }));
        // One more pump after reaching two events, so a third, unwanted event would show up in the
        // comparison.
        port.PumpMessages();
        EXPECT_EQ(port.events, (std::vector<Event>{{MIDI_NOTIFY_CONNECT}, {MIDI_NOTIFY_DISCONNECT}}));
        EXPECT_EQ(port.GetBufferCounts(), kClosedIdle);

        // A second open closes nothing that is not open and connects again.
        port.events.clear();
        // An input number of -1 opens the output alone, so the device input stays closed.
        ASSERT_TRUE(port.OpenPort(-1, 0, 5000));
        EXPECT_FALSE(device->IsInputOpen());
        ASSERT_TRUE(PumpUntil(port, [&] { return port.Count(MIDI_NOTIFY_CONNECT) == 1; }));
        // Reopening with the output at -1 closes the open output. This is reported as a
        // disconnect, and the new input then reports its own connect, giving connect, disconnect,
        // connect.
        ASSERT_TRUE(port.OpenPort(0, -1, 5000)); // closes the output first
        EXPECT_FALSE(device->IsOutputOpen());
        EXPECT_TRUE(device->IsInputOpen());
        ASSERT_TRUE(PumpUntil(port, [&] { return port.events.size() == 3; }));
        EXPECT_EQ(port.events, (std::vector<Event>{{MIDI_NOTIFY_CONNECT}, {MIDI_NOTIFY_DISCONNECT},
                                                   {MIDI_NOTIFY_CONNECT}}));
    }
    // Compared after the port has gone out of scope, so any buffer still held would leave the
    // total above its starting value.
    EXPECT_EQ(_MidiBuffer::LiveCount(), liveBefore) << "every buffer is freed with the port";
}

TEST_F(MidiPortTest, OpenThatIsNotReportedInTimeClosesAndTellsTheUser)
{
    // One row per way an open can go unreported. The timeout is only 30 ms, so each row quickly
    // reaches the point where the port gives up.
    struct Row {
        const char* name;
        bool devicePort;
        int in, out;
        bool holdOpen;
        // Selects ProcessUntil or PumpUntil for the wait, so the timeout is shown to work from
        // both dispatch paths.
        bool eventLoop; // the timer fires from the event loop, else from PumpMessages
        QString text;
    };
    // Row one asks for no direction, so nothing can ever report open. The other rows hold the
    // device's open report back, and the alternate port shows its own text.
    const Row rows[] = {
        {"nothing requested, device port", true, -1, -1, false, false, "Device not responding"},
        {"silent device, alternate port", false, 0, 0, true, false, "The controller or B port is not responding"},
        {"silent device, from the event loop", true, 0, -1, true, true, "Device not responding"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The presenter is shared by all rows, so earlier texts must not count for this row.
        env.presenter->texts.clear();
        // With HoldOpen the device opens but withholds its open report until ReportOpen.
        device->HoldOpen(r.holdOpen);
        RecordingPort port(r.devicePort, backend);
        ASSERT_TRUE(port.OpenPort(r.in, r.out, 30));
        auto shown = [&] { return !env.presenter->texts.isEmpty(); };
        ASSERT_TRUE(r.eventLoop ? ProcessUntil(shown) : PumpUntil(port, shown));
        EXPECT_EQ(env.presenter->texts, QStringList{r.text});
        EXPECT_TRUE(env.logger->Contains(r.text)) << "the message is logged";
        // After the timeout the port has closed both directions, including the device end, and
        // stopped its timer.
        EXPECT_FALSE(port.IsInputOpen());
        EXPECT_FALSE(port.IsOutputOpen());
        EXPECT_FALSE(device->IsInputOpen());
        EXPECT_FALSE(port.IsOpenTimerRunning());

        // A late report finds the port closed: the owner hears nothing, ever.
        device->ReportOpen();
        ASSERT_TRUE(backend->Flush(5s));
        port.PumpMessages();
        EXPECT_TRUE(port.events.empty());
        EXPECT_EQ(env.presenter->texts.size(), 1);
    }
}

TEST_F(MidiPortTest, ConnectPostedBeforeTheTimerFellDueWins)
{
    RecordingPort port(true, backend);
    // A 20 ms timeout, made to expire while the connect is still queued.
    ASSERT_TRUE(port.OpenPort(0, 0, 20));
    // Let the timer fall due with the connect still waiting in the queue.
    std::this_thread::sleep_for(40ms);
    // A single pump must dispatch the connect and cancel the due timer. Otherwise the port would
    // close and show a message box.
    port.PumpMessages();
    EXPECT_EQ(port.events, (std::vector<Event>{{MIDI_NOTIFY_CONNECT}}));
    EXPECT_FALSE(port.IsOpenTimerRunning());
    EXPECT_TRUE(env.presenter->texts.isEmpty());
    EXPECT_TRUE(port.IsInputOpen());
}

TEST_F(MidiPortTest, FailedOpenEndsClosedAndLogged)
{
    struct Row {
        const char* name;
        int in, out;
        QString logged;
        std::vector<Event> events;
    };
    // Only device 0 exists, so input 5 and output 7 fail. Only the start of each log line, up to
    // the result code, is matched.
    const Row rows[] = {
        {"no such input", 5, 0, "Failed to open MIDI input Port (0x2 ", {}},
        // The input opened and was reported before the output failed.
        {"no such output", 0, 7, "Failed to open MIDI output Port (0x2 ",
         {{MIDI_NOTIFY_CONNECT}, {MIDI_NOTIFY_DISCONNECT}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RecordingPort port(true, backend);
        // The failure is returned by OpenPort itself, not reported later through a notification.
        EXPECT_FALSE(port.OpenPort(r.in, r.out, 5000));
        EXPECT_TRUE(env.logger->Contains(r.logged));
        EXPECT_FALSE(port.IsInputOpen());
        EXPECT_FALSE(port.IsOutputOpen());
        EXPECT_FALSE(port.IsOpenTimerRunning());
        EXPECT_FALSE(device->IsInputOpen());
        // The failed open hands its buffers back, so the port ends with the same counts as one
        // never opened.
        EXPECT_EQ(port.GetBufferCounts(), kClosedIdle);
        // The result is ignored: with no expected events the condition holds at once, and the
        // extra pump below catches anything unexpected.
        PumpUntil(port, [&] { return port.events.size() >= r.events.size(); });
        port.PumpMessages();
        EXPECT_EQ(port.events, r.events);
    }
}

TEST_F(MidiPortTest, SendsReachTheDeviceWholeAndInOrder)
{
    RecordingPort port(true, backend);
    // Short messages are packed with the status in the low byte. Sending 0x643C90 yields the bytes
    // 90 3C 64, a note-on of key 60 at velocity 100.
    EXPECT_FALSE(port.Send(0x643C90u)) << "closed output";
    OpenAndConnect(port);

    // 1024 bytes is the largest SysEx Send accepts; one byte more is refused and logged.
    const Bytes largest = MakeSysEx(1024);
    const Bytes small = MakeSysEx(12, 5);
    ASSERT_TRUE(port.Send(largest.data(), unsigned(largest.size())));
    ASSERT_TRUE(port.SendNoteOn(0, 60, 100));
    ASSERT_TRUE(port.Send(small.data(), unsigned(small.size())));
    ASSERT_TRUE(port.SendClock());

    const Bytes tooLong = MakeSysEx(1025);
    EXPECT_FALSE(port.Send(tooLong.data(), unsigned(tooLong.size())));
    EXPECT_TRUE(env.logger->Contains("Cannot send messages larger than preconfigured size"));
    // The low byte 0x3C is below 0x80, so the message has no status byte and Send refuses it.
    EXPECT_FALSE(port.Send(0x3Cu)) << "no status byte";

    // Waits for exactly the four accepted sends. The two refused sends must not reach the device.
    ASSERT_TRUE(device->WaitForReceived(4, 5s));
    ASSERT_TRUE(backend->Flush(5s));
    EXPECT_EQ(device->Received(), (std::vector<Bytes>{largest, {0x90, 60, 100}, small, {0xF8}}));
    // OnSent is called only for SysEx sends. The note-on and the clock are missing from this list
    // though the device got them.
    EXPECT_EQ(port.sent, (std::vector<Bytes>{largest, small})) << "OnSent sees every SysEx sent";
    // Every output buffer taken for a SysEx has been returned once the device received it.
    EXPECT_EQ(port.GetBufferCounts(), kOpenIdle) << "output buffers are back in the pool";
}

TEST_F(MidiPortTest, NotificationsArriveInTheOrderTheyHappened)
{
    RecordingPort port(true, backend);
    const Bytes first = MakeSysEx(20, 1);
    const Bytes second = MakeSysEx(9, 2);
    // The device answers at once, while the owner's connect handling is still
    // running and pumps for the replies itself, as a connect sequence does.
    port.onConnect = [&] {
        // Two SysEx messages with a note-on and a clock between them. The short messages must be
        // dispatched between the SysEx notifications, not grouped.
        device->Send(Bytes{0xF0, 1, 2, 3, 0xF7, 0x90, 60, 100, 0xF0, 9, 0xF7, 0xF8});
        // Stops after three events, connect plus two, so the rest are left for the outer pump.
        PumpUntil(port, [&] { return port.events.size() >= 3; });
    };
    ASSERT_TRUE(port.OpenPort(0, 0, 5000));
    ASSERT_TRUE(PumpUntil(port, [&] { return port.events.size() >= 5; }));
    // An extra pump shows that no sixth event follows.
    port.PumpMessages();

    const std::vector<Event> expected = {{MIDI_NOTIFY_CONNECT},       {MIDI_NOTIFY_INCOMING_MESSAGE},
                                         {MIDI_NOTIFY_SHORT_DATA, 0x643C90u}, {MIDI_NOTIFY_INCOMING_MESSAGE},
                                         {MIDI_NOTIFY_SHORT_DATA, 0xF8u}};
    EXPECT_EQ(port.events, expected);
    EXPECT_EQ(port.received, (std::vector<Bytes>{{0xF0, 1, 2, 3, 0xF7}, {0xF0, 9, 0xF7}}));
    EXPECT_EQ(port.GetBufferCounts(), kOpenIdle);

    // Several messages in a row each fill a buffer of their own.
    port.events.clear();
    port.received.clear();
    Bytes both = first;
    // The two SysEx messages are joined into one delivery. The port must still split them at the
    // F7 into two buffers.
    both.insert(both.end(), second.begin(), second.end());
    DeliverToPort(both);
    ASSERT_TRUE(PumpUntil(port, [&] { return port.received.size() == 2; }));
    EXPECT_EQ(port.received, (std::vector<Bytes>{first, second}));
}

TEST_F(MidiPortTest, SysExInPiecesIsPutTogetherAndLongOnesFillSeveralBuffers)
{
    struct Row {
        const char* name;
        // The first flag and the number are varied by the rows. Their names show the first as
        // delivering in pieces and the number as the piece size.
        LoopbackBackend::Options options;
        std::size_t length;
        // Each SysEx buffer holds 1024 bytes. For example, 1500 bytes fill one buffer and leave
        // 476 for a second, and 2049 leave 1 byte for a third.
        std::vector<std::size_t> buffers; // the byte counts the owner receives
    };
    const Row rows[] = {
        {"300 bytes in pieces of 100", {true, 100, false}, 300, {300}},
        {"1024 bytes in pieces of 7", {true, 7, false}, 1024, {1024}},
        {"1500 bytes in pieces of 1024", {true, 1024, false}, 1500, {1024, 476}},
        {"1500 bytes whole", {false, 1024, false}, 1500, {1024, 476}},
        {"2049 bytes in pieces of 100", {true, 100, false}, 2049, {1024, 1024, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Options are given when the backend is built, so each row builds its own backend and
        // device.
        auto chunked = std::make_shared<LoopbackBackend>(r.options);
        auto far = chunked->AddDevice(QStringLiteral("Module"));
        // Declared after the backend, so the port is destroyed before the backend it uses.
        RecordingPort port(true, chunked);
        ASSERT_TRUE(port.OpenPort(0, 0, 5000));
        const Bytes message = MakeSysEx(r.length);
        far->Send(message);
        ASSERT_TRUE(chunked->Flush(5s));
        // Waits for the number of buffers the row expects. A missing buffer ends in a timeout, not
        // a wrong comparison.
        ASSERT_TRUE(PumpUntil(port, [&] { return port.received.size() == r.buffers.size(); }));
        port.PumpMessages();

        std::vector<std::size_t> sizes;
        Bytes joined;
        // The sizes check how the SysEx was split; the joined bytes check that the split lost or
        // repeated nothing.
        for (const Bytes& b : port.received) {
            sizes.push_back(b.size());
            joined.insert(joined.end(), b.begin(), b.end());
        }
        EXPECT_EQ(sizes, r.buffers);
        EXPECT_EQ(joined, message) << "nothing lost, nothing doubled";
        EXPECT_TRUE(port.errors.empty());
        // Every buffer that was filled went back to the input after being read.
        EXPECT_EQ(port.GetBufferCounts(), kOpenIdle);
    }
}

TEST_F(MidiPortTest, BadInputGoesToTheErrorQueueOrAsShortError)
{
    RecordingPort port(true, backend);
    OpenAndConnect(port);

    // A SysEx cut short by a note-on: what came of it is an error, the note
    // is delivered.
    DeliverToPort({0xF0, 0x18, 0x0F, 0x90, 60, 100});
    // An error reported by the backend itself, which must reach the error queue as it came.
    device->SendLongError(Bytes{0xF0, 0x7F, 0x7F});
    // Passed through unchanged as a short error with the same packed value.
    device->SendShortError(0x123456);
    // Data bytes without a status are reported as a short error packed with the first byte lowest:
    // 12 then 34 gives 0x3412.
    DeliverToPort({0x12, 0x34}); // data bytes with no status
    // SendLongError and SendShortError are not flushed by DeliverToPort, so this Flush covers
    // them.
    ASSERT_TRUE(backend->Flush(5s));
    ASSERT_TRUE(PumpUntil(port, [&] { return port.events.size() == 5; }));
    port.PumpMessages();

    const std::vector<Event> expected = {{MIDI_NOTIFY_INCOMING_ERROR},
                                         {MIDI_NOTIFY_SHORT_DATA, 0x643C90u},
                                         {MIDI_NOTIFY_INCOMING_ERROR},
                                         {MIDI_NOTIFY_SHORT_ERROR, 0x123456u},
                                         {MIDI_NOTIFY_SHORT_ERROR, 0x3412u}};
    EXPECT_EQ(port.events, expected);
    // Two error buffers hold the cut SysEx and the backend's error. No good SysEx arrived, so the
    // received list stays empty.
    EXPECT_EQ(port.errors, (std::vector<Bytes>{{0xF0, 0x18, 0x0F}, {0xF0, 0x7F, 0x7F}}));
    EXPECT_TRUE(port.received.empty());
    EXPECT_EQ(port.GetBufferCounts(), kOpenIdle) << "error buffers handed back return to the input";
}

TEST_F(MidiPortTest, SysExCutShortAfterAFullBufferIsStillAnError)
{
    // A SysEx longer than one buffer hands its full buffers over as they fill;
    // a status byte after that must still tell the owner that it broke off,
    // also when nothing of it is left over for the error buffer.
    struct Row {
        const char* name;
        // The length counts the F0 but no F7, so the message is still open when the cut bytes
        // arrive.
        std::size_t length;           // SysEx bytes before the cut (F0 and data)
        Bytes cut;                    // what cuts it
        // Good buffers expected in received. In the last row the new SysEx that cuts the old one
        // is delivered whole as the 3-byte buffer.
        std::vector<std::size_t> buffers;
    };
    const Row rows[] = {
        {"cut by a note-on in the second buffer", 1500, {0x90, 60, 100}, {1024}},
        {"cut by a note-on at the buffer boundary", 1024, {0x90, 60, 100}, {1024}},
        {"cut by a new SysEx at the second boundary", 2048, {0xF0, 0x01, 0xF7}, {1024, 1024, 3}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RecordingPort port(true, backend);
        OpenAndConnect(port);
        // MakeSysEx ends every message with F7. Building one byte more and dropping the last
        // leaves exactly length bytes with no end.
        Bytes bytes = MakeSysEx(r.length + 1);
        bytes.pop_back(); // no F7: the cut ends it
        // What the full buffers did not take (nothing at a boundary).
        const Bytes expectedError(bytes.begin() + long(1024 * (r.length / 1024)), bytes.end());
        bytes.insert(bytes.end(), r.cut.begin(), r.cut.end());
        DeliverToPort(bytes);
        // An empty error buffer must still be reported, so waiting for exactly one error shows the
        // cut was not swallowed.
        ASSERT_TRUE(PumpUntil(port, [&] { return port.errors.size() == 1; })) << "the owner never heard of the cut";
        port.PumpMessages();

        std::vector<std::size_t> sizes;
        for (const Bytes& b : port.received)
            sizes.push_back(b.size());
        EXPECT_EQ(sizes, r.buffers);
        EXPECT_EQ(port.errors[0], expectedError);
        // The error comes after the good buffers of the same message.
        const auto error = std::find(port.events.begin(), port.events.end(), Event{MIDI_NOTIFY_INCOMING_ERROR});
        ASSERT_NE(error, port.events.end());
        // Full buffers handed over before the cut must come before the error. The count is length
        // / 1024: 1 for 1500 and 1024, and 2 for 2048.
        EXPECT_EQ(std::count(port.events.begin(), error, Event{MIDI_NOTIFY_INCOMING_MESSAGE}),
                  long(r.length / 1024));
        EXPECT_EQ(port.GetBufferCounts(), kOpenIdle);
        // The port is closed before it goes out of scope, so the next row opens a device that
        // nothing holds.
        port.ClosePort();
    }
}

TEST_F(MidiPortTest, BuffersKeptByTheOwnerStarveTheInputUntilReopened)
{
    RecordingPort port(true, backend);
    // With keepBuffers the owner reads each buffer but never hands it back, so the input runs out
    // of buffers.
    port.keepBuffers = true;
    OpenAndConnect(port);

    // Eleven messages for the ten buffers an open input holds. The last finds no buffer.
    for (int i = 0; i < 11; ++i)
        device->Send(MakeSysEx(8, std::uint8_t(i)));
    ASSERT_TRUE(backend->Flush(5s));
    ASSERT_TRUE(PumpUntil(port, [&] { return port.received.size() == 10; }));
    port.PumpMessages();
    // Pumped once more after reaching ten, to show that the eleventh SysEx never arrives late.
    EXPECT_EQ(port.received.size(), 10u) << "the eleventh SysEx found no buffer";
    // The fourth count is now zero: all ten buffers are with the owner, and the ten in the first
    // count were never given to the input.
    EXPECT_EQ(port.GetBufferCounts(), (MidiBufferCounts{10, 0, 0, 0, 20, 0}));
    bool logged = false;
    // The loss line is looked for among the waiting lines of TheTmpLogStore, not in the recording
    // logger.
    for (const QString& line : TheTmpLogStore().TakeWaiting())
        logged = logged || line.contains("No MIDI input buffer free: SysEx data lost");
    EXPECT_TRUE(logged);

    // Reopening hands ten fresh buffers to the input.
    ASSERT_TRUE(port.OpenPort(0, 0, 5000));
    EXPECT_EQ(port.GetBufferCounts(), (MidiBufferCounts{0, 0, 0, 10, 20, 0}));
    DeliverToPort(MakeSysEx(8, 99));
    ASSERT_TRUE(PumpUntil(port, [&] { return port.received.size() == 11; }));
    EXPECT_EQ(port.received.back(), MakeSysEx(8, 99));

    // Buffers kept across a close cannot go back to a closed input: handing
    // them back fails and frees them.
    port.ClosePort();
    // Copied out and the list cleared, so this reference is the only one the test still holds.
    TPtr<_MidiBuffer> kept = port.kept.front();
    port.kept.clear();
    // The input is closed, so the buffer cannot be added back. The release fails and logs the
    // result code.
    EXPECT_FALSE(port.ReleaseIncomingMessage(kept));
    EXPECT_TRUE(env.logger->Contains("Failed to add MIDI input Port buffer (0x5 "));
}

TEST_F(MidiPortTest, CloseEmptiesQueuesAndInUseMaps)
{
    RecordingPort port(true, backend);
    OpenAndConnect(port);
    // DeliverToPort does not pump, so each buffer stays in its queue with its notification posted.
    DeliverToPort(MakeSysEx(16));
    // F0 01 cut by a note-off: one error buffer, and the note-off as short data.
    DeliverToPort({0xF0, 1, 0x80, 60, 0});     // one error buffer
    // A SysEx without F7, so its buffer is still being filled when the port closes.
    DeliverToPort({0xF0, 1, 2});               // a SysEx still being filled
    // One buffer waits in each of the second and third counts, and eight remain counted with the
    // input.
    EXPECT_EQ(port.GetBufferCounts(), (MidiBufferCounts{10, 1, 1, 8, 20, 0}));

    // Handing the same buffer back twice would let the input fill it twice.
    TPtr<_MidiBuffer> held;
    ASSERT_TRUE(port.GetIncomingMessage(held));
    // The first release hands the buffer back to the input.
    ASSERT_TRUE(port.ReleaseIncomingMessage(held));
    // The second release of the same buffer must fail. If it succeeded, the input would hold the
    // buffer twice and fill it twice.
    EXPECT_FALSE(port.ReleaseIncomingMessage(held));
    // Drops the test's reference, so only the port still knows the buffer.
    held = nullptr;

    port.ClosePort();
    // Buffers with the input return to the pool; queued ones are dropped.
    EXPECT_EQ(port.GetBufferCounts(), (MidiBufferCounts{19, 0, 0, 0, 20, 0}));
    TPtr<_MidiBuffer> none;
    EXPECT_FALSE(port.GetIncomingMessage(none));
    EXPECT_FALSE(port.GetIncomingError(none));

    // The notifications posted before the close still arrive and find nothing.
    ASSERT_TRUE(PumpUntil(port, [&] { return port.Count(MIDI_NOTIFY_DISCONNECT) == 1; }));
    EXPECT_EQ(port.Count(MIDI_NOTIFY_INCOMING_MESSAGE), 1);
    EXPECT_EQ(port.Count(MIDI_NOTIFY_INCOMING_ERROR), 1);
    EXPECT_TRUE(port.received.empty());
    EXPECT_TRUE(port.errors.empty());
}

TEST_F(MidiPortTest, DeviceThatGoesAwayDisconnectsAndRefusesSends)
{
    RecordingPort port(true, backend);
    OpenAndConnect(port);
    // The device reports that it closed while the port still has it open; the port must report
    // this as a disconnect.
    device->ReportClosed();
    ASSERT_TRUE(PumpUntil(port, [&] { return port.Count(MIDI_NOTIFY_DISCONNECT) == 1; }));
    const Bytes message = MakeSysEx(10);
    // The output is now gone, so the send is refused and its result code is logged.
    EXPECT_FALSE(port.Send(message.data(), unsigned(message.size())));
    EXPECT_TRUE(env.logger->Contains("Failed to send output buffer (0x43 "));
    EXPECT_EQ(port.GetBufferCounts(), kOpenIdle) << "the refused buffer is back in the pool";
    // Closing after the device already left must not report a second disconnect.
    port.ClosePort();
    port.PumpMessages();
    EXPECT_EQ(port.Count(MIDI_NOTIFY_DISCONNECT), 1) << "one disconnect per connect";
}

TEST_F(MidiPortTest, CaptureFilesHoldTheDevicePortsSysEx)
{
    for (const bool devicePort : {true, false}) {
        SCOPED_TRACE(devicePort ? "device port" : "alternate port");
        QTemporaryDir dir;
        const QString inPath = dir.filePath("in.syx");
        const QString outPath = dir.filePath("out.syx");
        // Stale files are written first, so the checks after construction show that building a
        // port deletes the old capture.
        for (const QString& path : {inPath, outPath}) {
            QFile stale(path);
            ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
            stale.write("stale");
        }
        // The paths are read from the Trace key. Both values are deleted at the end so that later
        // rows and tests capture nothing.
        RegistryKey trace(GetTraceKeyPath(), true);
        trace.WriteString("TabrineDumpIn", inPath);
        trace.WriteString("TabrineDumpOut", outPath);

        RecordingPort port(devicePort, backend);
        // Checked right after construction, before any open, for both kinds of port.
        EXPECT_FALSE(QFile::exists(inPath)) << "each run starts the capture afresh";
        EXPECT_FALSE(QFile::exists(outPath));
        OpenAndConnect(port);
        const Bytes a = MakeSysEx(10, 1), b = MakeSysEx(7, 2), reply = MakeSysEx(12, 3);
        ASSERT_TRUE(port.Send(a.data(), unsigned(a.size())));
        // Sent between the two SysEx messages; the output file must hold only a followed by b.
        ASSERT_TRUE(port.SendNoteOn(1, 60, 1)); // short messages are not captured
        ASSERT_TRUE(port.Send(b.data(), unsigned(b.size())));
        DeliverToPort(reply);
        // The reply is read through the port before the input file is compared.
        ASSERT_TRUE(PumpUntil(port, [&] { return port.received.size() == 1; }));

        auto contents = [](const QString& path) {
            QFile f(path);
            // A missing file reads as empty, so the comparison fails instead of throwing.
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        // Only the device port writes capture files. The alternate port's run leaves both paths
        // absent.
        if (devicePort) {
            Bytes both = a;
            both.insert(both.end(), b.begin(), b.end());
            EXPECT_EQ(contents(outPath), QByteArray(reinterpret_cast<const char*>(both.data()), qsizetype(both.size())));
            EXPECT_EQ(contents(inPath), QByteArray(reinterpret_cast<const char*>(reply.data()), qsizetype(reply.size())));
        } else {
            EXPECT_FALSE(QFile::exists(outPath));
            EXPECT_FALSE(QFile::exists(inPath));
        }
        trace.DeleteValue("TabrineDumpIn");
        trace.DeleteValue("TabrineDumpOut");
    }
}

TEST_F(MidiPortTest, ShortMessagesAreTracedAtLevelFour)
{
    // An alternate port, which names itself Port:B in the trace line.
    RecordingPort port(false, backend);
    OpenAndConnect(port);
    const QString line = "MIDI_NOTE_ON Port:B chan:9 Key:60 Vel:100";

    // At level 3 the note-on is sent but not traced.
    env.logger->SetLevel(3);
    ASSERT_TRUE(port.SendNoteOn(9, 60, 100));
    EXPECT_FALSE(env.logger->Contains(line));

    env.logger->SetLevel(4);
    ASSERT_TRUE(port.SendNoteOn(9, 60, 100));
    // At level 4 the note-on is traced exactly once.
    EXPECT_EQ(env.logger->Count(line), 1);
    EXPECT_FALSE(env.logger->Contains("MidiPort::SendNoteOn")) << "entry traces are level 9";

    ASSERT_TRUE(device->WaitForReceived(2, 5s));
    // Both note-ons arrive, so the trace level changes logging only, never sending.
    EXPECT_EQ(device->Received(), (std::vector<Bytes>(2, Bytes{0x99, 60, 100}))) << "sent at either level";
}

TEST_F(MidiPortTest, SendersBuildTheirMessages)
{
    RecordingPort port(true, backend);
    OpenAndConnect(port);
    struct Row {
        const char* name;
        std::function<bool()> send;
        Bytes bytes;
    };
    // Channels keep their low nibble, data bytes keep their low seven bits, and 14-bit values
    // split into a low and a high seven bits. For example, 8192 = 64 × 128 gives 00 40, and song
    // position 130 = 1 × 128 + 2 gives 02 01.
    const Row rows[] = {
        {"note off", [&] { return port.SendNoteOff(2, 60, 64); }, {0x82, 60, 64}},
        {"note on masks note and velocity", [&] { return port.SendNoteOn(0, 0xBC, 0xE4); }, {0x90, 0x3C, 0x64}},
        {"channel above 15 keeps its low nibble", [&] { return port.SendNoteOn(17, 60, 100); }, {0x91, 60, 100}},
        {"aftertouch masks the pressure", [&] { return port.SendAfterTouch(3, 60, 0x1FF); }, {0xA3, 60, 0x7F}},
        {"control change masks the value", [&] { return port.SendControlChange(0, 7, 200); }, {0xB0, 7, 200 & 0x7F}},
        {"control change in range", [&] { return port.SendControlChange(15, 0x87, 127); }, {0xBF, 7, 127}},
        {"program change", [&] { return port.SendProgramChange(4, 0x85); }, {0xC4, 5}},
        {"channel pressure sends the value", [&] { return port.SendChannelPressure(1, 100); }, {0xD1, 100}},
        {"pitch wheel centre", [&] { return port.SendPitchWheel(0, 8192); }, {0xE0, 0x00, 0x40}},
        {"pitch wheel top", [&] { return port.SendPitchWheel(5, 16383); }, {0xE5, 0x7F, 0x7F}},
        {"song position", [&] { return port.SendSongPosition(130); }, {0xF2, 2, 1}},
        {"tune select masks the song", [&] { return port.SendTuneSelect(0x85); }, {0xF3, 5}},
        {"tune request", [&] { return port.SendTuneRequest(); }, {0xF6}},
        {"clock", [&] { return port.SendClock(); }, {0xF8}},
        {"start", [&] { return port.SendStart(); }, {0xFA}},
        {"continue", [&] { return port.SendContinue(); }, {0xFB}},
        {"stop", [&] { return port.SendStop(); }, {0xFC}},
        {"active sensing", [&] { return port.SendActiveSensing(); }, {0xFE}},
        {"reset", [&] { return port.SendReset(); }, {0xFF}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Cleared per row, so each row compares only its own message.
        device->ClearReceived();
        ASSERT_TRUE(r.send());
        ASSERT_TRUE(device->WaitForReceived(1, 5s));
        EXPECT_EQ(device->Received(), std::vector<Bytes>{r.bytes});
    }
}

TEST_F(MidiPortTest, ShortSendsFromAnotherThreadDoNotDisturbSysEx)
{
    RecordingPort port(true, backend);
    OpenAndConnect(port);
    constexpr int kNotes = 400;
    constexpr int kSysEx = 60;
    // Short sends from a second thread run while this thread sends SysEx, sharing one output.
    std::thread ticker([&] {
        for (int i = 0; i < kNotes; ++i)
            port.SendNoteOn(0, unsigned(i & 0x7F), 1);
    });
    for (int i = 0; i < kSysEx; ++i) {
        const Bytes m = MakeSysEx(200, std::uint8_t(i));
        ASSERT_TRUE(port.Send(m.data(), unsigned(m.size())));
    }
    ticker.join();
    // Waits for all 460 messages, with a longer limit because of the volume.
    ASSERT_TRUE(device->WaitForReceived(kNotes + kSysEx, 10s));

    int notes = 0, sysex = 0;
    for (const Bytes& m : device->Received()) {
        if (m.front() == 0xF0)
            EXPECT_EQ(m, MakeSysEx(200, std::uint8_t(sysex++))) << "SysEx intact and in order";
        else if (m.size() == 3 && m[0] == 0x90)
            ++notes;
        else
            ADD_FAILURE() << "stray message";
    }
    EXPECT_EQ(notes, kNotes);
    EXPECT_EQ(sysex, kSysEx);
    // With both threads done and all messages received, every output buffer is back in the pool.
    EXPECT_EQ(port.GetBufferCounts(), kOpenIdle);
}

TEST_F(MidiPortTest, AlternatePortPassesControllerInputToTheModule)
{
    // The second device added, opened below as input 1.
    auto keyboard = backend->AddDevice(QStringLiteral("Keyboard"));
    RecordingPort module(true, backend);
    OpenAndConnect(module);
    int channel = 5;
    // Forwarded messages go to the module port. The channel getter returns whatever channel holds
    // when each message is forwarded.
    AlternatePortDouble alternate([&](std::uint32_t m) { module.Send(m); }, [&] { return channel; }, backend);
    ASSERT_TRUE(alternate.OpenPort(1, -1, 5000));
    ASSERT_TRUE(PumpUntil(alternate, [&] { return alternate.connects == 1; }));
    EXPECT_FALSE(alternate.IsOpenTimerRunning()) << "its own work, then the port's";

    // A note-on on channel 2, clock, a two-byte F1 message, a SysEx, a control change on channel 3
    // and active sensing.
    keyboard->Send(Bytes{0x92, 60, 100, 0xF8, 0xF1, 5, 0xF0, 1, 2, 0xF7, 0xB3, 7, 64, 0xFE});
    ASSERT_TRUE(backend->Flush(5s));
    // All five short messages reach the alternate port, including the F1 one.
    ASSERT_TRUE(PumpUntil(alternate, [&] { return alternate.shortMessages == 5; }));
    ASSERT_TRUE(device->WaitForReceived(4, 5s));
    // Only four reach the module, with channel messages moved to channel 5. The F1 message and the
    // SysEx are not forwarded.
    EXPECT_EQ(device->Received(), (std::vector<Bytes>{{0x95, 60, 100}, {0xF8}, {0xB5, 7, 64}, {0xFE}}));
    EXPECT_EQ(alternate.GetBufferCounts(), (MidiBufferCounts{10, 0, 0, 10, 20, 0}))
        << "the SysEx buffer went back unread";
}

TEST_F(MidiPortTest, PumpEndsOnceTheHiddenWindowIsDestroyed)
{
    RecordingPort port(true, backend);
    OpenAndConnect(port);
    // Posted and flushed before the destruction, so the pump has something it must not dispatch.
    device->SendShort(0x643C90);
    ASSERT_TRUE(backend->Flush(5s));
    port.DestroyHiddenWindow();
    // PumpMessages returns false once the hidden window is gone, which ends loops such as
    // PumpUntil.
    EXPECT_FALSE(port.PumpMessages());
    EXPECT_TRUE(port.events.empty()) << "nothing is dispatched after the destruction";
}

// The open-state bits follow what the MIDI system reports, direction by
// direction: a port opened output only never reads as a whole pair.
TEST_F(MidiPortTest, OpenFlagsFollowTheReportedDirections)
{
    RecordingPort port(true, backend);
    // Zero before any open.
    EXPECT_EQ(port.GetOpenFlags(), 0u);
    OpenAndConnect(port);
    EXPECT_EQ(port.GetOpenFlags(), kMidiPairOpen);

    EXPECT_TRUE(port.ClosePort());
    ASSERT_TRUE(PumpUntil(port, [&] { return port.Count(MIDI_NOTIFY_DISCONNECT) == 1; }));
    EXPECT_EQ(port.GetOpenFlags(), 0u);

    port.events.clear();
    // Output only: the flags show the output bit alone, never the pair.
    ASSERT_TRUE(port.OpenPort(-1, 0, 5000));
    ASSERT_TRUE(PumpUntil(port, [&] { return port.Count(MIDI_NOTIFY_CONNECT) == 1; }));
    EXPECT_EQ(port.GetOpenFlags(), kMidiOutputOpen);
    EXPECT_TRUE(port.ClosePort());
}

// The loopback backend with inputs that keep what arrives until the port asks
// for it (DeliverReceived), as the JACK input does while its own thread, on a
// busy machine, has not yet handed over what the process cycle received.
class HoldingBackend final : public MidiBackend {
public:
    explicit HoldingBackend(std::shared_ptr<MidiBackend> inner) : m_inner(std::move(inner)) {}
    QString Name() const override { return m_inner->Name(); }
    std::vector<MidiPortInfo> InputPorts() override { return m_inner->InputPorts(); }
    std::vector<MidiPortInfo> OutputPorts() override { return m_inner->OutputPorts(); }
    // The HeldInput is passed to the inner backend as its sink, so received bytes land in the held
    // list. When the inner open fails, the HeldInput is dropped and the inner backend's result is
    // left as it set it.
    std::unique_ptr<MidiInputConnection> OpenInput(int number, MidiInputSink* sink, MidiResult* result) override
    {
        auto held = std::make_unique<HeldInput>(*this, sink);
        held->inner = m_inner->OpenInput(number, held.get(), result);
        return held->inner ? std::move(held) : nullptr;
    }
    // Outputs pass straight through; only input is held.
    std::unique_ptr<MidiOutputConnection> OpenOutput(int number, MidiOutputSink* sink, MidiResult* result) override
    {
        return m_inner->OpenOutput(number, sink, result);
    }
    bool ReportsOpenAndClose() const override { return m_inner->ReportsOpenAndClose(); }

    // Taken under the lock, because the inner backend adds to the list as it delivers.
    std::size_t Held()
    {
        std::lock_guard l(m_lock);
        return m_held.size();
    }

private:
    struct HeldInput final : MidiInputConnection, MidiInputSink {
        HeldInput(HoldingBackend& owner, MidiInputSink* sink) : owner(owner), sink(sink) {}
        // Closes the inner input when destroyed. This is also what happens when a failed open
        // drops the HeldInput, where inner is null and nothing is closed.
        ~HeldInput() override { Close(); }
        MidiResult Start() override { return inner->Start(); }
        void DeliverReceived() override
        {
            // The list is swapped out under the lock and delivered after it is released. The
            // sink's calls therefore never run under m_lock, and new bytes can be held meanwhile.
            std::vector<Bytes> held;
            {
                std::lock_guard l(owner.m_lock);
                held.swap(owner.m_held);
            }
            for (const Bytes& bytes : held)
                sink->OnInputBytes(bytes);
        }
        void Close() override
        {
            if (inner)
                inner->Close();
        }
        void OnInputOpened() override { sink->OnInputOpened(); }
        void OnInputClosed() override { sink->OnInputClosed(); }
        // Only received bytes are held. Open, close and error reports go to the port at once. The
        // span is copied because it does not own the bytes.
        void OnInputBytes(std::span<const std::uint8_t> bytes) override
        {
            std::lock_guard l(owner.m_lock);
            owner.m_held.emplace_back(bytes.begin(), bytes.end());
        }
        void OnInputLongError(std::span<const std::uint8_t> bytes) override { sink->OnInputLongError(bytes); }
        void OnInputShortError(std::uint32_t packed) override { sink->OnInputShortError(packed); }

        HoldingBackend& owner;
        MidiInputSink* sink;
        std::unique_ptr<MidiInputConnection> inner;
    };
    // The backend that does the real work; every call not about held input goes to it.
    std::shared_ptr<MidiBackend> m_inner;
    // Guards m_held between the inner backend's deliveries and DeliverReceived.
    std::mutex m_lock;
    // One list for the backend, shared by every input it opened. A delivery hands over all of it.
    std::vector<Bytes> m_held;
};

// A wait that gives up dispatches what has arrived first (DispatchArrived):
// that takes in what the backend has received and not yet handed over, so a
// reply that reached the program in time is not lost to a thread of the
// backend that a busy machine kept from running.
TEST_F(MidiPortTest, DispatchingWhatArrivedTakesWhatTheBackendHasNotHandedOverYet)
{
    auto holding = std::make_shared<HoldingBackend>(backend);
    RecordingPort port(true, holding);
    OpenAndConnect(port);
    const Bytes reply = MakeSysEx(20, 1);
    DeliverToPort(reply);
    // Flush returned once the loopback gave the bytes to the HeldInput. They are held there and
    // have not reached the port.
    ASSERT_EQ(holding->Held(), 1u);
    // An ordinary pump dispatches only what the port already has, so the held reply stays unread.
    port.PumpMessages();
    ASSERT_TRUE(port.received.empty());

    // DispatchArrived takes in the held bytes and dispatches them, which empties the held list.
    ASSERT_TRUE(port.DispatchArrived());
    EXPECT_EQ(port.received, (std::vector<Bytes>{reply}));
    EXPECT_EQ(holding->Held(), 0u);
    EXPECT_TRUE(port.ClosePort());
}

} // namespace
