// The on-screen keyboard's logic: the hit map, the note rules per mode, chords,
// the channel each note remembers, the repeat and clock ticks, the test-note
// keys, and the rule that a tick never reaches the owner or the surface.
#include "ControlTestSupport.h"

#include "core/Settings.h"
#include "module/ParameterIds.h"
#include "platform/SettingsStore.h"
#include "ui/controls/KeyboardLogic.h"
#include "ui/framework/CommandIds.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

// Prints a KeyboardMessage so gtest failures show the status in hex and note, velocity and channel
// in decimal; std::dec is restored before data1 so the stream is not left in hex.
inline std::ostream& operator<<(std::ostream& os, const KeyboardMessage& m)
{
    return os << std::hex << "{" << int(m.status) << " " << std::dec << int(m.data1) << " " << int(m.data2) << " ch "
              << m.channel << "}";
}

namespace {

// Expected note-on: status 0x90 with its channel bits zero, the channel carried separately in the
// fourth field as the keyboard reports it.
KeyboardMessage On(int note, int velocity, int channel = 0)
{
    return {0x90, std::uint8_t(note), std::uint8_t(velocity), channel};
}
KeyboardMessage Off(int note, int velocity, int channel = 0)
{
    return {0x80, std::uint8_t(note), std::uint8_t(velocity), channel};
}
// A status-only message with zero data and channel 0, used for the clock's start (0xFA) and stop
// (0xFC).
KeyboardMessage System(int status)
{
    return {std::uint8_t(status), 0, 0, 0};
}

/// Takes the keyboard's short messages and notes every call made off the
/// thread that built it.
class KeyboardOwner : public RecordingOwner {
public:
    // Seeds the basic-channel parameter at 0 so the keyboard finds a channel to read before any
    // test calls SetChannel.
    KeyboardOwner()
    {
        records[MULTIMODE_BASIC_CHANNEL] = ParamRecord(QStringLiteral("MULTIMODE_BASIC_CHANNEL"), MULTIMODE_BASIC_CHANNEL, 0);
    }
    // Only SHORT_MIDI_MSG edits are recorded: value's low byte becomes the status, its next byte
    // data1, romId's low byte data2 and defaultValue the channel. Every edit, recorded or not, is
    // thread-checked first. Returning true makes each send succeed.
    bool EditParameter(ParamRecord* r) override
    {
        Check();
        if (r->id == SHORT_MIDI_MSG)
            sent.push_back({std::uint8_t(r->value & 0xFF), std::uint8_t(r->value >> 8), std::uint8_t(r->romId & 0xFF),
                            r->defaultValue});
        return true;
    }
    ParamRecord* GetParameter(int id) override
    {
        Check();
        return RecordingOwner::GetParameter(id);
    }
    // Counts calls from any thread other than the one that built the owner; the counter is atomic
    // because the tick thread may reach it.
    void Check()
    {
        if (std::this_thread::get_id() != ui)
            ++offThread;
    }
    // Hands back what was recorded and empties the list, so each expectation sees only messages
    // since the previous Take.
    std::vector<KeyboardMessage> Take() { return std::exchange(sent, {}); }
    // Changes only the stored record; the channel test also calls ParameterChanged so the keyboard
    // hears of it.
    void SetChannel(int c) { records[MULTIMODE_BASIC_CHANNEL].value = c; }

