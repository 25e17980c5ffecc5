#pragma once
// A simulated device (one module or a bus) on real JACK MIDI ports: an input and an
// output of its own, that the program under test, or a test client, connects to like
// to any other MIDI device. Both ports belong to one JACK client, made by the
// program's own JACK backend (jackmidi::Client), so a process that also runs the
// program's backend holds no JACK client of another library. The device runs in real
// time on a RealTimeDriver. A disconnect takes both ports away (the client closes and
// they vanish from JACK); a reconnect brings them back under the same names; an input
// error is sent as its raw broken bytes.
#include "midi/MidiBackend.h"
#include "sim/Device.h"
#include "sim/Runner.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace jackmidi {
class Client;
}

namespace sim {

class JackPorts : private MidiInputSink {
public:
    explicit JackPorts(Device& device, QString clientName = QStringLiteral("Tabrine Simulated Module"));
    ~JackPorts() override;
    JackPorts(const JackPorts&) = delete;
    JackPorts& operator=(const JackPorts&) = delete;

    /// Creates the client and its two ports and starts the device. False and *error
    /// when JACK cannot be reached (no server) or the ports cannot be made.
    bool open(QString* error);
    /// Stops the device and removes the client.
    void close();
    bool isOpen() const;
    /// Waits until the ports are gone (after close or a disconnect); false on timeout.
    bool waitUntilClosed(std::chrono::milliseconds timeout);

    /// Full JACK names of the ports, as other clients list them: the device's input
    /// ("<name>:midi_in") takes what the host sends, its output ("<name>:midi_out")
    /// answers. <name> is the name the server gave the client.
    QString inputPortName() const;
    QString outputPortName() const;
    /// The server's MIDI ports as the program lists them (input: those it reads
    /// from), through the device's own client; empty when JACK cannot be reached.
    std::vector<MidiPortInfo> hostPorts(bool input);
    RealTimeDriver& driver() { return *driver_; }
    /// Messages the device sent that its output port did not take (closed, or
    /// its send failed): in the transcript, never on the server.
    int unsentMessages() const { return unsent_.load(); }

private:
    void onDelivery(const Delivery& d);
    bool openPorts(QString* error);
    void closePorts();

    void OnInputOpened() override {}
    void OnInputClosed() override {}
    void OnInputBytes(std::span<const std::uint8_t> bytes) override;
    void OnInputLongError(std::span<const std::uint8_t>) override {}
    void OnInputShortError(std::uint32_t) override {}

    Device& device_;
    QString clientName_;
    std::unique_ptr<RealTimeDriver> driver_;
    mutable std::mutex portsLock_; // the ports: the driver thread sends, JACK calls in
    std::condition_variable portsChanged_;
    std::unique_ptr<jackmidi::Client> client_;
    std::unique_ptr<MidiInputConnection> in_;
    std::unique_ptr<MidiOutputConnection> out_;
    QString serverName_; // the client's name on the server
    std::atomic<int> unsent_{0};
};

} // namespace sim
