/*
 * Puts a MidiPort on top of a MidiBackend: one input and one output connection, opened at once or
 * in the background, with a time-out until a connect is reported. Backend callbacks arrive on
 * backend threads through Driver. They are parsed into short messages, or into SysEx pieces placed
 * in pooled buffers on a data or error queue. All of it is posted to a hidden window, which
 * handles it on the port's thread. The owner takes queued buffers with GetIncomingMessage or
 * GetIncomingError and hands them back with ReleaseIncomingMessage. m_outLock guards the output
 * connection and every send. m_portLock guards the buffer sets, queues and SysEx state. ClosePort
 * closes the connections before it takes m_portLock.
 */
#include "midi/MidiPort.h"

#include "core/Logger.h"
#include "core/MessageBox.h"
#include "core/RegistryKey.h"
#include "core/StringIds.h"
#include "midi/MidiMessages.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

// Bits of m_openFlags, one per direction that has reported its open.
constexpr unsigned kOpenInput = kMidiInputOpen;
constexpr unsigned kOpenOutput = kMidiOutputOpen;

// Message shown by OpenTimedOut when this is not the device port.
constexpr unsigned kAlternateNotResponding = 152;

// Status in the low byte, then the two data bytes; for example Pack(0x90, 60, 100) gives 0x643C90.
std::uint32_t Pack(unsigned status, unsigned d1 = 0, unsigned d2 = 0)
{
    return (status & 0xFF) | ((d1 & 0xFF) << 8) | ((d2 & 0xFF) << 16);
}

} // namespace

// The port's face towards the backend: forwards what the backend reports.
class MidiPort::Driver final : public MidiInputSink, public MidiOutputSink {
public:
    // One Driver is the sink of both connections; the port owns it through m_driver, so it lives
    // as long as the port.
    explicit Driver(MidiPort* port) : m_port(port) {}
    void OnInputOpened() override { m_port->InOpened(); }
    void OnInputClosed() override { m_port->InClosed(); }
    void OnInputBytes(std::span<const std::uint8_t> bytes) override { m_port->InBytes(bytes); }
    void OnInputLongError(std::span<const std::uint8_t> bytes) override { m_port->InLongError(bytes); }
    void OnInputShortError(std::uint32_t packed) override { m_port->InShortError(packed); }
    void OnOutputOpened() override { m_port->OutOpened(); }
    void OnOutputClosed() override { m_port->OutClosed(); }

private:
    MidiPort* m_port;
};

// An empty pool makes a new buffer instead of failing, so the pool grows under load rather than
// running out.
TPtr<_MidiBuffer> MidiPort::BufferPool::Get()
{
    TPtr<_MidiBuffer> buffer;
    if (!TQueue::Get(buffer))
        buffer = new _MidiBuffer;
    return buffer;
}

namespace {

// A null backend stays null here; the constructor then fills in CurrentMidiBackend.
PortServices WithBackend(std::shared_ptr<MidiBackend> backend)
{
    PortServices services;
    services.backend = std::move(backend);
    return services;
}

} // namespace

MidiPort::MidiPort(bool isDevicePort, std::shared_ptr<MidiBackend> backend)
    : MidiPort(isDevicePort, WithBackend(std::move(backend)))
{
}

MidiPort::MidiPort(bool isDevicePort, PortServices services)
    : m_isDevicePort(isDevicePort),
      m_services(std::move(services)),
      m_window(this, m_services.clock),
      m_driver(std::make_unique<Driver>(this))
{
    if (!m_services.backend)
        m_services.backend = CurrentMidiBackend();
    TLOG(kLogBytes, u"%s()", u"MidiPort::MidiPort");
    // The trace key may name capture files for incoming and outgoing device traffic; an empty path
    // turns that capture off.
    RegistryKey trace(GetTraceKeyPath(), true, m_services.settings);
    m_inCapturePath = trace.ReadString(QStringLiteral("TabrineDumpIn"), QString(), true);
    m_outCapturePath = trace.ReadString(QStringLiteral("TabrineDumpOut"), QString(), true);
    // The capture files hold this run's traffic only.
    if (!m_inCapturePath.isEmpty())
        QFile::remove(m_inCapturePath);
    if (!m_outCapturePath.isEmpty())
        QFile::remove(m_outCapturePath);
    // Each pool starts with kMidiPoolBuffers buffers; TakeOpened draws the input's working set
    // from m_inputPool.
    for (int i = 0; i < kMidiPoolBuffers; ++i) {
        m_inputPool.Put(new _MidiBuffer);
        m_outputPool.Put(new _MidiBuffer);
    }
    m_window.Create();
    // Background open answers reach the port's thread through this mailbox on the window, which is
    // why it is made only after Create.
    m_mailbox = std::make_shared<ThreadMailbox>(&m_window);
}

MidiPort::~MidiPort()
{
    TLOG(kLogBytes, u"%s()", u"MidiPort::~MidiPort");
    // Closed first, so no backend callback or posted notification can arrive after the window
    // below is gone.
    MidiPort::ClosePort();
    DestroyHiddenWindow();
}