    std::vector<KeyboardMessage> sent;
    std::thread::id ui = std::this_thread::get_id();
    std::atomic<int> offThread{0};
};

class KeyboardTest : public ::testing::Test {
protected:
    // A fresh in-memory store per test keeps KeyboardSettings and configuration values from
    // leaking between tests; ResetHook resets the static test-note hook state, which outlives any
    // single KeyboardLogic.
    void SetUp() override
    {
        platform::SetCurrentSettingsStore(platform::MakeMemorySettingsStore());
        GetGlobalConfigurations().SetKeyName(QStringLiteral("Settings"));
        KeyboardLogic::ResetHook();
    }
    // Drops the store so no later test reads this one's settings.
    void TearDown() override { platform::SetCurrentSettingsStore(nullptr); }
    // Read-modify-store: only the four chord offsets and the diatonic flag change. Offsets are
    // semitones above the root, e.g. Chord(4, 7, 0, 0) on 60 gives 60, 64, 67; zero entries add no
    // note.
    void Chord(int n1, int n2, int n3, int n4, bool diatonic)
    {
        KeyboardSettings s = KeyboardSettings::Read();
        s.chordNotes[0] = n1;
        s.chordNotes[1] = n2;
        s.chordNotes[2] = n3;
        s.chordNotes[3] = n4;
        s.diatonic = diatonic;
        s.Store();
    }
};

// In the upper zone velocity falls one step per pixel down (130 minus y in every row here: y=3
// gives 127, y=49 gives 81), while the lower zone keeps 81. An octave spans 70 pixels: x=4 is note
// 24, x=74 note 36. Pixels outside x 4..494 or y 3..68 hit nothing.
TEST_F(KeyboardTest, HitMap)
{
    struct Case {
        int x, y;
        std::optional<KeyHit> hit;
    };
    const Case cases[] = {
        {4, 3, KeyHit{24, 127}},     // first C, top row
        {4, 49, KeyHit{24, 81}},     // last row of the upper zone
        {11, 20, KeyHit{25, 110}},   // C sharp column
        {11, 60, KeyHit{24, 81}},    // the lower zone has white keys only
        {14, 60, KeyHit{26, 81}},    // D in the lower zone
        {71, 60, KeyHit{35, 81}},    // B
        {74, 10, KeyHit{36, 120}},   // next octave
        {494, 30, KeyHit{108, 100}}, // the last pixel right of the picture
        {495, 30, std::nullopt},
        {3, 30, std::nullopt},
        {100, 2, std::nullopt},
        {100, 69, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyboardLogic::HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
    // Black-key markers are narrower than white ones: C sharp gets width 6 at x=11, the next C
    // width 7 at x=74, both three pixels tall at the top.
    EXPECT_EQ(KeyboardLogic::MarkerRect(25), QRect(11, 0, 6, 3));
    EXPECT_EQ(KeyboardLogic::MarkerRect(36), QRect(74, 0, 7, 3));
}

// Each period is 2500/bpm rounded, one beat split into 24 ticks: 60 bpm gives 41.67 → 42 ms.
// Tempos below 30 (including 0 and negatives) give the 30 bpm period of 83 ms, and those above 180
// give 180's 14 ms.
TEST_F(KeyboardTest, PeriodKeepsTheTempoInRange)
{
    const std::pair<int, int> cases[] = {{60, 42}, {30, 83}, {180, 14}, {0, 83}, {-5, 83}, {29, 83}, {1000, 14}, {120, 21}};
    for (auto [bpm, ms] : cases)
        EXPECT_EQ(KeyboardLogic::PeriodMs(bpm), ms) << bpm;
}

TEST_F(KeyboardTest, PressAndReleasePerMode)
{
    struct Step {
        bool down;
        int note;
    };
    struct Case {
        const char* name;
        int mode;
        std::vector<Step> steps;
        std::vector<KeyboardMessage> sent;
        int held;
    };
    // Mode 0 sounds while pressed, mode 1 latches until the same key is pressed again, mode 2 is
    // repeat; HeldNote reports 255 when no note is held. A second press always releases the held
    // note before sounding the new one.
    const Case cases[] = {
        {"momentary", 0, {{true, 60}, {false, 60}}, {On(60, 100), Off(60, 100)}, 255},
        {"momentary: a held note is released before another is held",
         0, {{true, 60}, {true, 62}}, {On(60, 100), Off(60, 100), On(62, 100)}, 62},
        {"latch stays after up", 1, {{true, 60}, {false, 60}}, {On(60, 100)}, 60},
        {"latch re-press releases", 1, {{true, 60}, {true, 60}}, {On(60, 100), Off(60, 100)}, 255},
        {"latch swap", 1, {{true, 60}, {true, 64}}, {On(60, 100), Off(60, 100), On(64, 100)}, 64},
        {"repeat swap", 2, {{true, 60}, {false, 60}, {true, 64}}, {On(60, 100), Off(60, 100), On(64, 100)}, 64},
        {"out of range is dropped", 0, {{true, 130}}, {}, 130},
    };
    // A fresh owner and keyboard per case, so held notes and recorded messages never carry over.
    for (const Case& c : cases) {
        KeyboardOwner owner;
        KeyboardLogic keys(&owner);
        keys.SetMode(c.mode);
        for (const Step& s : c.steps)
            keys.NoteInput(s.down, s.note, 100);
        EXPECT_EQ(owner.Take(), c.sent) << c.name;
        EXPECT_EQ(keys.HeldNote(), c.held) << c.name;
    }
}

// Note 60 latches on channel 3; after the channel moves to 5, pressing 62 releases 60 on channel
// 3, where it started, not on the current 5.
TEST_F(KeyboardTest, ANoteOffGoesToTheChannelItsNoteStartedOn)
{
    KeyboardOwner owner;
    KeyboardLogic keys(&owner);
    owner.SetChannel(3);
    keys.SetMode(1);
    keys.NoteInput(true, 60, 90);
    owner.SetChannel(5);
    // Tells the keyboard of the channel change the way the owner's parameter update would.
    ParamRecord change(QStringLiteral("MULTIMODE_BASIC_CHANNEL"), MULTIMODE_BASIC_CHANNEL, 5);
    keys.ParameterChanged(&change);
    keys.NoteInput(true, 62, 90);
    keys.NoteInput(true, 62, 90);
    EXPECT_EQ(owner.Take(), (std::vector<KeyboardMessage>{On(60, 90, 3), Off(60, 90, 3), On(62, 90, 5), Off(62, 90, 5)}));
}

// With offsets 4 and 7, the diatonic rule keeps the chord in C major: D (62) gets 65 and 69, a
// minor third instead of 66. A black root is first lowered a semitone (61 → 60). Chord notes above
// 127 are dropped: 125 + 4 = 129 leaves only 125.
TEST_F(KeyboardTest, ChordsAndTheDiatonicCorrection)
{
    struct Case {
        const char* name;
        bool chord, diatonic;
        int note;
        std::vector<int> notes;
    };
    const Case cases[] = {
        {"no chord ignores diatonic", false, true, 61, {61}},
        {"C major", true, false, 60, {60, 64, 67}},
        {"C diatonic", true, true, 60, {60, 64, 67}},
        {"D diatonic", true, true, 62, {62, 65, 69}},
        {"black root lowered first", true, true, 61, {60, 64, 67}},
        {"above the top dropped", true, false, 125, {125}},
    };
    for (const Case& c : cases) {
        // Settings are stored before the keyboard is built in each case.
        Chord(4, 7, 0, 0, c.diatonic);
        KeyboardOwner owner;
        KeyboardLogic keys(&owner);
        keys.SetChord(c.chord);
        keys.NoteInput(true, c.note, 100);
        std::vector<int> notes;
        // Only note numbers are compared, in the order they were sent.
        for (const KeyboardMessage& m : owner.Take())
            notes.push_back(m.data1);
        EXPECT_EQ(notes, c.notes) << c.name;
    }
}

/// Runs ticks on the test's thread, collecting what they send raw and then
/// what their posted echo delivers.
struct TickRig {
    KeyboardOwner owner;
    KeyboardLogic keys{&owner};
    std::vector<KeyboardMessage> raw;
    std::vector<KeyboardMessage> echoed;
    TickRig()
    {
        // Tick messages arrive packed: status in the low byte, data1 in the next, data2 in the
        // third; returning true reports the send as done.
        keys.SetTickSender([this](std::uint32_t packed, int channel) {
            raw.push_back({std::uint8_t(packed), std::uint8_t(packed >> 8), std::uint8_t(packed >> 16), channel});
            return true;
        });
        keys.SetEchoHandler([this](const KeyboardMessage& m) { echoed.push_back(m); });
    }
    // Tick is called directly on the test's thread; processEvents then delivers the echoes posted
    // to the event loop.
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            keys.Tick();
        QCoreApplication::processEvents();
    }
};

TEST_F(KeyboardTest, RepeatSoundsTwelveTicksAndRestsTwelve)
{
    TickRig rig;
    rig.keys.SetMode(2);
    // Nothing held in repeat mode means nothing for ticks to send.
    EXPECT_FALSE(rig.keys.TickSends()) << "nothing held: the ticks need no close pacing";
    rig.keys.NoteInput(true, 60, 100);
    EXPECT_TRUE(rig.keys.TickSends());
    // The first note-on goes through the owner, not the tick sender.
    EXPECT_EQ(rig.owner.Take(), (std::vector<KeyboardMessage>{On(60, 100)}));
    rig.Ticks(11);
    EXPECT_TRUE(rig.raw.empty());
    rig.Ticks(1);
    EXPECT_EQ(rig.raw, (std::vector<KeyboardMessage>{Off(60, 100)}));
    // Twelve ticks on, twelve off: tick 12 sent the note-off, tick 24 the note-on again.
    rig.Ticks(12);
    EXPECT_EQ(rig.raw, (std::vector<KeyboardMessage>{Off(60, 100), On(60, 100)}));
    EXPECT_EQ(rig.echoed, rig.raw) << "every tick message is echoed on the user-interface thread";
    EXPECT_EQ(rig.keys.Marked(), (std::set<int>{60}));
    // The unlatching note-off goes through the owner, so the tick sender's count stays at two
    // through the next 24 ticks.
    rig.keys.NoteInput(true, 60, 100); // unlatch
    EXPECT_FALSE(rig.keys.TickSends());
    rig.Ticks(24);
    EXPECT_EQ(rig.raw.size(), 2u);
}

TEST_F(KeyboardTest, ClockStartTicksAndStop)
{
    GetGlobalConfigurations().SetBool(ConfigSendClock, true);
    // 0 lies below the 30 bpm floor, so the period becomes 83 ms.
    GetGlobalConfigurations().SetDword(RepeatSpeed, 0); // guarded: the slowest tempo
    TickRig rig;
    rig.keys.StartTimer(true);
    EXPECT_EQ(rig.keys.TimerPeriod(), 83);
    EXPECT_TRUE(rig.keys.TimerRunning());
    EXPECT_TRUE(rig.keys.TickSends()) << "the clock is paced closely";
    rig.keys.StartTimer(false);
    // Start and stop come through the owner because StartTimer runs on this thread.
    EXPECT_EQ(rig.owner.Take(), (std::vector<KeyboardMessage>{System(0xFA), System(0xFC)}));
    GetGlobalConfigurations().SetBool(ConfigSendClock, false);
    rig.keys.StartTimer(true);
    EXPECT_FALSE(rig.keys.TickSends()) << "no clock and no note: the ticker only sleeps";
    rig.keys.StartTimer(false);
    EXPECT_TRUE(rig.owner.Take().empty()) << "no clock, no start or stop";
}

TEST_F(KeyboardTest, TestNoteKeys)
{
    KeyboardOwner owner;
    KeyboardLogic keys(&owner);
    ASSERT_EQ(KeyboardLogic::HookTarget(), &keys);
    // The hook returns true when it consumes the key.
    auto press = [](int key) { return KeyboardLogic::HookKeyEvent(true, key, false); };
    auto release = [](int key) { return KeyboardLogic::HookKeyEvent(false, key, false); };
    // Z is taken only while Control and Shift are held; pressing the modifiers themselves passes.
    EXPECT_FALSE(press(Qt::Key_Z)) << "Z alone passes";
    EXPECT_FALSE(press(Qt::Key_Control));
    EXPECT_FALSE(press(Qt::Key_Shift));
    EXPECT_TRUE(press(Qt::Key_Z));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(KeyboardLogic::HookKeyEvent(false, Qt::Key_Z, true)) << "auto-repeats pass";
        EXPECT_FALSE(KeyboardLogic::HookKeyEvent(true, Qt::Key_Z, true)) << "auto-repeats pass";
    }
    // The test note defaults to note 24 at velocity 100.
    EXPECT_TRUE(release(Qt::Key_Z));
    EXPECT_EQ(owner.Take(), (std::vector<KeyboardMessage>{On(24, 100), Off(24, 100)}));
    // S raises the note an octave per press and stops at 108; nine presses from 24 would otherwise
    // exceed it.
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(press(Qt::Key_S));
    EXPECT_EQ(KeyboardLogic::HookNote(), 108);
    EXPECT_TRUE(press(Qt::Key_X));
    // X lowers it an octave: 108 → 96.
    EXPECT_EQ(KeyboardLogic::HookNote(), 96);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(press(Qt::Key_C));
    // C and D lower and raise the velocity, held within 0 to 127.
    EXPECT_EQ(KeyboardLogic::HookVelocity(), 0);
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(press(Qt::Key_D));
    EXPECT_EQ(KeyboardLogic::HookVelocity(), 127);
    EXPECT_FALSE(press(Qt::Key_A)) << "other keys pass";

    // The test note held after Shift is let go is released by the next mouse press.
    EXPECT_TRUE(press(Qt::Key_Z));
    EXPECT_FALSE(release(Qt::Key_Shift));
    EXPECT_FALSE(release(Qt::Key_Z));
    keys.MousePress(4, 60);
    keys.MouseRelease();
    // The mouse press first releases test note 96, then plays 24 at the lower zone's velocity 81.
    EXPECT_EQ(owner.Take(), (std::vector<KeyboardMessage>{On(96, 127), Off(96, 127), On(24, 81), Off(24, 81)}));
}

TEST_F(KeyboardTest, ConfigureKeyboardStoresTheSettingsOnOkOnly)
{
    // Overrides the dialog: a returned nullopt acts as Cancel, a value as OK, and given records
    // what the dialog was offered.
    class Configured : public KeyboardLogic {
    public:
        using KeyboardLogic::KeyboardLogic;
        std::optional<KeyboardSettings> answer;
        KeyboardSettings given;

    protected:
        std::optional<KeyboardSettings> RunConfigureDialog(QWidget*, const KeyboardSettings& s) override
        {
            given = s;
            return answer;
        }
    };
    GetGlobalConfigurations().SetDword(RepeatSpeed, 90);
    KeyboardOwner owner;
    Configured keys(&owner);
    keys.SetMode(1);
    keys.NoteInput(true, 60, 100);
    owner.Take();
    keys.OnContextMenuCommand(nullptr, nullptr, cmd::ConfigureKeyboard); // cancelled
    // The dialog is offered the stored settings, here the repeat speed 90.
    EXPECT_EQ(keys.given.repeatSpeed, 90);
    EXPECT_EQ(keys.HeldNote(), 60) << "Cancel changes nothing";
    KeyboardSettings edited;
    edited.repeatSpeed = 150;
    edited.chordNotes[0] = 5;
    edited.sendClock = true;
    keys.answer = edited;
    keys.OnContextMenuCommand(nullptr, nullptr, cmd::ConfigureKeyboard);
    EXPECT_EQ(KeyboardSettings::Read(), edited);
    EXPECT_EQ(keys.TimerPeriod(), KeyboardLogic::PeriodMs(150));
    keys.StartTimer(false);
    // All messages since the Take after the latch: accepting released the latched note and sent
    // the clock's start, then StartTimer(false) sent the stop.
    EXPECT_EQ(owner.Take(), (std::vector<KeyboardMessage>{Off(60, 100), System(0xFA), System(0xFC)}));
}

TEST_F(KeyboardTest, TheTickThreadReachesNoOwnerAndNoSurface)
{
    // At 180 bpm the ticks come every 14 ms, so forty echoes arrive quickly.
    GetGlobalConfigurations().SetBool(ConfigSendClock, true);
    GetGlobalConfigurations().SetDword(RepeatSpeed, 180);
    KeyboardOwner owner;
    FakeSurface surface;
    KeyboardLogic keys(&owner);
    keys.SetSurface(&surface);
    // Arms the keyboard's own count of updates made off the user-interface thread.
    keys.ArmThreadCheck(true);
    std::mutex lock;
    int rawSends = 0;
    std::thread::id senderThread;
    // This sender runs on the tick thread, so its state is written under the mutex.
    keys.SetTickSender([&](std::uint32_t, int) {
        std::lock_guard<std::mutex> guard(lock);
        ++rawSends;
        senderThread = std::this_thread::get_id();
        return true;
    });
    std::vector<KeyboardMessage> echoed;
    // Checking the owner from the echo proves echoes run on the thread that built it.
    keys.SetEchoHandler([&](const KeyboardMessage& m) {
        owner.Check();
        echoed.push_back(m);
    });
    keys.SetMode(2);
    keys.NoteInput(true, 60, 100);
    keys.Activate();
    QElapsedTimer wait;
    wait.start();
    // processEvents for at most 10 ms per call delivers the posted echoes; the 20-second bound
    // stops a hang.
    while (echoed.size() < 40 && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    keys.Deactivate();
    // Delivers echoes still posted after the ticker stops.
    QCoreApplication::processEvents();
    ASSERT_GE(echoed.size(), 40u);
    EXPECT_NE(senderThread, std::this_thread::get_id()) << "the raw sends come from the tick thread";
    EXPECT_EQ(keys.ThreadViolations(), 0);
    EXPECT_EQ(owner.offThread.load(), 0);
    EXPECT_GT(surface.repaints, 0) << "the markers repaint on the user-interface thread";

    // The check itself: the same update path driven from another thread is caught.
    std::thread([&] { keys.NoteInput(true, 50, 1); }).join();
    EXPECT_GT(keys.ThreadViolations(), 0);
}

// The ticker with nothing to send sleeps until it is woken: while a busy
// ticker beside it ticks fifty times, the idle one is not asked again nor
// ticks; woken with something to send, it ticks; a sleeping ticker stops.
TEST(KeyboardTickerTest, SleepsWhileItHasNothingToSendAndTicksOnceWoken)
{
    using namespace std::chrono_literals;
    std::mutex lock;
    std::condition_variable changed;
    int idleAsks = 0, idleTicks = 0, busyTicks = 0;
    bool idleSends = false;
    // Counts under the lock, then notifies, so waitFor checks its predicate under the same lock.
    auto count = [&](int& counter) {
        {
            std::lock_guard<std::mutex> guard(lock);
            ++counter;
        }
        changed.notify_all();
    };
    // Returns the predicate's value, false on timeout, so an ASSERT fails instead of hanging.
    auto waitFor = [&](auto done) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, 60s, done); // a bound against a hang, never reached when it works
    };
    KeyboardTicker idle, busy;
    // The third callback asks whether there is anything to send; count releases the lock before
    // the guard below takes it again.
    idle.Start(1ms, [&] { count(idleTicks); }, [&] {
        count(idleAsks);
        std::lock_guard<std::mutex> guard(lock);
        return idleSends;
    });
    // The idle ticker has asked once before the busy one starts, so any later ask would show
    // polling.
    ASSERT_TRUE(waitFor([&] { return idleAsks >= 1; }));
    busy.Start(1ms, [&] { count(busyTicks); }, [] { return true; });
    ASSERT_TRUE(waitFor([&] { return busyTicks >= 50; }));
    busy.Stop();
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(idleAsks, 1) << "an idle ticker wakes for nothing";
        EXPECT_EQ(idleTicks, 0);
        idleSends = true;
    }
    idle.Wake();
    EXPECT_TRUE(waitFor([&] { return idleTicks >= 3; }));
    {
        std::lock_guard<std::mutex> guard(lock);
        idleSends = false;
    }
    idle.Stop();
    EXPECT_FALSE(idle.Running());
}

