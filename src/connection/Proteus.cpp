// Proteus: the port, the blocking wait (its matching is ReplyMatcher's), the
// listener walks.
#include "connection/Proteus.h"

#include "module/ModuleInfo.h"

#include "core/Logger.h"
#include "core/MainWindowRepaint.h"
#include "core/Settings.h"
#include "midi/WaitGuard.h"
#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

namespace {

// With the long-wait flag a wait lasts at least this long (the module stores
// an uploaded preset before it answers).
constexpr std::int64_t kLongWaitMs = 10000;

} // namespace

// ---- Construction -----------------------------------------------------------------------

namespace {

ConnectionServices WithBackend(std::shared_ptr<MidiBackend> backend)
{
    ConnectionServices services = ProcessWideServices();
    services.backend = std::move(backend);
    return services;
}

} // namespace

Proteus::Proteus(std::shared_ptr<MidiBackend> backend) : Proteus(WithBackend(std::move(backend))) {}

Proteus::Proteus(const ConnectionServices& services)
    : MidiPort(true, services.Port()), m_services(services), m_linkServices(services.Link())
{
    m_services.backend = GetPortServices().backend;
}

Proteus::~Proteus()
{
    // Nothing may be dispatched to the half-destroyed object while the port
    // closes underneath it.
    DestroyHiddenWindow();
}

bool Proteus::OpenPort(int inputDevice, int outputDevice, int deviceId, unsigned timeoutMs, int writeDelay,
                       int sysExDelay, bool skipScreenDump)
{
    TLOG(kLogPortDetail, u"%s(%lx, %lx, %lx)", u"Proteus::OpenPort", inputDevice, outputDevice, deviceId);
    KeepPortSettings(deviceId, writeDelay, sysExDelay, skipScreenDump);
    return MidiPort::OpenPort(inputDevice, outputDevice, timeoutMs);
}

void Proteus::OpenPortInBackground(int inputDevice, int outputDevice, int deviceId, unsigned timeoutMs,
                                   int writeDelay, int sysExDelay, bool skipScreenDump, std::function<void(bool)> done)
{
    TLOG(kLogPortDetail, u"%s(%lx, %lx, %lx)", u"Proteus::OpenPortInBackground", inputDevice, outputDevice, deviceId);
    KeepPortSettings(deviceId, writeDelay, sysExDelay, skipScreenDump);
    MidiPort::OpenPortInBackground(inputDevice, outputDevice, timeoutMs, std::move(done));
}

void Proteus::KeepPortSettings(int deviceId, int writeDelay, int sysExDelay, bool skipScreenDump)
{
    m_deviceId = deviceId;
    m_writeDelay = writeDelay;
    m_sysExDelay = sysExDelay;
    m_skipScreenDump = skipScreenDump;
    m_connectSequence.ClearGivenUp();
    m_silence.Start();
}

// ---- Sending ----------------------------------------------------------------------------

bool Proteus::ReadyToSend(const QString& request)
{
    if (!m_connected || !IsInputOpen() || !IsOutputOpen())
        return false;
    // A request from a timer, a posted call or a listener that runs inside a
    // wait would nest a second exchange in the first one.
    return WaitGuard::MayStartExchange(request);
}

namespace {

// Once the program is ending the module is asked nothing more: a dump or a
// request sent now would only be cut short by the shutdown.
bool RefusedWhileEnding()
{
    if (!ProgramEnding())
        return false;
    TLOG(kLogFlow, u"Not sending a SysEx message: Tabrine is ending");
    return true;
}

} // namespace

bool Proteus::SendSysEx(const SysExMessage& message)
{
    if (RefusedWhileEnding())
        return false;
    if (!message.IsValid()) {
        TLOG(kLogError, u"Refused to send a SysEx message that would be corrupted: %s", message.Error());
        return false;
    }
    return Send(message.Data(), message.Length());
}

bool Proteus::SendSysEx(std::span<const std::uint8_t> message)
{
    if (RefusedWhileEnding())
        return false;
    if (const QString problem = SysExProblem(message); !problem.isEmpty()) {
        TLOG(kLogError, u"Refused to send a SysEx message that would be corrupted: %s", problem);
        return false;
    }
    return Send(message.data(), unsigned(message.size()));
}