void MidiPort::DestroyHiddenWindow()
{
    // The mailbox is closed before the window it delivers into is destroyed.
    m_mailbox->Close();
    m_window.Destroy();
}

// ---- Opening and closing ----

bool MidiPort::OpenPort(int inDevice, int outDevice, unsigned timeoutMs)
{
    TLOG(kLogBytes, u"%s(0x%x, 0x%x)", u"MidiPort::OpenPort", inDevice, outDevice);
    // Stored before ClosePort, because TakeOpened reads it later to start the open timer.
    m_timeout.store(timeoutMs);
    ClosePort();
    // The pending open lives until the end of this statement, so each port is opened right here,
    // on this thread, as TakeOpened takes it.
    return TakeOpened(inDevice, outDevice, *m_services.backend->OpenWhenTaken(inDevice, outDevice));
}

void MidiPort::OpenPortInBackground(int inDevice, int outDevice, unsigned timeoutMs, std::function<void(bool)> done)
{
    TLOG(kLogBytes, u"%s(0x%x, 0x%x)", u"MidiPort::OpenPortInBackground", inDevice, outDevice);
    m_timeout.store(timeoutMs);
    ClosePort();
    // Stays true until the answer is taken or ClosePort clears it.
    m_opening = true;
    // m_openRequest was just advanced by ClosePort, so this number identifies this open alone.
    RequestOpen(m_openRequest, inDevice, outDevice, false, std::move(done));
}

// The answer is dropped if ClosePort or another open changed m_openRequest in the meantime. The
// retry reuses the same request number, so it stays valid, and again keeps it to one retry.
void MidiPort::RequestOpen(unsigned request, int inDevice, int outDevice, bool again, std::function<void(bool)> done)
{
    // The answer comes on a thread of the backend's (or at once); it is
    // taken on the port's thread, unless the port was closed or opened again
    // meanwhile: then what it opened goes back unused.
    auto take = [this, request, inDevice, outDevice, again, done](std::shared_ptr<MidiPendingOpen> opened) {
        if (request != m_openRequest)
            return;
        if (opened->TryAgain() && !again) {
            TLOG(kLogNotice, u"Opening the MIDI ports again on a fresh client of %s", m_services.backend->Name());
            RequestOpen(request, inDevice, outDevice, true, done);
            return;
        }
        m_opening = false;
        const bool ok = TakeOpened(inDevice, outDevice, *opened);
        if (done)
            done(ok);
    };
    m_services.backend->OpenInBackground(
        inDevice, outDevice, [mailbox = m_mailbox, take](std::unique_ptr<MidiPendingOpen> opened) {
            // Converted to shared_ptr because the delivered callable must be copyable, and
            // unique_ptr is not.
            mailbox->Deliver([take, opened = std::shared_ptr<MidiPendingOpen>(std::move(opened))] { take(opened); });
        });
}

// Input is opened first, then output; a failure after anything has opened goes through ClosePort,
// which undoes all of it.
bool MidiPort::TakeOpened(int inDevice, int outDevice, MidiPendingOpen& opened)
{
    const bool reports = m_services.backend->ReportsOpenAndClose();
    if (inDevice != -1) {
        TLOG(kLogNotice, u"Opening MIDI Input port");
        MidiResult r;
        std::unique_ptr<MidiInputConnection> input = opened.TakeInput(m_driver.get(), &r);
        if (!input) {
            TLOG(kLogError, u"Failed to open MIDI input Port (0x%x %s)", r.code, GetErrorText(true, r.code));
            return false;
        }
        m_input = std::move(input);
        // Set before InOpened, because OutOpened and InOpened look at the other direction's handle
        // to decide when to report the connect.
        m_inputHandle.store(true, std::memory_order_release);
        if (!reports)
            InOpened();
        // The buffers are with the input before Start, so bytes arriving right after the start
        // find a buffer to fill.
        for (int i = 0; i < kMidiInputBuffers; ++i) {
            if (!PrepareAndAdd(m_inputPool.Get())) {
                ClosePort();
                return false;
            }
        }
        r = m_input->Start();
        if (!r) {
            TLOG(kLogError, u"Failed to start MIDI input Port (0x%x %s)", r.code, GetErrorText(true, r.code));
            ClosePort();
            return false;
        }
        // Set only after Start succeeds; InBytes, InShortError and InLongError drop everything
        // until then.
        m_inputStarted.store(true, std::memory_order_release);
        // The connection names its port, or else the latest listing does
        // (the number opened names its port there): only when traced.
        if (CurrentLogger()->GetTraceLevel() >= 9)
            TLOG(kLogBytes, u"Successfully opened input port %d (%s)", inDevice, OpenedName(true, inDevice));
    }

    if (outDevice != -1) {
        TLOG(kLogNotice, u"Opening MIDI Output port");
        MidiResult r;
        std::unique_ptr<MidiOutputConnection> output;
        {
            // Taken and installed under m_outLock, so a concurrent send sees either no output or
            // the complete new one; m_sendMark restarts with the new connection's count.
            std::lock_guard out(m_outLock);
            output = opened.TakeOutput(m_driver.get(), &r);
            if (output) {
                m_output = std::move(output);
                m_sendMark.store(0);
                m_outputHandle.store(true, std::memory_order_release);
            }
        }
        if (!m_outputHandle.load()) {
            TLOG(kLogError, u"Failed to open MIDI output Port (0x%x %s)", r.code, GetErrorText(false, r.code));
            ClosePort();
            return false;
        }
        if (!reports)
            OutOpened();
        if (CurrentLogger()->GetTraceLevel() >= 9)
            TLOG(kLogBytes, u"Successfully opened output port %d (%s)", outDevice, OpenedName(false, outDevice));
    }

    // Runs unless OnConnect kills it first, which happens when the connect notification is
    // handled; otherwise OnTimer closes the port and tells the user.
    m_window.SetTimer(kMidiOpenTimerId, std::chrono::milliseconds(m_timeout.load()));
    return true;
}

