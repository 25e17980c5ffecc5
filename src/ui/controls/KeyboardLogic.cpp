/*
 * Turns presses on the keyboard picture and the program-wide test-note keys into note-on and
 * note-off messages, and drives a ticker that repeats a held note and sends clock. A press goes
 * through HitTest to NoteInput, which builds an Outgoing list under m_lock and then sends it with
 * SendFromUi as parameter edits, updating the markers that the painting reads. The held note, mode
 * and clock flag are shared with the ticker thread under m_lock. Tick sends straight through
 * m_tickSender and posts the echo and marker updates back to the user-interface thread. One
 * HookState serves all keyboards and feeds the keyboard that was built last.
 */
#include "ui/controls/KeyboardLogic.h"

#include "core/Settings.h"
#include "midi/MidiMessages.h"
#include "module/ParameterIds.h"
#include "connection/Proteus.h"
#include "ui/framework/CommandIds.h"
#include "ui/framework/ControlListener.h"

#include <QObject>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace {

/// Where each semitone's column starts inside an octave of the picture (upper zone).
constexpr int kColumnStart[13] = {0, 7, 13, 17, 24, 30, 37, 43, 47, 54, 57, 64, 70};
/// The white keys of the lower zone: semitone of each 10-pixel key.
constexpr int kWhiteKeys[7] = {0, 2, 4, 5, 7, 9, 11};

// There is one per program: target is set by each constructor, so the newest keyboard gets the
// test notes, and shift and ctrl follow only the key events the hook itself sees.
struct HookState {
    KeyboardLogic* target = nullptr;
    bool shift = false;
    bool ctrl = false;
    int octaveIndex = 0;
    int velocity = 100;
};
HookState& Hook()
{
    static HookState state;
    return state;
}
// The octave index is kept in 0..7 by Key_S and Key_X, so it always indexes this table: C notes
// from 24 up to 108.
constexpr int kHookNotes[8] = {24, 36, 48, 60, 72, 84, 96, 108};

// Status goes in the low byte, then data1, then data2, with the channel left out; note-on 0x90,
// note 60, velocity 100 packs to 0x643C90.
std::uint32_t Pack(const KeyboardMessage& m)
{
    return std::uint32_t(m.status) | (std::uint32_t(m.data1) << 8) | (std::uint32_t(m.data2) << 16);
}

} // namespace

// ------------------------------------------------------------------ settings

KeyboardSettings KeyboardSettings::Read()
{
    GlobalConfigurations& c = GetGlobalConfigurations();
    KeyboardSettings s;
    s.repeatSpeed = int(c.GetDword(RepeatSpeed));
    s.diatonic = c.GetBool(Diatonic);
    // The four chord notes come from the consecutive ids ChordNote1 to ChordNote1 + 3, with no
    // range check here; PeriodMs clamps the tempo.
    for (int i = 0; i < 4; ++i)
        s.chordNotes[i] = int(c.GetDword(ChordNote1 + i));
    s.sendClock = c.GetBool(ConfigSendClock);
    return s;
}

void KeyboardSettings::Store() const
{
    GlobalConfigurations& c = GetGlobalConfigurations();
    c.SetDword(RepeatSpeed, std::uint32_t(repeatSpeed));
    c.SetBool(Diatonic, diatonic);
    for (int i = 0; i < 4; ++i)
        c.SetDword(ChordNote1 + i, std::uint32_t(chordNotes[i]));
    c.SetBool(ConfigSendClock, sendClock);
}

// ------------------------------------------------------------------ geometry