// ---- Receiving --------------------------------------------------------------------------

void Proteus::OnIncomingMessage()
{
    MidiPort::OnIncomingMessage();
    TPtr<_MidiBuffer> buffer;
    while (GetIncomingMessage(buffer)) {
        const std::uint8_t* data = buffer->Data();
        CheckReceivedData(data, data + buffer->BytesRecorded());
        ReleaseIncomingMessage(buffer);
        buffer = nullptr;
    }
}

void Proteus::CheckReceivedData(const std::uint8_t* data, const std::uint8_t* end)
{
    // Every message is at least one byte long, so the walk always ends.
    for (const std::uint8_t* p = data; p && p < end;)
        p = CheckResponse(p, end);
}

const std::uint8_t* Proteus::CheckResponse(const std::uint8_t* message, const std::uint8_t* end)
{
    // While a device scan collects identity replies, every message is its.
    if (m_scanner.IsScanning())
        return m_scanner.OnReply(message, end);
    return m_replies.Match(message, end, m_deviceId);
}

void Proteus::ReplayHeldBack()
{
    // Each held reply is matched again in arrival order, before anything newer
    // is pumped; what the new wait does not want is dropped as it would have
    // been on arrival.
    for (const std::vector<std::uint8_t>& message : m_replies.TakeHeldBack())
        CheckReceivedData(message.data(), message.data() + message.size());
}

void Proteus::OnIncomingError()
{
    TLOG(kLogFlow, u"%s()", u"Proteus::OnIncomingError");
    TLOG(kLogError, u"Error received on MIDI input port");
    MidiPort::OnIncomingError();
    TPtr<_MidiBuffer> buffer;
    while (GetIncomingError(buffer)) {
        ReleaseIncomingMessage(buffer);
        buffer = nullptr;
    }
    // During a device scan the broken data may have been a module's identity
    // reply: the scan cannot say for certain what is on the port.
    if (m_scanner.IsScanning())
        m_scanner.OnBrokenInput();
    // Whatever was broken may have been the reply: every wait ends now.
    m_replies.FailAllWithInputError();
}

void Proteus::OnSent(const void* data, unsigned length)
{
    const std::span<const std::uint8_t> message(static_cast<const std::uint8_t*>(data), length);
    m_connectSequence.Sent(message);
    m_displayAnswers.Sent(message);
    NotifySysExSent(static_cast<const std::uint8_t*>(data), length);
}

// ---- The wait ---------------------------------------------------------------------------

// The older form of the wait, around AwaitReply: the log's lines named
// "Proteus::WaitForResponse" come from AwaitReply.
bool Proteus::WaitForResponse(int commandId, const std::uint8_t* sent, unsigned sentLength, const std::uint8_t* header,
                              unsigned headerLength, bool* ok, std::uint8_t* destination, unsigned capacity,
                              bool longWait, unsigned* received, std::span<const std::uint8_t> key)
{
    ExpectedReply expected;
    expected.commandId = commandId;
    if (header && headerLength)
        expected.header.assign(header, header + headerLength);
    expected.capacity = destination ? capacity : 0;
    expected.key = key;
    expected.longWait = longWait;
    const ReplyResult result = AwaitReply(std::span<const std::uint8_t>(sent, sent ? sentLength : 0), expected);
    if (ok)
        *ok = result.Replied();
    if (received)
        *received = result.Size();
    if (result.Size())
        std::memcpy(destination, result.Data(), result.Size());
    return result.Answered();
}

ReplyResult Proteus::Exchange(const SysExMessage& request, const ExpectedReply& expected)
{
    if (const ReplyResult* answered = AnsweredEarlier(request.Bytes(), expected))
        return *answered;
    if (const std::optional<ReplyResult> ending = EndingOutcome())
        return *ending;
    if (!SendSysEx(request))
        return {};
    ReplyResult result = AwaitReply(request.Bytes(), expected);
    KeepAnswer(request.Bytes(), expected, result);
    return result;
}