bool MidiPort::ClosePort()
{
    TLOG(kLogBytes, u"%s()", u"MidiPort::ClosePort");
    // An open still in the background is not taken when it comes.
    ++m_openRequest;
    m_opening = false;
    m_window.KillTimer();
    const bool reports = m_services.backend->ReportsOpenAndClose();

    // The backend is closed before the port lock is taken: its threads take
    // that lock, and closing waits for them.
    if (m_inputHandle.load()) {
        TLOG(kLogNotice, u"Closing MIDI input port");
        // Cleared before Close, so bytes the backend hands over while closing are dropped by
        // InBytes instead of filling buffers.
        m_inputStarted.store(false, std::memory_order_release);
        if (m_input)
            m_input->Close();
        m_input.reset();
        m_inputHandle.store(false, std::memory_order_release);
        // For backends that report nothing, the close is reported here, which posts the
        // disconnect.
        if (!reports)
            InClosed();
    }
    {
        std::lock_guard out(m_outLock);
        if (m_outputHandle.load()) {
            TLOG(kLogNotice, u"Closing MIDI output port");
            if (m_output)
                m_output->Close();
            m_output.reset();
            m_outputHandle.store(false, std::memory_order_release);
            if (!reports)
                OutClosed();
        }
    }

    // Taken only after the connections are closed, since their threads take this lock and Close
    // waits for them. Buffers still with the input go back to the pool, the queues are emptied,
    // and the SysEx assembly starts afresh at the next open.
    std::lock_guard lock(m_portLock);
    for (auto& [header, buffer] : m_inputInUse)
        m_inputPool.Put(buffer);
    m_inputInUse.clear();
    for (auto& [header, buffer] : m_outputInUse)
        m_outputPool.Put(buffer);
    m_outputInUse.clear();
    m_dataQueue.Clear();
    m_errorQueue.Clear();
    m_filling = nullptr;
    m_inSysEx = false;
    m_droppingSysEx = false;
    return true;
}

// True when there is no output, when Taken has reached the mark, or when Handed is below it. The
// last case is a reopened connection: with a mark of 5 read before reopening and a new Handed of
// 2, the old sends count as gone.
bool MidiPort::OutputTaken(std::uint64_t mark)
{
    std::lock_guard out(m_outLock);
    // A connection opened since the mark was read counts anew: what the old
    // one held went with it.
    return !m_output || m_output->Taken() >= mark || m_output->Handed() < mark;
}

// Reads the mark of each open connection; a direction with no connection leaves its field as the
// check was made.
MidiPort::MidiSystemCheck MidiPort::BeginMidiSystemCheck()
{
    MidiSystemCheck check;
    if (m_input)
        check.input = m_input->SystemMark();
    std::lock_guard out(m_outLock);
    if (m_output)
        check.output = m_output->SystemMark();
    return check;
}

// Gone in either direction wins, then Undecided; a direction with no connection counts as Running.
MidiSystemState MidiPort::MidiSystemSince(const MidiSystemCheck& check)
{
    const MidiSystemState in = m_input ? m_input->SystemSince(check.input) : MidiSystemState::Running;
    MidiSystemState out = MidiSystemState::Running;
    {
        std::lock_guard lock(m_outLock);
        if (m_output)
            out = m_output->SystemSince(check.output);
    }
    if (in == MidiSystemState::Gone || out == MidiSystemState::Gone)
        return MidiSystemState::Gone;
    if (in == MidiSystemState::Undecided || out == MidiSystemState::Undecided)
        return MidiSystemState::Undecided;
    return MidiSystemState::Running;
}

void MidiPort::OpenTimedOut()
{
    // Closing first also stops any further reports from the backend before the message box waits
    // for the user.
    ClosePort();
    ShowMessageWith(m_services.presenter.get(), nullptr, msgbox::Ok, true,
                    m_isDevicePort ? kDeviceNotResponding : kAlternateNotResponding);
}