std::optional<KeyHit> KeyboardLogic::HitTest(int x, int y, int octaveOffset)
{
    // A point outside the keys gives no hit, so a press or drag there plays nothing.
    if (x < 4 || x > 494 || y < 3 || y > 68)
        return std::nullopt;
    const int octave = (x - 4) / OctaveWidth + octaveOffset;
    const int offset = (x - 4) % OctaveWidth;
    int semitone = 0;
    int velocity = 81;
    // The upper zone follows the semitone columns: an offset of 26 stops at semitone 4 (column 24,
    // next 30). Velocity rises toward the top, from 127 at y 3 to 81 at y 49. The lower zone takes
    // the 10-pixel white key, at a fixed 81.
    if (y <= 49) {
        while (semitone < 11 && offset >= kColumnStart[semitone + 1])
            ++semitone;
        velocity = 130 - y;
    } else {
        // The min keeps an offset past the seventh key on B.
        semitone = kWhiteKeys[std::min(offset / 10, 6)];
    }
    // Notes above 127 are cut to 127, so with a high octave offset the top keys all give 127.
    return KeyHit{std::min(octave * 12 + semitone, 127), velocity};
}

// This is the 3-pixel strip at y 0 over the semitone's column; its width comes from the next
// column start, which is why kColumnStart has a thirteenth entry.
QRect KeyboardLogic::MarkerRect(int note, int octaveOffset)
{
    const int semitone = note % 12;
    const int left = (note / 12 - octaveOffset) * OctaveWidth + 4 + kColumnStart[semitone];
    const int width = kColumnStart[semitone + 1] - kColumnStart[semitone];
    return QRect(left, 0, width, 3);
}

bool KeyboardLogic::IsBlackKey(int note)
{
    // The double modulo keeps negative notes in 0..11, so -1 counts as semitone 11, a white key.
    switch (((note % 12) + 12) % 12) {
    case 1: case 3: case 6: case 8: case 10: return true;
    default: return false;
    }
}

QRect KeyboardLogic::KeyRect(int note, int octaveOffset)
{
    // White keys are ten pixels apart from x 4, nine wide, from y 3 to the
    // bottom edge less five; black keys sit over their upper 46 pixels.
    static constexpr int kWhiteIndex[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
    // These are used only for black semitones; the zeros at white positions are never read.
    static constexpr int kBlackLeft[12] = {0, 7, 0, 17, 0, 0, 37, 0, 47, 0, 57, 0};
    static constexpr int kBlackWidth[12] = {0, 6, 0, 7, 0, 0, 6, 0, 7, 0, 7, 0};
    const int semitone = ((note % 12) + 12) % 12;
    // Note 64 with octave offset 5 gives octaveLeft 4 and white index 2, a rectangle from x 24,
    // nine wide.
    const int octaveLeft = (note / 12 - octaveOffset) * OctaveWidth + 4;
    if (IsBlackKey(note))
        return QRect(octaveLeft + kBlackLeft[semitone], 3, kBlackWidth[semitone], 46);
    return QRect(octaveLeft + kWhiteIndex[semitone] * 10, 3, 9, PictureHeight - 8);
}

int KeyboardLogic::PeriodMs(int repeatSpeed)
{
    // A tempo from the settings is not trusted: outside the dialog's range it
    // would give no usable period (0 divides by zero, a negative one runs backwards).
    const int bpm = std::clamp(repeatSpeed, 30, 180);
    // This gives 24 ticks per beat, rounded to the nearest millisecond: 120 bpm makes 20.83, so 21
    // ms; 30 bpm makes 83 ms and 180 bpm makes 14 ms.
    return int(std::floor(60000.0 / bpm / 24 + 0.5));
}

int KeyboardLogic::DiatonicNote(int note)
{
    // A black key drops to the white key just below: 61 becomes 60, 63 becomes 62.
    return IsBlackKey(note) ? note - 1 : note;
}

// ------------------------------------------------------------------ life

KeyboardLogic::KeyboardLogic(ControlListener* owner)
    : ControlBase(owner), m_uiContext(std::make_unique<QObject>()), m_uiThread(std::this_thread::get_id())
{
    Hook().target = this;
    // The echo reports a note the ticker sent to the Proteus's NotifyShortMessageSent in its thru
    // form; with no Proteus, or no thru form for that channel, nothing is reported.
    m_echo = [this](const KeyboardMessage& m) {
        Proteus* proteus = m_owner ? m_owner->GetProteus() : nullptr;
        if (!proteus)
            return;
        const std::optional<std::uint32_t> thru = MidiThruMessage(Pack(m), m.channel);
        if (!thru)
            return;
        const std::uint8_t echo[4] = {std::uint8_t(*thru & 0xFF), std::uint8_t((*thru >> 8) & 0xFF),
                                      std::uint8_t((*thru >> 16) & 0xFF), 0};
        proteus->NotifyShortMessageSent(echo);
    };
}

KeyboardLogic::~KeyboardLogic()
{
    // The surface is cleared first so that the markers changed by the note-offs below do not
    // repaint a widget being destroyed.
    m_surface = nullptr;
    ReleaseNote();
    // Stopping the ticker here also sends the clock stop if clock was running.
    StartTimer(false);
    if (Hook().target == this)
        Hook().target = nullptr;
}

void KeyboardLogic::Setup(int tooltipId)
{
    SetToolTipId(tooltipId);
    Repaint();
}

void KeyboardLogic::CheckThread() const
{
    // A call from another thread is only counted, never stopped.
    if (m_checkThreads && std::this_thread::get_id() != m_uiThread)
        ++m_violations;
}

void KeyboardLogic::Repaint()
{
    CheckThread();
    if (m_surface)
        m_surface->Repaint(false);
}

int KeyboardLogic::HeldNote() const
{
    // The lock is taken because the ticker thread reads and writes the held note too.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_heldNote;
}

int KeyboardLogic::HeldVelocity() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_heldVelocity;
}