ReplyResult Proteus::Exchange(std::span<const std::uint8_t> request, const ExpectedReply& expected)
{
    if (const ReplyResult* answered = AnsweredEarlier(request, expected))
        return *answered;
    if (const std::optional<ReplyResult> ending = EndingOutcome())
        return *ending;
    if (!SendSysEx(request))
        return {};
    ReplyResult result = AwaitReply(request, expected);
    KeepAnswer(request, expected, result);
    return result;
}

const ReplyResult* Proteus::AnsweredEarlier(std::span<const std::uint8_t> request, const ExpectedReply& expected)
{
    if (const ReplyResult* answered = m_connectSequence.AnsweredEarlier(request, expected))
        return answered;
    // A connect that runs inside a display's wait asks a module the display may not have read.
    if (m_connectSequence.Running())
        return nullptr;
    const ReplyResult* answered = m_displayAnswers.Find(request, expected);
    if (answered)
        TraceMessage(u"Proteus::AnsweredEarlier - answered earlier in this display", request.data(), request.size());
    return answered;
}

void Proteus::KeepAnswer(std::span<const std::uint8_t> request, const ExpectedReply& expected,
                         const ReplyResult& result)
{
    m_connectSequence.Keep(request, expected, result);
    if (!m_connectSequence.Running())
        m_displayAnswers.Keep(request, expected, result);
}

Proteus::Display::Display(Proteus* proteus) : m_proteus(proteus)
{
    if (m_proteus && m_proteus->m_displays++ == 0)
        m_proteus->m_displayAnswers.Start();
}

Proteus::Display::~Display()
{
    if (m_proteus && --m_proteus->m_displays == 0)
        m_proteus->m_displayAnswers.Stop();
}

std::optional<ReplyResult> Proteus::EndingOutcome()
{
    // The program is ending: a request would only start a wait that gives up
    // at once, so it is not sent; the caller sees what a lost module gives.
    if (!ProgramEnding())
        return std::nullopt;
    ReplyResult result;
    result.outcome = ExchangeOutcome::PortClosed;
    return result;
}