// ---- Sending ----

bool MidiPort::Send(std::uint32_t message)
{
    TLOG(kLogBytes, u"%s(0x%x)", u"MidiPort::Send", message);
    return SendShortBytes(message);
}

// The whole send runs under m_outLock, so short and long sends never interleave on the connection.
bool MidiPort::SendShortBytes(std::uint32_t message)
{
    std::lock_guard out(m_outLock);
    if (!m_output)
        return false;
    if (CurrentLogger()->GetTraceLevel() >= 4) {
        const QString line = DecodeShortMessage(message, m_isDevicePort);
        if (!line.isEmpty())
            TLOG(kLogOperation, u"%s", line);
    }
    // An empty result means the packed value has no status byte that can be sent alone.
    const std::vector<std::uint8_t> bytes = UnpackShortMessage(message);
    if (bytes.empty()) {
        // Running status and SysEx framing bytes cannot go out on their own.
        TLOG(kLogError, u"Cannot send short message 0x%x without a status byte", message);
        return false;
    }
    const MidiResult r = m_output->SendShort(bytes);
    if (!r) {
        TLOG(kLogError, u"Failed to send short message 0x%x (0x%x %s)", message, r.code, GetErrorText(false, r.code));
        return false;
    }
    // The count right after this send is the mark OutputTaken compares against to know when it has
    // left.
    m_sendMark.store(m_output->Handed());
    return true;
}

// Rejects lengths over _MidiBuffer::kSize. A zero length is allowed and only skips the copy. The
// buffer is listed in m_outputInUse while the send is in progress, so GetBufferCounts shows it.
bool MidiPort::Send(const void* data, unsigned length)
{
    TLOG(kLogBytes, u"%s(0x%x, %d)", u"MidiPort::Send", data, length);
    std::unique_lock out(m_outLock);
    if (!m_output)
        return false;
    if (length > _MidiBuffer::kSize) {
        TLOG(kLogError, u"Cannot send messages larger than preconfigured size");
        return false;
    }

    TPtr<_MidiBuffer> buffer;
    {
        std::lock_guard lock(m_portLock);
        buffer = m_outputPool.Get();
        // Fails only if the pool handed out a buffer that is already in use.
        if (!m_outputInUse.emplace(buffer.get(), buffer).second) {
            TLOG(kLogError, u"Failed to insert output buffer 0x%x", static_cast<const void*>(buffer.get()));
            return false;
        }
        if (length)
            std::memcpy(buffer->Data(), data, length);
        buffer->header.data = buffer->Data();
        buffer->header.bufferLength = length;
        buffer->header.bytesRecorded = 0;
    }

    // The backend copies the bytes before it returns; the buffer is not
    // touched by anyone else meanwhile, so the port lock is not held.
    const MidiResult r = m_output->SendLong(std::span<const std::uint8_t>(buffer->Data(), length));
    if (!r) {
        TLOG(kLogError, u"Failed to send output buffer (0x%x %s)", r.code, GetErrorText(false, r.code));
        std::lock_guard lock(m_portLock);
        m_outputInUse.erase(buffer.get());
        // On failure the buffer goes straight back to the pool, and nothing is captured or
        // reported as sent.
        m_outputPool.Put(buffer);
        return false;
    }

    m_sendMark.store(m_output->Handed());
    // Only device-port traffic is captured, and only what the backend accepted.
    if (m_isDevicePort && !m_outCapturePath.isEmpty())
        AppendToCapture(m_outCapturePath, buffer->Data(), length);
    {
        std::lock_guard lock(m_portLock);
        LogState(QStringLiteral("Sent outgoing message"), buffer.get());
    }
    // No backend tells us when it is done with the bytes: they were copied,
    // so the buffer is done now.
    OutDone(buffer.get());
    out.unlock();

    // Called after m_outLock is released, so OnSent may itself send without deadlocking.
    OnSent(data, length);
    return true;
}

void MidiPort::AppendToCapture(const QString& path, const std::uint8_t* data, std::size_t length)
{
    QFile file(path);
    // Append mode keeps what earlier sends and receives of this run wrote; the constructor removed
    // the file from the previous run.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
        return; // a capture file that cannot be opened is skipped
    file.write(reinterpret_cast<const char*>(data), qint64(length));
}

// ---- Receiving ----

bool MidiPort::PrepareAndAdd(TPtr<_MidiBuffer> buffer)
{
    TLOG(kLogBytes, u"%s(0x%x)", u"MidiPort::PrepareAndAdd", static_cast<const void*>(buffer.get()));
    if (!buffer)
        return false;
    std::lock_guard lock(m_portLock);
    if (!m_inputHandle.load()) {
        TLOG(kLogError, u"Failed to add MIDI input Port buffer (0x%x %s)", MidiError::InvalidHandle,
             GetErrorText(true, MidiError::InvalidHandle));
        return false;
    }
    // A buffer handed back twice would be filled twice at once.
    if (m_inputInUse.count(buffer.get())) {
        TLOG(kLogError, u"Failed to add MIDI input Port buffer (0x%x %s): buffer 0x%x is already with the input",
             MidiError::InvalidParam, GetErrorText(true, MidiError::InvalidParam),
             static_cast<const void*>(buffer.get()));
        return false;
    }
    buffer->header.data = buffer->Data();
    buffer->header.bufferLength = _MidiBuffer::kSize;
    buffer->header.bytesRecorded = 0;
    buffer->header.flags = 0;
    m_inputInUse.emplace(buffer.get(), buffer);
    LogState(QStringLiteral("Buffer Prepare and Add"), buffer.get());
    return true;
}

