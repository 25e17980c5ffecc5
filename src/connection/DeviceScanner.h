#pragma once
// DeviceScanner: finds every Proteus-family module on the port and what tells
// them apart (model, firmware revision, ROM SIMMs). While it collects identity
// replies, the connection hands it every received message instead of matching
// it (OnReply). CopySetup uses it to find the connected module again after a
// setup moved it to another device id.
//
// It speaks to the module through the channel (module/ModuleChannel.h) and
// asks the connection for the rest of the port's work through Port.

#include "module/ModuleChannel.h"
#include "module/ModuleCommands.h"
#include "module/ModuleExchange.h"

#include <QString>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

struct PortServices;
class SysExMessage;

class DeviceScanner {
public:
    /// What the scan asks of the connection beside its channel (each as the
    /// connection's member of the same name does it).
    class Port {
    public:
        virtual ~Port() = default;
        /// The channel's Exchange to a device id that may have no module
        /// behind it: its silence is no sign of the connected module gone.
        virtual ReplyResult ExchangeMayGoUnanswered(const SysExMessage& request, const ExpectedReply& expected) = 0;
        virtual bool PumpMessages() = 0;
        virtual bool DispatchArrived() = 0;
        virtual void NotifyWaiting() = 0;
        /// The clock and the repaint of the port's waits.
        virtual const PortServices& Services() const = 0;
        virtual unsigned GetTimeout() const = 0;
        /// Messages and module errors carry id from now on (for one exchange);
        /// returns the id they carried before.
        virtual int SwapDeviceId(int id) = 0;
    };

    DeviceScanner(ModuleChannel& channel, Port& port) : m_channel(channel), m_port(port) {}
    DeviceScanner(const DeviceScanner&) = delete;
    DeviceScanner& operator=(const DeviceScanner&) = delete;

    /// Broadcasts a Device Enquiry, collects identity replies for the whole
    /// response time-out, then asks each module found for its hardware
    /// configuration (see Proteus::ScanDevices).
    bool Scan(std::vector<std::pair<int, ScannedDevice>>& devices, bool& duplicate);
    /// One received message while the scan collects: an identity reply of an
    /// E-mu Proteus module is kept. Returns the position after the message.
    const std::uint8_t* OnReply(const std::uint8_t* message, const std::uint8_t* end);
    /// The input reported broken data while the scan collects: a module may
    /// have been missed.
    void OnBrokenInput();
    /// Whether received messages belong to the scan.
    bool IsScanning() const { return m_scanning; }

    /// What the replies collected so far found (device id -> identity), and
    /// whether one was cut short.
    const std::multimap<int, ScannedDevice>& Found() const { return m_found; }
    bool ReplyBroken() const { return m_replyBroken; }

private:
    bool RequestSignature(int deviceId, ScannedDevice& device);

    ModuleChannel& m_channel;
    Port& m_port;
    bool m_scanning = false;
    std::multimap<int, ScannedDevice> m_found;
    bool m_replyBroken = false;
};