ReplyResult Proteus::AwaitReply(std::span<const std::uint8_t> sent, const ExpectedReply& expected)
{
    // The wait's trace line and its guard (which names it when another
    // request finds it running) keep the wait's logged name.
    TraceMessage(u"Proteus::WaitForResponse", sent.data(), sent.size());

    ReplyResult result;
    result.outcome = ExchangeOutcome::Busy;
    std::vector<std::uint8_t> reply(expected.capacity);
    TPtr<_ExpectedResponse> entry =
        AddExpectedResponse(expected.commandId, expected.header.data(), unsigned(expected.header.size()),
                            reply.data(), expected.capacity, expected.key);
    bool outputStuck = false;
    {
        WaitGuard guard(QStringLiteral("Proteus::WaitForResponse"));
        if (guard) {
            ReplayHeldBack();
            platform::Clock& clock = GetPortServices().Clock();
            std::int64_t timeout = GetTimeout();
            if (expected.longWait)
                timeout = std::max(timeout, kLongWaitMs);
            // The time-out counts from when the MIDI system took the request
            // from the output, not from when it was queued there: a request
            // held up on our side (a process cycle that runs late on a busy
            // machine) is not the module's silence. A request the MIDI system
            // does not take is told as the MIDI system gone once the
            // time-out has passed and the system shows no sign of running,
            // or once it has gone unanswered as long as a listing may take.
            const std::uint64_t mark = SendMark();
            const std::int64_t queued = clock.NowMs();
            std::optional<std::int64_t> start;
            std::optional<MidiSystemCheck> systemCheck;
            const auto noteTaken = [&] {
                if (!start && OutputTaken(mark))
                    start = clock.NowMs();
            };
            noteTaken();
            const std::int64_t takeLimit = timeout + std::int64_t(Backend().AnswerLimit().count());
            for (;;) {
                // An end of the program that was asked for (also from inside
                // the last pass) ends the wait as a lost module would.
                if (!entry->done && guard.Ending()) {
                    result.outcome = ExchangeOutcome::PortClosed;
                    break;
                }
                // A screen reader asks the program many questions (a
                // control's name, role, state) while a connect or a save
                // changes what it shows; each arrives as a call posted to
                // this thread, and a reader that waits for its answers falls
                // behind and drops what it was to say. So the wait sleeps in
                // the thread's event loop: a question wakes it and is
                // answered at once, and a wait nobody asks anything costs
                // nothing more than the port's own notifications. Until the
                // request has left, the passes are short, so that the
                // time-out starts close to when it left.
                const std::chrono::milliseconds most{start ? 100 : 5};
                // The hidden window went (the connection is being destroyed),
                // or the module was found gone meanwhile: nothing more comes.
                if (!WaitPass(guard, most)) {
                    result.outcome = ExchangeOutcome::PortClosed;
                    break;
                }
                noteTaken();
                const std::int64_t now = clock.NowMs();
                if (!start && !entry->done) {
                    const std::int64_t held = std::llabs(now - queued);
                    // Whether the system went away is asked once the
                    // time-out has passed, without waiting: a server whose
                    // next cycle is still to come is asked again at the next
                    // pass, one that ran is asked anew.
                    bool systemGone = false;
                    if (held > timeout) {
                        if (!systemCheck)
                            systemCheck = BeginMidiSystemCheck();
                        const MidiSystemState state = MidiSystemSince(*systemCheck);
                        systemGone = state == MidiSystemState::Gone;
                        if (state == MidiSystemState::Running)
                            systemCheck.reset();
                    }
                    if (held > takeLimit || systemGone) {
                        TLOG(kLogError, u"The MIDI system has not taken a request from the output in %d ms",
                             int(held));
                        outputStuck = true;
                        result.outcome = ExchangeOutcome::PortClosed;
                        break;
                    }
                    continue;
                }
                const bool late = start && std::llabs(now - *start) > timeout;
                // A pass can outlast the time-out (a slow repaint on a loaded
                // machine): what arrived meanwhile is taken before the wait is
                // given up.
                if (late && !entry->done && !DispatchArrived()) {
                    result.outcome = ExchangeOutcome::PortClosed;
                    break;
                }
                if (entry->done) {
                    result.outcome = Outcome(*entry);
                    TLOG(kLogFlow, u"%s - Found response %d", u"Proteus::AwaitReply", entry->ok);
                    break;
                }
                if (late) {
                    if (!ResponseWarningsSuppressed()) {
                        QString bytes;
                        for (const std::uint8_t b : sent)
                            bytes += Format(u"0x%02x ", b);
                        TLOG(kLogError, u"Timeout waiting for response to %s", bytes);
                    }
                    TLOG(kLogFlow, u"%s - Timed out", u"Proteus::AwaitReply");
                    result.outcome = ExchangeOutcome::TimedOut;
                    break;
                }
            }
        }
    }
    if (outputStuck && !GetGlobalConfigurations().GetBool(TestUI))
        ModuleLost(QStringLiteral("it did not take a request from the output"), true);
    // The pause paces a sequence of requests; a pump that ended means the
    // port is going away and nobody waits for the pause.
    if ((result.Answered() || result.outcome == ExchangeOutcome::TimedOut) && m_sysExDelay > 0)
        GetPortServices().Clock().SleepMs(m_sysExDelay);
    // A wait that gave up stays in the queue while the module is asked who
    // it is: a reply that comes meanwhile answers it after all.
    if (result.outcome == ExchangeOutcome::TimedOut)
        entry->gaveUp = true;
    NoteExchangeEnded(result, entry);
    if (result.outcome == ExchangeOutcome::TimedOut && entry->done && !m_silence.Lost()) {
        TLOG(kLogNotice, u"The reply came while the module was asked who it is: it is taken");
        result.outcome = Outcome(*entry);
        m_silence.Answered();
    }
    RemoveExpectedResponse(entry);
    if (result.Answered()) {
        reply.resize(entry->received);
        result.bytes = std::move(reply);
    }
    return result;
}

bool Proteus::WaitPass(WaitGuard& guard, std::chrono::milliseconds most)
{
    if (!PumpMessages([&guard](std::chrono::milliseconds m) { return guard.KeepAliveFor(m); }, most)
        || m_silence.Lost())
        return false;
    guard.KeepAlive();
    NotifyWaiting();
    GetPortServices().RepaintMainWindow();
    return true;
}

