// The device scan: which Proteus-family modules share the port, and what tells
// them apart (model, firmware revision, ROM SIMMs). CopySetup uses it to find
// the connected module again after a setup moved it to another device id.
#include "connection/DeviceScanner.h"

#include "module/ReplyMatcher.h"

#include "core/Codepage.h"
#include "core/Logger.h"
#include "core/MainWindowRepaint.h"
#include "midi/WaitGuard.h"
#include "midi/PortServices.h"
#include "module/ReplyBytes.h"
#include "module/WireFields.h"
#include "platform/Clock.h"

#include <array>
#include <cstdlib>

namespace {

// MIDI Universal Device Inquiry: F0 7E 7F 06 01 F7 to every device, answered by
// identity replies (module/WireFields.h).
constexpr std::size_t kIdentityNeeded = kIdentityHeaderLength + identityreply::kLength;

// What a signature reads of the hardware configuration reply: the ROM SIMM
// records' ids.
constexpr unsigned kSignatureCapacity = 256;

// Sets a flag for its lifetime.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};

// Gives the port another device id for its lifetime.
class DeviceIdScope {
public:
    DeviceIdScope(DeviceScanner::Port& port, int id) : m_port(port), m_saved(port.SwapDeviceId(id)) {}
    ~DeviceIdScope() { m_port.SwapDeviceId(m_saved); }
    DeviceIdScope(const DeviceIdScope&) = delete;
    DeviceIdScope& operator=(const DeviceIdScope&) = delete;

private:
    DeviceScanner::Port& m_port;
    int m_saved;
};

} // namespace

bool DeviceScanner::Scan(std::vector<std::pair<int, ScannedDevice>>& devices, bool& duplicate)
{
    TLOG(kLogFlow, u"%s()", u"Proteus::ScanDevices");
    devices.clear();
    duplicate = false;
    m_found.clear();
    m_replyBroken = false;
    if (!m_channel.ReadyToSend(QStringLiteral("Proteus::ScanDevices")))
        return false;

    {
        // Every way out of the collection ends the scan mode, so that later
        // replies are matched as usual again.
        FlagScope scanning(m_scanning);
        if (!m_channel.SendSysEx(IdentityRequest(kAllDevices))) {
            TLOG(kLogError, u"Failed to send Broadcast Device Enquiry");
            return false;
        }
        // Nobody says how many modules will answer: the collection always
        // lasts the whole response time-out.
        WaitGuard guard(QStringLiteral("Proteus::ScanDevices"));
        if (!guard)
            return false;
        platform::Clock& clock = m_port.Services().Clock();
        const std::int64_t start = clock.NowMs();
        const std::int64_t timeout = m_port.GetTimeout();
        for (bool late = false; !late;) {
            bool open = m_port.PumpMessages();
            if (open) {
                guard.KeepAlive();
                if (guard.Ending())
                    return false;
                m_port.NotifyWaiting();
                m_port.Services().RepaintMainWindow();
                late = std::llabs(clock.NowMs() - start) > timeout;
                // A pass can outlast the time-out (a slow repaint on a loaded
                // machine): replies that arrived meanwhile still count.
                if (late)
                    open = m_port.DispatchArrived();
            }
            if (!open) {
                TLOG(kLogFlow, u"%s - The port closed while replies were collected", u"Proteus::ScanDevices");
                return false;
            }
        }
    }

    // A module whose identity reply was cut short was there but cannot be
    // told apart: the scan cannot say for certain what is on the port.
    if (m_replyBroken)
        return false;

    for (auto it = m_found.begin(); it != m_found.end(); ++it) {
        if (m_found.count(it->first) > 1) {
            TLOG(kLogError, u"Several devices answered with device id %d", it->first);
            duplicate = true;
            return true;
        }
    }
    for (auto& [deviceId, device] : m_found)
        if (!RequestSignature(deviceId, device))
            return false;
    devices.assign(m_found.begin(), m_found.end());
    return true;
}

