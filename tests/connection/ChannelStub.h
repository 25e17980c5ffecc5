#pragma once
// A channel to no module, for the tests of one part of the connection on its
// own: it sends nothing and answers nothing; whether it is connected, its
// device id and the module's capabilities are the test's to set. A part's
// fake overrides what the test needs to see sent or answered.
#include "module/ModuleChannel.h"

#include <cstdint>
#include <span>

class ChannelStub : public ModuleChannel {
public:
    bool IsConnected() const override { return connected; }
    bool ReadyToSend(const QString&) override { return connected; }
    bool SendSysEx(const SysExMessage&) override { return false; }
    bool SendSysEx(std::span<const std::uint8_t>) override { return false; }
    ReplyResult Exchange(const SysExMessage&, const ExpectedReply&) override { return {}; }
    ReplyResult AwaitReply(std::span<const std::uint8_t>, const ExpectedReply&) override { return {}; }
    bool SuppressingWarnings() const override { return false; }
    int GetDeviceId() const override { return deviceId; }
    bool SetDeviceId(int id) override
    {
        deviceId = id;
        return true;
    }
    std::uint32_t GetCapabilities() const override { return capabilities; }

    bool connected = true;
    int deviceId = 0;
    std::uint32_t capabilities = 0;
};