bool Proteus::MidiSystemLost()
{
    // A running server's next cycle may come hundreds of milliseconds late
    // on a busy machine, and a stopped one is told from it only after a long
    // quiet spell: meanwhile the window goes on as in the wait that gave up
    // (the thread's events run, the listeners hear of the wait). Inside
    // another wait (a lost port reported during it), whose guard this one
    // cannot take, the answer is waited for here.
    const MidiSystemCheck check = BeginMidiSystemCheck();
    MidiSystemState state = MidiSystemSince(check);
    if (state != MidiSystemState::Undecided)
        return state == MidiSystemState::Gone;
    TLOG(kLogFlow, u"%s - waiting for a sign that the MIDI system runs", u"Proteus::MidiSystemLost");
    WaitGuard guard(QStringLiteral("Proteus::MidiSystemLost"));
    while ((state = MidiSystemSince(check)) == MidiSystemState::Undecided) {
        if (!guard) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // An end of the program, or a port that went meanwhile, decides
        // nothing: what the module's loss says no longer matters.
        if (guard.Ending() || !WaitPass(guard, std::chrono::milliseconds(5)))
            break;
    }
    return state == MidiSystemState::Gone;
}

ExchangeOutcome Proteus::Outcome(const _ExpectedResponse& entry)
{
    return entry.ok           ? ExchangeOutcome::Reply
           : entry.inputError ? ExchangeOutcome::InputError
                              : ExchangeOutcome::ModuleError;
}

// ---- Listeners --------------------------------------------------------------------------

void Proteus::AddListener(ProteusEvents* listener)
{
    m_listeners.Add(listener);
}

void Proteus::RemoveListener(ProteusEvents* listener)
{
    m_listeners.Remove(listener);
}

void Proteus::NotifyDeviceConnected()
{
    m_listeners.ForEach([](ProteusEvents* l) { l->OnDeviceConnected(); });
}

bool Proteus::NotifyParameterChanging(ParamRecord* record)
{
    return m_listeners.ParameterChanging(record);
}

void Proteus::NotifyDeviceDisconnected()
{
    m_listeners.ForEach([](ProteusEvents* l) { l->OnDeviceDisconnected(); });
}

void Proteus::NotifyWaiting()
{
    m_listeners.ForEach([](ProteusEvents* l) { l->OnWaiting(); });
}

void Proteus::NotifyBeginProgress(int lower, int upper, const QString& text)
{
    m_listeners.ForEach([&](ProteusEvents* l) { l->OnBeginProgress(lower, upper, text); });
}

void Proteus::NotifyProgressText(const QString& text)
{
    m_listeners.ForEach([&](ProteusEvents* l) { l->OnProgressText(text); });
}

void Proteus::NotifyProgressStep()
{
    m_listeners.ForEach([](ProteusEvents* l) { l->OnProgressStep(); });
}

void Proteus::NotifyEndProgress()
{
    m_listeners.ForEach([](ProteusEvents* l) { l->OnEndProgress(); });
}

void Proteus::NotifyProgressSucceeded()
{
    m_listeners.ForEach([](ProteusEvents* l) { l->OnProgressSucceeded(); });
}

void Proteus::NotifySysExSent(const std::uint8_t* data, unsigned length)
{
    m_listeners.ForEach([&](ProteusEvents* l) { l->OnSysExSent(data, length); });
}

void Proteus::NotifyShortMessageSent(const std::uint8_t packed[4])
{
    m_listeners.ShortMessageSent(packed);
}

void Proteus::UserObjectNameChanged(ObjectKind kind, int index)
{
    m_listeners.ForEach([&](ProteusEvents* l) { l->OnObjectNameChanged(int(kind), index); });
}

// ---- Module information -------------------------------------------------------------

QString Proteus::GetModuleInfo()
{
    return FormatModuleInfo(*this, GetGlobalConfigurations().DumpToText(), MidiOutputDevices(Backend()),
                            MidiInputDevices(Backend()));
}