int KeyboardLogic::CurrentChannel()
{
    CheckThread();
    ParamRecord* r = m_owner ? m_owner->GetParameter(MULTIMODE_BASIC_CHANNEL) : nullptr;
    // This is 0 when there is no owner or record, or the record has another id.
    return r && r->id == MULTIMODE_BASIC_CHANNEL ? r->value : 0;
}

// ------------------------------------------------------------------ notes

void KeyboardLogic::SendNote(bool on, int note, int velocity, int channel, Outgoing& out)
{
    // A note outside 0..127 is dropped silently, for example a chord note above the top.
    if (note < 0 || note > 127)
        return;
    if (on) {
        // The channel is remembered per note, so a basic-channel change between on and off still
        // stops the note where it started.
        m_sounding[note] = channel;
    } else if (auto it = m_sounding.find(note); it != m_sounding.end()) {
        channel = it->second; // the note-off goes where the note started
        m_sounding.erase(it);
    }
    // Only the status nibble is set here; the channel goes with the message, and velocity is
    // masked to 7 bits.
    out.messages.push_back({std::uint8_t(on ? 0x90 : 0x80), std::uint8_t(note), std::uint8_t(velocity & 0x7F), channel});
}

void KeyboardLogic::PlayNote(bool on, int note, int velocity, int channel, Outgoing& out)
{
    if (!m_chord)
        return SendNote(on, note, velocity, channel, out);
    // The settings are thread-safe reads; they are read at every call, so a
    // change in the dialog shows at the next note.
    const KeyboardSettings s = KeyboardSettings::Read();
    // With root 61, diatonic on and chord notes 4, 7, 0, -1, the root becomes 60 and 64 and 67
    // follow; 0 and -1 add nothing.
    auto correct = [&s](int n) { return s.diatonic ? DiatonicNote(n) : n; };
    const int root = correct(note);
    SendNote(on, root, velocity, channel, out);
    for (int added : s.chordNotes)
        if (added != 0 && added != -1)
            SendNote(on, correct(root + added), velocity, channel, out);
}

void KeyboardLogic::TriggerNote(bool on, int note, int velocity, int channel, Outgoing& out)
{
    // Repeat mode starts a note in its on phase with a full count of 12, so the first toggle comes
    // 12 ticks later.
    if (m_mode == 2 && on) {
        m_repeatPhase = true;
        m_tickCount = 12;
    }
    PlayNote(on, note, velocity, channel, out);
}

void KeyboardLogic::ReleaseHeld(Outgoing& out)
{
    // The note-off goes out only when both values are set, but both are cleared either way.
    if (m_heldNote != None && m_heldVelocity != None)
        TriggerNote(false, m_heldNote, m_heldVelocity, m_heldChannel, out);
    m_heldNote = None;
    m_heldVelocity = None;
}