bool DeviceScanner::RequestSignature(int deviceId, ScannedDevice& device)
{
    // The module is asked under its own device id, and its module errors are
    // recognised by that id too, for the length of this exchange.
    DeviceIdScope askedId(m_port, deviceId);
    const ReplyResult result =
        m_port.ExchangeMayGoUnanswered(ModuleSysExMessage(deviceId, CMD_HARDWARE_CONFIG_REQUEST),
                 {CMD_HARDWARE_CONFIG_REQUEST, ModuleReplyHeader(deviceId, CMD_HARDWARE_CONFIG), kSignatureCapacity});
    if (result.NotSent()) {
        TLOG(kLogError, u"Failed to send Hardware Configuration Request for Signature");
        return false;
    }
    if (!result.Answered()) {
        TLOG(kLogError, u"No response to Hardware Configuration Request for Signature");
        return false;
    }
    if (!result.Replied()) {
        TLOG(kLogNotice, u"Error received for Hardware Configuration Enquiry for Signature");
        return false;
    }

    const std::uint8_t* reply = result.Data();
    const unsigned data = ReplyDataBytes(reply, result.Size());
    auto shortReply = [&](std::size_t needed) {
        TLOG(kLogError, u"Short reply to Hardware Configuration Request for Signature from device %d: %u data bytes where %u are needed",
             deviceId, data, unsigned(needed));
        return false;
    };
    using namespace hardwareconfig;
    if (data < kRecordsAt)
        return shortReply(kRecordsAt);
    const int count = kSimmCount.From(reply);
    const std::size_t recordLength = kRecordLength.From(reply);
    if (count > 0 && recordLength < kSimmId.End()) {
        TLOG(kLogError, u"Hardware Configuration Request for Signature from device %d: SIMM records of %d bytes hold no SIMM id",
             deviceId, int(recordLength));
        return false;
    }
    std::vector<int> simmIds;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* record = reply + kRecordsAt + std::size_t(i) * recordLength;
        const std::size_t end = std::size_t(record - reply) + kSimmId.End();
        // Records beyond what a wait keeps are not read; one the reply
        // promised but did not carry makes it short.
        if (end > kSignatureCapacity)
            break;
        if (end > data)
            return shortReply(end);
        simmIds.push_back(kSimmId.From(record));
    }
    simmIds.push_back(0); // the user bank, as in the connected module's signature
    device.simmIds = std::move(simmIds);
    return true;
}

const std::uint8_t* DeviceScanner::OnReply(const std::uint8_t* message, const std::uint8_t* end)
{
    const int length = GetMessageLength(message, end);
    if (length <= 0)
        return end;
    const std::size_t n = std::size_t(length);
    ReplyMatcher::TraceMessage(u"Proteus::OnScanReply", message, n);
    const std::uint8_t* next = message + n;

    const std::span<const std::uint8_t> m(message, n);
    if (!universal::Is(m, kUniversalNonRealTime, kGeneralInformation, kIdentityReply)
        || universal::kDeviceId.From(m) > 0x7F)
        return next;
    const int deviceId = universal::kDeviceId.From(m);
    // Only the fields the reply carries as data bytes can be read; each of
    // them must be an E-mu Proteus module's before its length matters.
    const unsigned data = 1 + ReplyDataBytes(message + 1, unsigned(n - 1));
    const std::uint8_t* fields = message + kIdentityHeaderLength;
    const std::size_t fieldBytes = data - kIdentityHeaderLength;
    if (fieldBytes >= identityreply::kMaker.End() && identityreply::kMaker.From(fields) != EMU_MANUFACTURER_ID)
        return next;
    if (fieldBytes >= identityreply::kFamily.End() && identityreply::kFamily.From(fields) != PROTEUS_FAMILY_CODE)
        return next;
    if (data < kIdentityNeeded) {
        TLOG(kLogError, u"Short identity reply from device %d: %u data bytes where %u are needed", deviceId, data,
             unsigned(kIdentityNeeded));
        m_replyBroken = true;
        return next;
    }
    const IdentityReply identity = IdentityReply::Read(fields);
    ScannedDevice device;
    device.familyMember = identity.member;
    device.revision = identity.revision;
    TLOG(kLogFlow, u"%s - Found device %d (model %d, revision %s)", u"Proteus::OnScanReply", deviceId, device.familyMember,
         device.revision);
    m_found.emplace(deviceId, std::move(device));
    return next;
}

void DeviceScanner::OnBrokenInput()
{
    TLOG(kLogError, u"Broken reply during the device scan: a module may have been missed");
    m_replyBroken = true;
}
