#pragma once
// ModuleChannel: the one narrow way a part of the connection speaks to the
// module. A request passes the ready-to-send test, goes out through the
// checking send and, when it expects a reply, waits for it in one Exchange;
// a request answered by several messages (a dump stream) waits for each
// further one with AwaitReply. Every message carries the channel's device id;
// what the module can do is in its capability flags.
//
// The connection (Proteus) is the channel; ModuleLink, what the dumps, files
// and caches see of it, extends it. The parts the connection owns
// (ParameterAccess, ModuleCommandSender, ConnectSequence, DeviceScanner,
// BeatCache) are each given the channel and, beside it, an interface of
// their own with only what is theirs.

#include "module/ModuleExchange.h"

#include <QString>

#include <cstdint>
#include <span>

class SysExMessage;

class ModuleChannel {
public:
    virtual ~ModuleChannel() = default;

    /// From the connect notification to the disconnect.
    virtual bool IsConnected() const = 0;
    /// Connected, both port directions open, and no other exchange waiting;
    /// request names the refused operation in the log.
    virtual bool ReadyToSend(const QString& request) = 0;
    /// The checking send: a message with a byte that would not fit SysEx (or
    /// raw bytes that are not one whole SysEx message) is refused, never sent.
    virtual bool SendSysEx(const SysExMessage& message) = 0;
    virtual bool SendSysEx(std::span<const std::uint8_t> message) = 0;
    /// Sends request through the checking send and waits for the reply it expects.
    virtual ReplyResult Exchange(const SysExMessage& request, const ExpectedReply& expected) = 0;
    /// Waits for the next reply to a request already sent.
    virtual ReplyResult AwaitReply(std::span<const std::uint8_t> sent, const ExpectedReply& expected) = 0;
    /// Whether the warning lines of failed requests are silenced for now
    /// (ModuleLink::SuppressWarningMessages).
    virtual bool SuppressingWarnings() const = 0;

    /// The device id every message carries.
    virtual int GetDeviceId() const = 0;
    /// Moves the channel to device id (0 ... 127).
    virtual bool SetDeviceId(int id) = 0;

    /// The capability flags (module/Capabilities.h) of the connected module.
    virtual std::uint32_t GetCapabilities() const = 0;
    bool HasCapability(std::uint32_t flag) const { return (GetCapabilities() & flag) == flag; }
};