void KeyboardLogic::NoteInputLocked(bool down, int note, int velocity, int channel, Outgoing& out)
{
    const bool held = m_heldNote != None && m_heldVelocity != None;
    // Only mode 0 stops on release; the other modes latch the note and ignore the release.
    if (!down) {
        if (m_mode == 0)
            ReleaseHeld(out);
        return;
    }
    if (m_mode != 0 && note == m_heldNote) {
        ReleaseHeld(out); // a second press unlatches
        return;
    }
    // Any mode: a different held note is released before the new one is held,
    // so a note held by the test keys never outlives a mouse press.
    if (held && note != m_heldNote)
        ReleaseHeld(out);
    m_heldNote = note;
    m_heldVelocity = velocity;
    m_heldChannel = channel;
    TriggerNote(true, note, velocity, channel, out);
}

void KeyboardLogic::NoteInput(bool down, int note, int velocity)
{
    // The channel is read before the lock is taken; the messages are built under the lock and sent
    // after it is released, so the owner's EditParameter never runs while m_lock is held.
    const int channel = CurrentChannel();
    Outgoing out;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        NoteInputLocked(down, note, velocity, channel, out);
    }
    SendFromUi(out);
    // A note held in repeat mode gives the sleeping ticker something to send.
    if (TickSends())
        m_ticker.Wake();
}

void KeyboardLogic::ReleaseNote()
{
    Outgoing out;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ReleaseHeld(out);
    }
    SendFromUi(out);
}

void KeyboardLogic::SetMode(int mode)
{
    // The held note is released under the old mode first, so a latched note is not left on. The
    // release is called before the guard because it takes the same non-recursive mutex.
    ReleaseNote();
    std::lock_guard<std::mutex> guard(m_lock);
    m_mode = mode;
}

void KeyboardLogic::SetChord(bool on)
{
    ReleaseNote();
    std::lock_guard<std::mutex> guard(m_lock);
    m_chord = on;
}

void KeyboardLogic::UpdateMarkers(const KeyboardMessage& m)
{
    // Only note-on and note-off change the markers; clock, start and stop messages return without
    // a repaint.
    if ((m.status & 0xF0) == 0x90)
        m_marked.insert(m.data1);
    else if ((m.status & 0xF0) == 0x80)
        m_marked.erase(m.data1);
    else
        return;
    Repaint();
}

void KeyboardLogic::SendFromUi(const Outgoing& out)
{
    for (const KeyboardMessage& m : out.messages) {
        CheckThread();
        const std::uint8_t packed[4] = {m.status, m.data1, m.data2, 0};
        ParamRecord record;
        // Each message goes out as a parameter edit carrying its own channel.
        Proteus::MakeShortMidiMsgParameter(m.channel, packed, &record);
        if (m_owner)
            m_owner->EditParameter(&record); // the answer changes nothing here
        UpdateMarkers(m);
    }
}

void KeyboardLogic::SendSystem(std::uint8_t status)
{
    Outgoing out;
    // System messages carry channel 0 and zero data.
    out.messages.push_back({status, 0, 0, 0});
    SendFromUi(out);
}

void KeyboardLogic::SetOctaveOffset(int octave)
{
    if (octave == m_octaveOffset)
        return;
    m_octaveOffset = octave;
    Repaint();
}

// ------------------------------------------------------------------ mouse

void KeyboardLogic::MousePress(int x, int y)
{
    // Capture starts even on a miss, so in mode 0 a drag from a gap onto a key still plays it.
    m_capturing = true;
    if (std::optional<KeyHit> hit = HitTest(x, y, m_octaveOffset))
        NoteInput(true, hit->note, hit->velocity);
}

