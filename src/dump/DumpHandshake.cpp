// The closed-loop dump handshakes and the flattening of a multi-block preset dump.

#include "core/Logger.h"
#include "dump/DumpHandshake.h"
#include "dump/PresetDumpFormat.h"

// Sends a module SysEx message that carries only this handshake code, addressed to the link's
// device id. A failed send is logged and returns false.
bool DumpHandshake::SendHandshake(int code)
{
    ModuleSysExMessage message(m_link.GetDeviceId(), code);
    if (!m_link.SendSysEx(message)) {
        TLOG(kLogError, u"Failed to send handshake request %d", code);
        return false;
    }
    return true;
}

// Returns the handshake code, or -1 for any message that is not a well-formed handshake for
// deviceId. Only the longer form fills packet with a packet number.
int DumpHandshake::ParseHandshake(std::span<const std::uint8_t> message, int deviceId, int* packet)
{
    // This is set before any check, so every rejecting path leaves the caller's packet at -1.
    if (packet)
        *packet = -1;
    // F0 18 0F dd 55 code F7, or with a packet number: F0 18 0F dd 55 code pp pp F7.
    const std::size_t n = message.size();
    if (n != kHandshakeLength && n != kHandshakeLength + 2)
        return -1;
    if (message[0] != SYSEX_START || message[1] != EMU_MANUFACTURER_ID || message[2] != PROTEUS_PRODUCT_ID
        || message[kSysExDeviceIdOffset] != deviceId || message[4] != EDITOR_DESIGNATOR || message[n - 1] != SYSEX_END)
        return -1;
    const int code = message[kSysExCommandOffset];
    // Only codes from HANDSHAKE_EOF through HANDSHAKE_ACK count as handshakes.
    if (code < HANDSHAKE_EOF || code > HANDSHAKE_ACK)
        return -1;
    if (n == kHandshakeLength + 2) {
        const std::size_t at = handshake::kPacket.at;
        // Both packet bytes must be 7-bit data bytes. A byte with its high bit set rejects the
        // whole message instead of being decoded.
        if (message[at] >= 0x80 || message[at + 1] >= 0x80)
            return -1;
        if (packet)
            *packet = handshake::kPacket.From(message);
    }
    return code;
}

TPtr<_ByteBlock> DumpHandshake::ConvertBlocksToBlock(const ByteBlockList& blocks)
{
    // Every block is checked before anything is built, so a missing header or a short packet
    // returns null rather than a partial dump.
    if (blocks.empty() || !blocks.front()) {
        TLOG(kLogError, u"Cannot flatten a preset dump: it holds no header");
        return nullptr;
    }
    const _ByteBlock& header = *blocks.front();
    if (header.Size() < kPresetHeaderLength) {
        TLOG(kLogError, u"Cannot flatten a preset dump: its header is %d bytes, a preset header is %d", int(header.Size()),
             int(kPresetHeaderLength));
        return nullptr;
    }
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        const unsigned size = blocks[i] ? blocks[i]->Size() : 0;
        if (size < kPacketMinLength) {
            TLOG(kLogError, u"Cannot flatten a preset dump: packet %d is %d bytes, shorter than a packet's %d", int(i),
                 int(size), int(kPacketMinLength));
            return nullptr;
        }
    }

    TPtr<_ByteBlock> flat = new _ByteBlock;
    flat->Append(header.Data(), header.Size() - 1); // the header without its F7
    // The payloads follow the header in list order. The result is the header minus its F7, then
    // each payload, then a single closing F7.
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        const std::span<const std::uint8_t> payload = PacketPayload(blocks[i]->Bytes());
        flat->Append(payload.data(), unsigned(payload.size()));
    }
    const std::uint8_t end = SYSEX_END;
    flat->Append(&end, 1);
    return flat;
}