// Only the queue is read under m_portLock; the capture file is written outside it, with the bytes
// the buffer recorded.
bool MidiPort::TakeIncoming(InQueue& queue, TPtr<_MidiBuffer>& out, const char16_t* name)
{
    TLOG(kLogBytes, u"%s(0x%x)", name, static_cast<const void*>(&out));
    {
        std::lock_guard lock(m_portLock);
        if (!queue.Get(out))
            return false;
    }
    if (m_isDevicePort && !m_inCapturePath.isEmpty())
        AppendToCapture(m_inCapturePath, out->Data(), out->BytesRecorded());
    return true;
}

bool MidiPort::GetIncomingMessage(TPtr<_MidiBuffer>& out)
{
    return TakeIncoming(m_dataQueue, out, u"MidiPort::GetIncomingMessage");
}

bool MidiPort::GetIncomingError(TPtr<_MidiBuffer>& out)
{
    return TakeIncoming(m_errorQueue, out, u"MidiPort::GetIncomingError");
}

bool MidiPort::ReleaseIncomingMessage(TPtr<_MidiBuffer>& buffer)
{
    TLOG(kLogBytes, u"%s(0x%x)", u"MidiPort::ReleaseIncomingMessage", static_cast<const void*>(buffer.get()));
    // Goes through PrepareAndAdd, so a release after the port closed returns false and the buffer
    // is not taken back.
    return PrepareAndAdd(buffer);
}

// ---- What the backend reports (its own thread) ----

void MidiPort::Notify(MidiNotifyCode code, std::uint32_t packed)
{
    // Safe to call from backend threads: the window handles the post later in OnNotification, on
    // the port's thread.
    m_window.Post({unsigned(code), packed});
}

void MidiPort::NotifyConnectOnce()
{
    // The compare-exchange posts the connect once; a close clears the flag, so the next open can
    // report it again.
    bool expected = false;
    if (m_connectNotified.compare_exchange_strong(expected, true))
        Notify(MIDI_NOTIFY_CONNECT);
}

void MidiPort::InOpened()
{
    // fetch_or returns the old flags, and adding this direction's bit gives the new value. If both
    // handles are open and input reports first, flags hold only input, so nothing is posted;
    // output's report then sees both bits and posts.
    const unsigned flags = m_openFlags.fetch_or(kOpenInput) | kOpenInput;
    // The input opens first: with the output still closed the connect is
    // reported now, and the output's open adds nothing.
    if (!m_outputHandle.load() || (flags & kOpenOutput))
        NotifyConnectOnce();
}

void MidiPort::OutOpened()
{
    const unsigned flags = m_openFlags.fetch_or(kOpenOutput) | kOpenOutput;
    if (!m_inputHandle.load() || (flags & kOpenInput))
        NotifyConnectOnce();
}

void MidiPort::InClosed()
{
    m_openFlags.fetch_and(~kOpenInput);
    // Whichever direction closes first posts the single disconnect; the exchange leaves the flag
    // clear for the other.
    if (m_connectNotified.exchange(false))
        Notify(MIDI_NOTIFY_DISCONNECT);
}

void MidiPort::OutClosed()
{
    m_openFlags.fetch_and(~kOpenOutput);
    if (m_connectNotified.exchange(false))
        Notify(MIDI_NOTIFY_DISCONNECT);
}

// The buffer was copied by the backend, so it goes back to the pool at once; a buffer not in the
// set is only logged.
void MidiPort::OutDone(_MidiBuffer* buffer)
{
    std::lock_guard lock(m_portLock);
    auto it = m_outputInUse.find(buffer);
    if (it == m_outputInUse.end()) {
        TLOG(kLogError, u"Failed to remove buffer 0x%x in MidiOutProc\n", static_cast<const void*>(buffer));
        return;
    }
    TPtr<_MidiBuffer> done = it->second;
    m_outputInUse.erase(it);
    m_outputPool.Put(done);
    LogState(QStringLiteral("Outgoing MIDI message complete"), done.get());
}

void MidiPort::InShortError(std::uint32_t packed)
{
    if (m_inputStarted.load(std::memory_order_acquire))
        Notify(MIDI_NOTIFY_SHORT_ERROR, packed);
}