void KeyboardLogic::MouseMove(int x, int y)
{
    // Sliding across keys works only in mode 0; in the latching modes a drag does nothing.
    if (!m_capturing || m_mode != 0)
        return;
    const std::optional<KeyHit> hit = HitTest(x, y, m_octaveOffset);
    // Moving inside the same key does not retrigger it, even where the velocity would change.
    if (!hit || hit->note == HeldNote())
        return;
    if (HeldNote() != None && HeldVelocity() != None)
        NoteInput(false, HeldNote(), HeldVelocity());
    NoteInput(true, hit->note, hit->velocity);
}

void KeyboardLogic::MouseRelease()
{
    // In the latching modes this note-off is ignored by NoteInputLocked, so the note stays
    // latched.
    if (HeldNote() != None && HeldVelocity() != None)
        NoteInput(false, HeldNote(), HeldVelocity());
    m_capturing = false;
}

void KeyboardLogic::CaptureLost()
{
    if (m_capturing && HeldNote() != None && HeldVelocity() != None)
        NoteInput(false, HeldNote(), HeldVelocity());
    m_capturing = false;
}

// ------------------------------------------------------------------ ticks

void KeyboardLogic::StartTimer(bool start)
{
    // A running ticker is stopped first, and if clock was on, a stop (0xFC) is sent.
    if (m_ticker.Running()) {
        m_ticker.Stop(); // no clock tick can follow the Stop below
        bool clock = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            clock = m_sendClock;
            m_sendClock = false;
        }
        if (clock)
            SendSystem(0xFC);
    }
    if (!start)
        return;
    const bool clock = GetGlobalConfigurations().GetBool(ConfigSendClock);
    m_period = PeriodMs(int(GetGlobalConfigurations().GetDword(RepeatSpeed)));
    // The sender is built once and keeps the ports found at the first start.
    if (!m_tickSender) {
        // Found here, on the user-interface thread; the tick only sends through them.
        Proteus* proteus = m_owner ? m_owner->GetProteus() : nullptr;
        MidiPort* alternate = proteus ? proteus->GetAlternatePort() : nullptr;
        m_tickSender = [proteus, alternate](std::uint32_t packed, int channel) {
            // Channels above 15 go to the alternate port, the rest to the Proteus itself.
            MidiPort* port = channel > 15 ? alternate : static_cast<MidiPort*>(proteus);
            const std::optional<std::uint32_t> message = MidiThruMessage(packed, channel);
            return port && message && port->Send(*message);
        };
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_sendClock = clock;
    }
    // The clock start (0xFA) goes out before the ticker runs, so every 0xF8 follows it.
    if (clock)
        SendSystem(0xFA);
    m_ticker.Start(std::chrono::milliseconds(m_period), [this] { Tick(); }, [this] { return TickSends(); });
}

bool KeyboardLogic::TickSends()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The ticker has work only while clock is on or repeat mode holds a note.
    return m_sendClock || (m_mode == 2 && m_heldNote != None && m_heldVelocity != None);
}

void KeyboardLogic::Tick()
{
    Outgoing out;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Every 12 ticks, half a beat at 24 per beat, the held note flips between on and off; at
        // 120 bpm with a 21 ms period that is every 252 ms.
        if (--m_tickCount <= 0) {
            m_tickCount = 12;
            if (m_mode == 2 && m_heldNote != None && m_heldVelocity != None) {
                m_repeatPhase = !m_repeatPhase;
                PlayNote(m_repeatPhase, m_heldNote, m_heldVelocity, m_heldChannel, out);
            }
        }
        if (m_sendClock)
            out.messages.push_back({0xF8, 0, 0, 0});
    }
    if (out.messages.empty())
        return;
    for (const KeyboardMessage& m : out.messages)
        if (m_tickSender)
            m_tickSender(Pack(m), m.channel);
    // The echo and the markers belong to the user-interface thread.
    QMetaObject::invokeMethod(
        m_uiContext.get(),
        [this, messages = std::move(out.messages)] {
            for (const KeyboardMessage& m : messages) {
                if (m_echo)
                    m_echo(m);
                UpdateMarkers(m);
            }
        },
        Qt::QueuedConnection);
}

// ------------------------------------------------------------------ notifications

void KeyboardLogic::Activate()
{
    ControlBase::Activate();
    // Each activation restarts the ticker with the current tempo and clock setting.
    StartTimer(true);
}

