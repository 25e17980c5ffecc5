/*
 * Chooses the process-wide MIDI backend and provides the shared defaults of MidiBackend.
 * CurrentMidiBackend makes the RtMidi backend on first use, unless one was installed.
 * g_backendIsDefault records whether the held backend was made that way, so
 * ReleaseDefaultMidiBackend drops only a default one and never one a test installed. The default
 * OpenInBackground and OpenWhenTaken defer each port's open until it is taken, so they do no work
 * of their own.
 */
#include "midi/MidiBackend.h"

#include "core/Settings.h"
#include "midi/RtMidiBackend.h"

#include <mutex>
#include <utility>

namespace {

// Guards g_backend and g_backendIsDefault together; every function here reads or changes them only
// under it.
std::mutex g_backendLock;
std::shared_ptr<MidiBackend> g_backend;
bool g_backendIsDefault = false;

} // namespace

// The switch has no default, so codes outside the enumerators fall through to the text after it.
QString MidiErrorText(MidiError code)
{
    switch (code) {
    case MidiError::NoError:
        return QStringLiteral("The operation completed successfully");
    case MidiError::Error:
        return QStringLiteral("Unspecified error");
    case MidiError::BadDeviceId:
        return QStringLiteral("The device number is out of range");
    case MidiError::NotEnabled:
        return QStringLiteral("The driver failed to enable");
    case MidiError::Allocated:
        return QStringLiteral("The device is already in use");
    case MidiError::InvalidHandle:
        return QStringLiteral("The port is not open");
    case MidiError::NoDriver:
        return QStringLiteral("The MIDI system is not available");
    case MidiError::NoMemory:
        return QStringLiteral("Out of memory");
    case MidiError::NotSupported:
        return QStringLiteral("The function is not supported");
    case MidiError::InvalidParam:
        return QStringLiteral("An invalid parameter was passed");
    case MidiError::NotReady:
        return QStringLiteral("The device is not ready");
    }
    return QStringLiteral("Unknown error");
}

std::vector<MidiPortInfo> MidiBackend::ListedPorts(bool) const
{
    return {};
}

// Both listings run on the caller's thread, and done is called before this returns; nothing here
// sets listing.result, so it stays at its default.
void MidiBackend::ListPortsInBackground(std::function<void(PortListing)> done)
{
    PortListing listing;
    listing.inputs = InputPorts();
    listing.outputs = OutputPorts();
    done(std::move(listing));
}

namespace {

// Opens each port as it is taken.
class OpenOnTake final : public MidiPendingOpen {
public:
    // Holds the backend by reference, so the pending open must be taken while the backend lives.
    OpenOnTake(MidiBackend& backend, int inNumber, int outNumber)
        : m_backend(backend), m_inNumber(inNumber), m_outNumber(outNumber)
    {
    }
    std::unique_ptr<MidiInputConnection> TakeInput(MidiInputSink* sink, MidiResult* result) override
    {
        // std::exchange hands over the stored number and leaves -1 behind, so a second take asks
        // the backend for port -1.
        return m_backend.OpenInput(std::exchange(m_inNumber, -1), sink, result);
    }
    std::unique_ptr<MidiOutputConnection> TakeOutput(MidiOutputSink* sink, MidiResult* result) override
    {
        return m_backend.OpenOutput(std::exchange(m_outNumber, -1), sink, result);
    }

private:
    MidiBackend& m_backend;
    int m_inNumber;
    int m_outNumber;
};

} // namespace

std::unique_ptr<MidiPendingOpen> MidiBackend::OpenWhenTaken(int inNumber, int outNumber)
{
    return std::make_unique<OpenOnTake>(*this, inNumber, outNumber);
}

void MidiBackend::OpenInBackground(int inNumber, int outNumber,
                                   std::function<void(std::unique_ptr<MidiPendingOpen>)> done)
{
    done(OpenWhenTaken(inNumber, outNumber));
}

std::shared_ptr<MidiBackend> CurrentMidiBackend()
{
    std::lock_guard lock(g_backendLock);
    // Made lazily under the lock, so concurrent first callers share one backend.
    if (!g_backend) {
        g_backend = MakeDefaultMidiBackend();
        g_backendIsDefault = true;
    }
    return g_backend;
}

void SetCurrentMidiBackend(std::shared_ptr<MidiBackend> backend)
{
    std::lock_guard lock(g_backendLock);
    // A null backend is stored as is, and the next CurrentMidiBackend call then makes the default
    // again.
    g_backend = std::move(backend);
    g_backendIsDefault = false;
}

void ReleaseDefaultMidiBackend()
{
    // Moved out under the lock but destroyed when this goes out of scope, after the lock is
    // released, so the backend's teardown never runs while g_backendLock is held.
    std::shared_ptr<MidiBackend> released;
    {
        std::lock_guard lock(g_backendLock);
        if (!g_backendIsDefault)
            return;
        released = std::move(g_backend);
        g_backendIsDefault = false;
    }
}

std::shared_ptr<MidiBackend> MakeDefaultMidiBackend()
{
    const QString name = GetGlobalConfigurations().ReadString(QStringLiteral("MidiApi"), QStringLiteral("ALSA"));
    // A name ApiFromName does not recognise falls back to ALSA, like a missing key.
    const auto api = RtMidiBackend::ApiFromName(name).value_or(RtMidiBackend::Api::Alsa);
    return std::make_shared<RtMidiBackend>(api);
}