// Splits arriving bytes into real-time bytes, SysEx pieces and short messages. Only the SysEx path
// takes m_portLock; notifications are posted directly from this backend thread.
void MidiPort::InBytes(std::span<const std::uint8_t> bytes)
{
    if (!m_inputStarted.load(std::memory_order_acquire))
        return; // before the start, as a driver does, input is not taken
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t b = bytes[i];
        // Real-time bytes are posted on their own wherever they come and do not end a SysEx in
        // progress.
        if (IsRealTime(b)) {
            Notify(MIDI_NOTIFY_SHORT_DATA, b); // may come anywhere, also inside a SysEx
            ++i;
            continue;
        }
        {
            std::lock_guard lock(m_portLock);
            // A continued SysEx takes the data bytes up to and including F7; for 01 02 F7 90 it
            // takes three bytes and leaves 90 for the next pass.
            if (m_inSysEx && (b < 0x80 || b == 0xF7)) {
                // The SysEx goes on: its data bytes up to and including F7.
                std::size_t end = i;
                while (end < bytes.size() && bytes[end] < 0x80)
                    ++end;
                if (end < bytes.size() && bytes[end] == 0xF7)
                    ++end;
                AppendSysEx(bytes.subspan(i, end - i));
                i = end;
                continue;
            }
            // A status byte other than F7 inside a SysEx cuts it short, and what was gathered goes
            // to the error queue.
            if (m_inSysEx)
                EndSysExAsError(); // cut short by a status byte
            if (b == 0xF0) {
                m_inSysEx = true;
                std::size_t end = i + 1;
                while (end < bytes.size() && bytes[end] < 0x80)
                    ++end;
                if (end < bytes.size() && bytes[end] == 0xF7)
                    ++end;
                AppendSysEx(bytes.subspan(i, end - i));
                i = end;
                continue;
            }
        }
        // A short message, or data bytes with no status before them.
        const int length = ShortMessageLength(b);
        std::size_t end = i + 1;
        if (length > 0) {
            while (end < bytes.size() && int(end - i) < length && bytes[end] < 0x80)
                ++end;
        } else {
            while (end < bytes.size() && bytes[end] < 0x80)
                ++end;
        }
        const std::uint32_t packed = PackShortMessage(bytes.subspan(i, end - i));
        if (length > 0 && int(end - i) == length)
            Notify(MIDI_NOTIFY_SHORT_DATA, packed);
        else
            Notify(MIDI_NOTIFY_SHORT_ERROR, packed);
        i = end;
    }
}

// Runs under m_portLock. Each byte goes into m_filling, which is taken from m_inputInUse when
// needed. F7 or a full buffer returns it as data, so a long SysEx reaches the owner as several
// data buffers.
void MidiPort::AppendSysEx(std::span<const std::uint8_t> bytes)
{
    for (const std::uint8_t b : bytes) {
        // While dropping, bytes are skipped until F7, which ends both the drop and the SysEx.
        if (m_droppingSysEx) {
            if (b == 0xF7) {
                m_droppingSysEx = false;
                m_inSysEx = false;
            }
            continue;
        }
        if (!m_filling) {
            if (m_inputInUse.empty()) {
                // Every buffer is with the owner: the rest of this SysEx is lost.
                TLOG(kLogError, u"No MIDI input buffer free: SysEx data lost");
                // With no free buffer the rest of the SysEx is dropped, unless this byte is its
                // closing F7.
                m_droppingSysEx = b != 0xF7;
                m_inSysEx = m_droppingSysEx;
                continue;
            }
            m_filling = m_inputInUse.begin()->first;
        }
        MidiHeader& h = m_filling->header;
        h.data[h.bytesRecorded++] = b;
        if (b == 0xF7) {
            m_inSysEx = false;
            ReturnFilled(false);
        } else if (h.bytesRecorded >= h.bufferLength) {
            ReturnFilled(false); // full: the SysEx goes on in the next buffer
        }
    }
}

// A SysEx in progress with no buffer being filled had just filled one, which went out as data. A
// fresh, empty buffer then carries the error. A partly filled buffer goes to the error queue as it
// is.
void MidiPort::EndSysExAsError()
{
    if (!m_filling && m_inSysEx && !m_droppingSysEx) {
        // The SysEx had just filled a buffer, which went to the owner as data:
        // an empty error buffer tells the owner that the message broke off.
        if (m_inputInUse.empty())
            TLOG(kLogError, u"No MIDI input buffer free: input error lost");
        else
            m_filling = m_inputInUse.begin()->first;
    }
    if (m_filling)
        ReturnFilled(true);
    m_inSysEx = false;
    m_droppingSysEx = false;
}

// Clears m_filling before the lookup, so a buffer missing from the set is never filled again.
void MidiPort::ReturnFilled(bool asError)
{
    _MidiBuffer* header = m_filling;
    m_filling = nullptr;
    auto it = m_inputInUse.find(header);
    if (it == m_inputInUse.end()) {
        TLOG(kLogError, u"Failed to remove buffer in MidiInProc\n");
        return;
    }
    TPtr<_MidiBuffer> buffer = it->second;
    m_inputInUse.erase(it);
    LogState(QStringLiteral("Receive input"), buffer.get());
    if (asError) {
        m_errorQueue.Put(buffer);
        Notify(MIDI_NOTIFY_INCOMING_ERROR);
    } else {
        m_dataQueue.Put(buffer);
        Notify(MIDI_NOTIFY_INCOMING_MESSAGE);
    }
}