void KeyboardLogic::ParameterChanged(ParamRecord* record)
{
    // A basic-channel change releases the held note, whose note-off goes to its starting channel.
    if (record && record->id == MULTIMODE_BASIC_CHANNEL)
        ReleaseNote();
}

void KeyboardLogic::Deactivate()
{
    ReleaseNote();
    StartTimer(false);
    ControlBase::Deactivate();
}

void KeyboardLogic::OnContextMenuCommand(QWidget* parent, QPoint* point, int command)
{
    if (command == cmd::ConfigureKeyboard) {
        if (std::optional<KeyboardSettings> edited = RunConfigureDialog(parent, KeyboardSettings::Read())) {
            // The note is released before the new settings are stored, so its note-off uses the
            // same chord notes as its note-on. The ticker then restarts with the new tempo and
            // clock flag.
            ReleaseNote();
            edited->Store();
            StartTimer(true);
        }
    }
    ControlBase::OnContextMenuCommand(parent, point, command);
}

// ------------------------------------------------------------------ test-note keys

bool KeyboardLogic::HookKeyEvent(bool down, int key, bool autoRepeat)
{
    // The result is true when the hook took the key. Modifier keys always pass on, and S, X, D and
    // C act only on press.
    HookState& h = Hook();
    // A held key repeats as release-press pairs: the test note stays on until the real release.
    if (autoRepeat)
        return false;
    if (!down) {
        if (key == Qt::Key_Shift)
            h.shift = false;
        else if (key == Qt::Key_Control)
            h.ctrl = false;
        else if (key == Qt::Key_Z && h.shift && h.ctrl) {
            if (h.target)
                h.target->NoteInput(false, kHookNotes[h.octaveIndex], h.velocity);
            return true;
        }
        return false;
    }
    if (key == Qt::Key_Shift) {
        h.shift = true;
        return false;
    }
    if (key == Qt::Key_Control) {
        h.ctrl = true;
        return false;
    }
    if (!h.shift || !h.ctrl)
        return false;
    switch (key) {
    case Qt::Key_Z:
        if (h.target)
            h.target->NoteInput(true, kHookNotes[h.octaveIndex], h.velocity);
        return true;
    // Octave index stays in 0..7. Velocity moves in steps of 10 within 0..127: 100, 110, 120, then
    // 127.
    case Qt::Key_S: h.octaveIndex = std::min(h.octaveIndex + 1, 7); return true;
    case Qt::Key_X: h.octaveIndex = std::max(h.octaveIndex - 1, 0); return true;
    case Qt::Key_D: h.velocity = std::min(h.velocity + 10, 127); return true;
    case Qt::Key_C: h.velocity = std::max(h.velocity - 10, 0); return true;
    default: return false;
    }
}

bool KeyboardLogic::HookWants(int key)
{
    const HookState& h = Hook();
    // This tests the same five keys as HookKeys, and only while both tracked modifiers are down.
    return h.shift && h.ctrl &&
           (key == Qt::Key_Z || key == Qt::Key_S || key == Qt::Key_X || key == Qt::Key_D || key == Qt::Key_C);
}

std::vector<QKeySequence> KeyboardLogic::HookKeys()
{
    // The order Z, S, X, D, C matches the action names the keyboard control gives them.
    std::vector<QKeySequence> keys;
    for (int key : {Qt::Key_Z, Qt::Key_S, Qt::Key_X, Qt::Key_D, Qt::Key_C})
        keys.emplace_back(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key(key)));
    return keys;
}

KeyboardLogic* KeyboardLogic::HookTarget()
{
    return Hook().target;
}

int KeyboardLogic::HookNote()
{
    return kHookNotes[Hook().octaveIndex];
}

int KeyboardLogic::HookVelocity()
{
    return Hook().velocity;
}

void KeyboardLogic::ResetHook()
{
    KeyboardLogic* target = Hook().target;
    // Defaults come back, note 24 at velocity 100 with no modifiers held, but the target is kept.
    Hook() = HookState{};
    Hook().target = target;
}
