/*
 * Puts a simulated Device on real JACK MIDI ports. Bytes arriving at the input port, except timing
 * clock, active sensing and time code, go to a RealTimeDriver. The driver's deliveries come back
 * through onDelivery, which writes messages to the output port, closes the ports on a disconnect
 * and reopens them on a reconnect. portsLock_ guards the client and both ports, because the driver
 * thread and JACK's thread both reach them.
 */
#include "sim/JackPorts.h"

#include "midi/JackMidi.h"

namespace sim {

JackPorts::JackPorts(Device& device, QString clientName) : device_(device), clientName_(std::move(clientName))
{
    // The driver is made once and lives as long as this object; open and close only start and stop
    // it.
    driver_ = std::make_unique<RealTimeDriver>(device_, [this](const Delivery& d) { onDelivery(d); });
}

JackPorts::~JackPorts() { close(); }

bool JackPorts::open(QString* error)
{
    // Closing first means a second open replaces the client and ports instead of leaving the old
    // ones published.
    close();
    if (!openPorts(error))
        return false;
    driver_->start();
    return true;
}

void JackPorts::close()
{
    // The driver first, so that no delivery reopens or uses the ports while they go.
    driver_->stop();
    closePorts();
}

bool JackPorts::isOpen() const
{
    std::lock_guard<std::mutex> lock(portsLock_);
    return in_ && out_;
}

QString JackPorts::inputPortName() const
{
    std::lock_guard<std::mutex> lock(portsLock_);
    // serverName_ stays empty until openPorts succeeds, so before that the requested client name
    // is used.
    return (serverName_.isEmpty() ? clientName_ : serverName_) + QStringLiteral(":midi_in");
}

QString JackPorts::outputPortName() const
{
    std::lock_guard<std::mutex> lock(portsLock_);
    return (serverName_.isEmpty() ? clientName_ : serverName_) + QStringLiteral(":midi_out");
}

std::vector<MidiPortInfo> JackPorts::hostPorts(bool input)
{
    std::lock_guard<std::mutex> lock(portsLock_);
    if (!client_)
        return {};
    return client_->ListPorts(input, nullptr);
}

bool JackPorts::openPorts(QString* error)
{
    std::lock_guard<std::mutex> lock(portsLock_);
    // Nothing is stored until every step succeeds; on failure the local client and any port
    // already made are destroyed on return, leaving the members as they were.
    auto client = std::make_unique<jackmidi::Client>(clientName_);
    MidiResult result;
    auto in = client->PublishInput(QStringLiteral("midi_in"), this, &result);
    std::unique_ptr<MidiOutputConnection> out;
    if (in)
        out = client->PublishOutput(QStringLiteral("midi_out"), nullptr, &result);
    if (!in || !out || !in->Start()) {
        if (error)
            *error = result.detail.isEmpty() ? MidiErrorText(result.code) : result.detail;
        return false;
    }
    serverName_ = client->ServerName();
    client_ = std::move(client);
    in_ = std::move(in);
    out_ = std::move(out);
    return true;
}

void JackPorts::closePorts()
{
    std::unique_ptr<jackmidi::Client> client;
    std::unique_ptr<MidiInputConnection> in;
    std::unique_ptr<MidiOutputConnection> out;
    {
        std::lock_guard<std::mutex> lock(portsLock_);
        client = std::move(client_);
        in = std::move(in_);
        out = std::move(out_);
    }
    // Closed outside the lock: closing the input waits for JACK's thread, which may be
    // inside OnInputBytes. The client goes last, and its ports with it.
    in.reset();
    out.reset();
    client.reset();
    // Waiters in waitUntilClosed are woken only after the members are null, so their predicate
    // sees the ports gone.
    portsChanged_.notify_all();
}

bool JackPorts::waitUntilClosed(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(portsLock_);
    return portsChanged_.wait_for(lock, timeout, [this] { return !in_ && !out_; });
}

void JackPorts::OnInputBytes(std::span<const std::uint8_t> bytes)
{
    // Timing clock, active sensing and time code are not for the module.
    if (!bytes.empty() && (bytes[0] == 0xF8 || bytes[0] == 0xFE || bytes[0] == 0xF1))
        return;
    driver_->send(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

void JackPorts::onDelivery(const Delivery& d)
{
    switch (d.kind) {
    case EntryKind::Message:
    case EntryKind::InputError: {
        // The send happens under the lock so a concurrent closePorts cannot destroy out_ mid-send.
        std::lock_guard<std::mutex> lock(portsLock_);
        // One event each, as it stands: an input error's broken bytes too.
        if (d.bytes.isEmpty())
            break;
        if (!out_
            || !out_->SendShort({reinterpret_cast<const std::uint8_t*>(d.bytes.constData()), std::size_t(d.bytes.size())}))
            unsent_.fetch_add(1);
        break;
    }
    case EntryKind::Disconnect:
        // Not called under portsLock_ because closePorts takes it itself.
        closePorts();
        break;
    case EntryKind::Reconnect:
        // A failed reopen is not reported; the ports stay closed and later messages count as
        // unsent.
        openPorts(nullptr);
        break;
    }
}

} // namespace sim
