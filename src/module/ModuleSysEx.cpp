/*
 * Builds module SysEx messages and reads received ones: a MIDI 1.0 length table computed once from
 * byte ranges, the 14-bit number codec, the framing tests and the message builders. SysExMessage
 * keeps F7 last and inserts each byte before it, so its bytes form a closed message after every
 * step, and it keeps only the first failure's reason. ModuleSysExMessage writes the header in its
 * constructor, so data added later follows the command byte.
 */
#include "module/ModuleSysEx.h"

#include "core/Format.h"

namespace {

constexpr std::array<std::uint8_t, 256> MakeLengthTable()
{
    std::array<std::uint8_t, 256> t{};
    // Every byte not matched below keeps 1, which covers data bytes 00-7F and F4-FF.
    for (int b = 0; b < 256; ++b) {
        std::uint8_t n = 1;
        if (b >= 0x80 && b <= 0xBF)
            n = 3;
        else if (b >= 0xC0 && b <= 0xDF)
            n = 2;
        else if (b >= 0xE0 && b <= 0xEF)
            n = 3;
        else if (b == SYSEX_START)
            n = 0;
        else if (b == 0xF1 || b == 0xF3)
            n = 2;
        else if (b == 0xF2)
            n = 3;
        t[std::size_t(b)] = n;
    }
    return t;
}

} // namespace

const std::array<std::uint8_t, 256> kMidiMessageLengths = MakeLengthTable();

bool SysExValue14::Encode(int value, std::uint8_t out[2])
{
    if (!Fits(value))
        return false;
    // -1 becomes 0x3FFF and goes out as 7F 7F; 8191 is 0x1FFF and goes out as 7F 3F.
    const int v = value < 0 ? value + 0x4000 : value;
    out[0] = std::uint8_t(v & 0x7F);
    out[1] = std::uint8_t(v >> 7);
    return true;
}

int SysExValue14::Decode(std::uint8_t low, std::uint8_t high)
{
    const int v = (high & 0x7F) * 128 + (low & 0x7F);
    // Bytes 7F 7F give 16383, above 8191, so -1; 00 40 give 8192, so -8192.
    return v > kMaximum ? v - 16384 : v;
}

bool SysExValue14::Read(std::span<const std::uint8_t> data, std::size_t offset, int& value)
{
    // Testing offset first keeps size - offset from wrapping below zero; size 5 with offset 4
    // leaves one byte and fails.
    if (offset >= data.size() || data.size() - offset < 2)
        return false;
    value = Decode(data[offset], data[offset + 1]);
    return true;
}

int GetMessageLength(const std::uint8_t* message, const std::uint8_t* end)
{
    if (!message || !end || message >= end)
        return 0;
    const std::ptrdiff_t available = end - message;
    if (*message == SYSEX_START) {
        for (const std::uint8_t* p = message + 1; p < end; ++p)
            if (*p == SYSEX_END)
                return int(p - message + 1);
        // With no F7, the rest of the buffer counts as one message.
        return int(available);
    }
    const std::ptrdiff_t n = kMidiMessageLengths[*message];
    return int(n < available ? n : available);
}

bool IsModuleMessage(std::span<const std::uint8_t> m)
{
    // A size above 5 means indexes 0 to 5 exist, so the command byte can be read.
    return m.size() > kSysExCommandOffset && m[0] == SYSEX_START && m[1] == EMU_MANUFACTURER_ID
        && m[2] == PROTEUS_PRODUCT_ID && m[4] == EDITOR_DESIGNATOR;
}

bool IsModuleMessage(std::span<const std::uint8_t> m, std::uint8_t command)
{
    return IsModuleMessage(m) && m[kSysExCommandOffset] == command;
}

bool IsModuleErrorReply(const std::uint8_t* message, std::size_t length, int deviceId)
{
    // The command and sub-code must be there to attribute the error at all.
    if (!message || length < kSysExDataOffset + 4)
        return false;
    const std::span<const std::uint8_t> m(message, length);
    return IsModuleMessage(m, CMD_ERROR) && m[kSysExDeviceIdOffset] == deviceId;
}

SysExMessage::SysExMessage() : m_bytes{SYSEX_START, SYSEX_END} {}

void SysExMessage::Fail(const QString& why)
{
    if (m_error.isEmpty())
        m_error = why;
}

SysExMessage& SysExMessage::AddByte(int value)
{
    if (value < 0 || value > 0x7F) {
        Fail(Format(u"data byte %d at offset %d is not a 7-bit value", value, int(m_bytes.size() - 1)));
        value = 0; // the message is invalid; keep its length as built
    }
    // Inserting before the final F7 keeps the message closed; size - 1 is the offset the new byte
    // takes, as the failure text reports.
    m_bytes.insert(m_bytes.end() - 1, std::uint8_t(value));
    return *this;
}

SysExMessage& SysExMessage::AddBytes(std::span<const std::uint8_t> bytes)
{
    for (const std::uint8_t b : bytes)
        AddByte(b);
    return *this;
}

SysExMessage& SysExMessage::AddValue14(int value)
{
    std::uint8_t two[2] = {0, 0};
    // On failure the two bytes stay 0 and are still inserted.
    if (!SysExValue14::Encode(value, two))
        Fail(Format(u"value %d at offset %d is outside -8192..8191", value, int(m_bytes.size() - 1)));
    m_bytes.insert(m_bytes.end() - 1, two, two + 2);
    return *this;
}

ModuleSysExMessage::ModuleSysExMessage(int deviceId, int command)
{
    AddByte(EMU_MANUFACTURER_ID);
    AddByte(PROTEUS_PRODUCT_ID);
    // A bad id is written as 0, so the header keeps its six bytes.
    if (deviceId < 0 || deviceId > 0x7F) {
        Fail(Format(u"device id %d is outside 0..127", deviceId));
        deviceId = 0;
    }
    AddByte(deviceId);
    AddByte(EDITOR_DESIGNATOR);
    if (command < 0 || command > 0x7F) {
        Fail(Format(u"command 0x%x is not a 7-bit value", command));
        command = 0;
    }
    AddByte(command);
}