// A note pressed in repeat mode while the ticker sleeps wakes it: the note
// stops after twelve ticks and sounds again after twelve more.
TEST_F(KeyboardTest, ARepeatNotePressedOnAnIdleKeyboardRepeats)
{
    // 180 bpm keeps each tick at 14 ms.
    GetGlobalConfigurations().SetDword(RepeatSpeed, 180);
    KeyboardOwner owner;
    KeyboardLogic keys(&owner);
    std::mutex lock;
    std::condition_variable changed;
    std::vector<KeyboardMessage> raw;
    keys.SetTickSender([&](std::uint32_t packed, int channel) {
        {
            std::lock_guard<std::mutex> guard(lock);
            raw.push_back({std::uint8_t(packed), std::uint8_t(packed >> 8), std::uint8_t(packed >> 16), channel});
        }
        changed.notify_all();
        return true;
    });
    keys.SetEchoHandler([](const KeyboardMessage&) {});
    keys.SetMode(2);
    keys.Activate();
    // Activated with nothing held, the timer runs but its ticker has nothing to send.
    ASSERT_TRUE(keys.TimerRunning());
    EXPECT_FALSE(keys.TickSends());
    keys.NoteInput(true, 60, 100);
    {
        std::unique_lock<std::mutex> guard(lock);
        // The first two raw sends are the note-off and the note-on again; the note-on that began
        // the note went through the owner.
        EXPECT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] { return raw.size() >= 2; }));
        ASSERT_GE(raw.size(), 2u);
        EXPECT_EQ(std::vector<KeyboardMessage>(raw.begin(), raw.begin() + 2),
                  (std::vector<KeyboardMessage>{Off(60, 100), On(60, 100)}));
    }
    keys.Deactivate();
    QCoreApplication::processEvents();
}

} // namespace