// Truncated to the room left in the buffer: bytes that do not fit are dropped, and the buffer goes
// to the error queue anyway.
void MidiPort::InLongError(std::span<const std::uint8_t> bytes)
{
    if (!m_inputStarted.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(m_portLock);
    // The bad data ends any SysEx in progress; it goes to the error queue in
    // the buffer that was being filled, or in a fresh one.
    m_inSysEx = false;
    m_droppingSysEx = false;
    if (!m_filling) {
        if (m_inputInUse.empty()) {
            TLOG(kLogError, u"No MIDI input buffer free: input error lost");
            return;
        }
        m_filling = m_inputInUse.begin()->first;
    }
    MidiHeader& h = m_filling->header;
    for (const std::uint8_t b : bytes) {
        if (h.bytesRecorded >= h.bufferLength)
            break;
        h.data[h.bytesRecorded++] = b;
    }
    ReturnFilled(true);
}

// ---- The hidden window ----

bool MidiPort::PumpMessages(const std::function<bool(std::chrono::milliseconds)>& serve, std::chrono::milliseconds most)
{
    // Each pump waits at most 100 ms, whatever most asks for.
    return m_window.Pump(std::min(most, std::chrono::milliseconds(100)), serve);
}

bool MidiPort::DispatchArrived()
{
    // What the backend holds for the port goes first: under load its own
    // thread may not have handed it over yet.
    if (m_input)
        m_input->DeliverReceived();
    // A zero wait handles only what is already posted.
    return m_window.Pump(std::chrono::milliseconds(0));
}

void MidiPort::PostConnectNotification()
{
    Notify(MIDI_NOTIFY_CONNECT);
}

void MidiPort::PostDisconnectNotification()
{
    Notify(MIDI_NOTIFY_DISCONNECT);
}

void MidiPort::OnNotification(const HiddenWindowNotification& notification)
{
    const std::uint32_t packed = notification.value;
    // Unknown kinds are ignored.
    switch (notification.kind) {
    case MIDI_NOTIFY_CONNECT:
        OnConnect();
        break;
    case MIDI_NOTIFY_INCOMING_MESSAGE:
        OnIncomingMessage();
        break;
    case MIDI_NOTIFY_INCOMING_ERROR:
        OnIncomingError();
        break;
    case MIDI_NOTIFY_DISCONNECT:
        OnDisconnect();
        break;
    case MIDI_NOTIFY_SHORT_DATA:
        OnShortData(packed);
        break;
    case MIDI_NOTIFY_SHORT_ERROR:
        OnShortError(packed);
        break;
    default:
        break;
    }
}

// The timer id is ignored because OpenTimedOut is the only handler.
void MidiPort::OnTimer(unsigned)
{
    // The only timer is the open time-out.
    OpenTimedOut();
}

void MidiPort::OnConnect()
{
    // A reported connect ends the open time-out started in TakeOpened.
    m_window.KillTimer();
}

// ---- Helpers ----

QString MidiPort::GetDeviceName(bool input, unsigned deviceId)
{
    // Uses the last listing, so it never waits on the MIDI system; a number that is not listed
    // gives an empty name.
    for (const MidiPortInfo& p : m_services.backend->ListedPorts(input))
        if (p.number >= 0 && unsigned(p.number) == deviceId)
            return p.name;
    return {};
}

QString MidiPort::GetOpenPortName(bool input)
{
    if (input)
        return m_input ? m_input->PortName() : QString();
    std::lock_guard out(m_outLock);
    return m_output ? m_output->PortName() : QString();
}

QString MidiPort::OpenedName(bool input, int deviceId)
{
    const QString name = GetOpenPortName(input);
    // The connection's own name is preferred; the listing is the fallback.
    return name.isEmpty() ? GetDeviceName(input, unsigned(deviceId)) : name;
}

// The direction is ignored; both directions use the same texts.
QString MidiPort::GetErrorText(bool, MidiError code)
{
    return MidiErrorText(code);
}

void MidiPort::LogState(const QString& label, const _MidiBuffer* buffer)
{
    // Every caller shown holds m_portLock, which the counts read here need.
    if (CurrentLogger()->GetTraceLevel() < 9)
        return;
    TLOG(kLogBytes, u"MIDI State: %s 0x%x Input Free: %d, InDataQ: %d, InErrorQ: %d, InUse: %d, Output Free: %d, InUse: %d",
         label, static_cast<const void*>(buffer), int(m_inputPool.Size()), int(m_dataQueue.Size()),
         int(m_errorQueue.Size()), int(m_inputInUse.size()), int(m_outputPool.Size()), int(m_outputInUse.size()));
}

MidiBufferCounts MidiPort::GetBufferCounts() const
{
    std::lock_guard lock(m_portLock);
    MidiBufferCounts c;
    c.inputFree = int(m_inputPool.Size());
    c.dataQueue = int(m_dataQueue.Size());
    c.errorQueue = int(m_errorQueue.Size());
    c.inputInUse = int(m_inputInUse.size());
    c.outputFree = int(m_outputPool.Size());
    c.outputInUse = int(m_outputInUse.size());
    return c;
}

// ---- Short-message senders ----

bool MidiPort::SendNoteOff(unsigned channel, unsigned note, unsigned velocity)
{
    TLOG(kLogBytes, u"%s(%u, %u, %u)", u"MidiPort::SendNoteOff", channel, note, velocity);
    // Every sender masks the channel to 4 bits and the data to 7 bits, so out-of-range arguments
    // wrap instead of producing stray status bytes.
    return Send(Pack(0x80 | (channel & 0x0F), note & 0x7F, velocity & 0x7F));
}

bool MidiPort::SendNoteOn(unsigned channel, unsigned note, unsigned velocity)
{
    TLOG(kLogBytes, u"%s(%u, %u, %u)", u"MidiPort::SendNoteOn", channel, note, velocity);
    return Send(Pack(0x90 | (channel & 0x0F), note & 0x7F, velocity & 0x7F));
}

bool MidiPort::SendAfterTouch(unsigned channel, unsigned note, unsigned pressure)
{
    TLOG(kLogBytes, u"%s(%u, %u, %u)", u"MidiPort::SendAfterTouch", channel, note, pressure);
    return Send(Pack(0xA0 | (channel & 0x0F), note & 0x7F, pressure & 0x7F));
}

bool MidiPort::SendControlChange(unsigned channel, unsigned controller, unsigned value)
{
    TLOG(kLogBytes, u"%s(%u, %u, %u)", u"MidiPort::SendControlChange", channel, controller, value);
    return Send(Pack(0xB0 | (channel & 0x0F), controller & 0x7F, value & 0x7F));
}

bool MidiPort::SendProgramChange(unsigned channel, unsigned program)
{
    TLOG(kLogBytes, u"%s(%u, %u)", u"MidiPort::SendProgramChange", channel, program);
    return Send(Pack(0xC0 | (channel & 0x0F), program & 0x7F));
}

bool MidiPort::SendChannelPressure(unsigned channel, std::uint16_t value)
{
    TLOG(kLogBytes, u"%s(%u, %u)", u"MidiPort::SendChannelPressure", channel, value);
    // Takes 16 bits but sends only the low 7.
    return Send(Pack(0xD0 | (channel & 0x0F), value & 0x7F));
}

bool MidiPort::SendPitchWheel(unsigned channel, std::uint16_t value)
{
    TLOG(kLogBytes, u"%s(%u, %u)", u"MidiPort::SendPitchWheel", channel, value);
    // The 14-bit value goes least significant 7 bits first; 8192 (0x2000) sends 00 then 40.
    return Send(Pack(0xE0 | (channel & 0x0F), value & 0x7F, (value >> 7) & 0x7F));
}

bool MidiPort::SendSongPosition(std::uint16_t position)
{
    TLOG(kLogBytes, u"%s(%u)", u"MidiPort::SendSongPosition", position);
    // Split into two 7-bit bytes, least significant first, in the same way as the pitch wheel.
    return Send(Pack(0xF2, position & 0x7F, (position >> 7) & 0x7F));
}

bool MidiPort::SendTuneSelect(unsigned song)
{
    TLOG(kLogBytes, u"%s(%u)", u"MidiPort::SendTuneSelect", song);
    return Send(Pack(0xF3, song & 0x7F));
}

bool MidiPort::SendTuneRequest()
{
    TLOG(kLogBytes, u"%s()", u"MidiPort::SendTuneRequest");
    return Send(Pack(0xF6));
}

bool MidiPort::SendClock()
{
    TLOG(kLogBytes, u"%s()", u"MidiPort::SendClock");
    return Send(Pack(0xF8));
}

bool MidiPort::SendStart()
{
    TLOG(kLogBytes, u"%s()", u"MidiPort::SendStart");
    return Send(Pack(0xFA));
}

bool MidiPort::SendContinue()
{
    TLOG(kLogBytes, u"%s()", u"MidiPort::SendContinue");
    return Send(Pack(0xFB));
}

bool MidiPort::SendStop()
{
    TLOG(kLogBytes, u"%s()", u"MidiPort::SendStop");
    return Send(Pack(0xFC));
}

bool MidiPort::SendActiveSensing()
{
    TLOG(kLogBytes, u"%s()", u"MidiPort::SendActiveSensing");
    return Send(Pack(0xFE));
}

bool MidiPort::SendReset()
{
    TLOG(kLogBytes, u"%s()", u"MidiPort::SendReset");
    return Send(Pack(0xFF));
}
