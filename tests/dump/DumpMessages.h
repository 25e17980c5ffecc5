#pragma once
// The dump tests' helpers between the editor's block lists and plain bytes,
// the real captures, and the module's short replies a fake link gives back.
#include "dump/ByteBlock.h"
#include "module/Capabilities.h"
#include "sim/DumpHandlers.h"
#include "sim/SysExHex.h"

#include <QByteArray>
#include <cstdint>
#include <initializer_list>
#include <QDir>
#include <QString>

#include <vector>

namespace dumptest {

using Messages = std::vector<QByteArray>;

inline Messages ToMessages(const ByteBlockList& blocks)
{
    Messages out;
    for (const TPtr<_ByteBlock>& b : blocks)
        out.push_back(b ? b->ToByteArray() : QByteArray());
    return out;
}

inline ByteBlockList ToBlocks(const Messages& messages)
{
    ByteBlockList out;
    for (const QByteArray& m : messages)
        out.push_back(MakeByteBlock(m));
    return out;
}

/// A capture's messages, read by the simulator's own reader.
inline Messages Capture(const QString& name)
{
    return sim::ReadSyxMessages(QDir(sim::CapturesFolder()).filePath(name));
}

/// messages with byte `at` of every message set to value (from `from` on).
inline Messages WithByte(Messages messages, int at, int value, std::size_t from = 0)
{
    for (std::size_t i = from; i < messages.size(); ++i)
        messages[i][at] = char(value);
    return messages;
}

/// The closed-loop form of a dump: sub-codes 01 and 02.
inline Messages ClosedLoop(const Messages& m)
{
    return WithByte(WithByte(m, 6, 0x01), 6, 0x02, 1);
}
inline Messages OpenLoop(const Messages& m)
{
    return WithByte(WithByte(m, 6, 0x03), 6, 0x04, 1);
}

inline ByteBlockList Blocks(std::initializer_list<QByteArray> messages)
{
    ByteBlockList list;
    for (const QByteArray& m : messages)
        list.push_back(MakeByteBlock(m));
    return list;
}

inline QByteArray Bytes(const ByteBlockList& blocks, std::size_t i = 0)
{
    return i < blocks.size() && blocks[i] ? blocks[i]->ToByteArray() : QByteArray();
}

/// Every capability but CAP_TESTED, as during the capability probe.
inline constexpr std::uint32_t kAllCapabilities = 0xFFFFFFFE;

/// F0 18 0F dd 55 16, values as 14-bit pairs, F7 - written out here, not by the editor.
inline QByteArray BankMapMessage(int deviceId, const std::vector<int>& values)
{
    QByteArray m = sim::Hex("F0 18 0F 00 55 16");
    m[3] = char(deviceId);
    for (int v : values) {
        const int w = v < 0 ? v + 0x4000 : v;
        m.append(char(w & 0x7F));
        m.append(char((w >> 7) & 0x7F));
    }
    m.append(char(0xF7));
    return m;
}

/// The simulated module's bank map at start: the first table counts, the second is all -1.
inline std::vector<int> StartMap()
{
    std::vector<int> v(256, -1);
    for (int i = 0; i < 128; ++i)
        v[std::size_t(i)] = i;
    return v;
}

/// Every dump capability, as a module that gives all dumps has them.
inline constexpr std::uint32_t kAllDumps =
    CAP_TESTED | CAP_PRESET_DUMPS | CAP_SETUP_DUMPS | CAP_TUNING_DUMPS | CAP_BANK_MAP_DUMPS | CAP_SYSEX_DUMPS;

/// A small setup dump with beat triggers and parts.
// S1 1 value, S2 3, S3 0, S4 0, S5 1; 2 channels x 1; 4 triggers x 2; 2 parts x 3.
// H = 36 + 2 x 7 = 50; triggers at 54, parts at 74; 87 bytes.
inline constexpr char kSmallDump[] = "F0 18 0F 00 55 1C  01 00 03 00 00 00 00 00 01 00  02 00 01 00"
                                     "54 69 6E 79 20 20 20 20 20 20 20 20 20 20 20 20" // "Tiny"
                                     "60 00"                                           // 257 = 96
                                     "02 00 01 00 05 00"                               // 385, 386, 388 = 5
                                     "01 00"                                           // 139 = 1
                                     "0A 00 7F 7F"                                     // 9015: channel 0 = 10, channel 1 = -1
                                     "04 00 02 00  24 00 01 00 25 00 00 00 26 00 01 00 27 00 00 00"
                                     "02 00 03 00  10 00 7F 7F 02 00 11 00 01 00 03 00"
                                     "F7";

inline QByteArray SmallDump() { return sim::Hex(kSmallDump); }

/// F0 18 0F dd 55 code F7: a handshake (HANDSHAKE_EOF ... HANDSHAKE_ACK).
inline QByteArray Handshake(int deviceId, int code)
{
    return QByteArray("\xF0\x18\x0F", 3) + char(deviceId) + char(0x55) + char(code) + char(0xF7);
}

/// F0 18 0F dd 55 70 command(14 bits) code(14 bits) F7: the module refuses command.
inline QByteArray ModuleError(int deviceId, int command, int code)
{
    return QByteArray("\xF0\x18\x0F", 3) + char(deviceId) + char(0x55) + char(0x70) + char(command & 0x7F)
        + char(command >> 7) + char(code & 0x7F) + char(code >> 7) + char(0xF7);
}

} // namespace dumptest
