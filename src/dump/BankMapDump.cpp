// Bank map dumps: the module's 256 bank entries in one message, raw (backup,
// capability probe) and decoded (the bank map dialog).

#include "core/Logger.h"
#include "dump/BankMapDump.h"
#include "dump/PresetDumpFormat.h"

#include <algorithm>

namespace {

// Handed to Exchange with the request command and the expected reply header, as the reply limit
// for the bank map request.
constexpr unsigned kReplyCapacity = 4096;

/// Why a block is no bank map message (any device id); empty when it is one.
QString BankMapProblem(const _ByteBlock* block)
{
    // A null entry in a block list is refused here, so callers can pass list entries without
    // checking them first.
    if (!block)
        return QStringLiteral("an empty entry");
    const std::span<const std::uint8_t> b = block->Bytes();
    // The length is checked first, so the later checks only ever look at a full-size message.
    if (b.size() != kBankMapLength)
        return QStringLiteral("%1 bytes where a bank map has %2").arg(b.size()).arg(kBankMapLength);
    if (!IsModuleMessage(b, CMD_BANK_MAP_DUMP) || b.back() != SYSEX_END)
        return QStringLiteral("not a bank map message");
    // SysEx data bytes are 7-bit. Any byte between the first and the last that is 0x80 or above
    // (0x90, for example) would end or break the message on the wire. The device id byte is not
    // compared with this module's id.
    if (std::any_of(b.begin() + 1, b.end() - 1, [](std::uint8_t v) { return v >= 0x80; }))
        return QStringLiteral("a status byte inside the message");
    return {};
}

} // namespace

bool BankMapDump::DownloadBankMap(ByteBlockList& blocks)
{
    TLOG(kLogOperation, u"Downloading Bank Map");
    // When the link is not ready, nothing is sent and blocks is left as it was.
    if (!m_link.ReadyToSend(QStringLiteral("Proteus::DownloadBankMap")))
        return false;
    // Built with the current device id. It serves both as the prefix the reply must match and as
    // the first bytes of the stored block.
    const std::vector<std::uint8_t> header = ModuleReplyHeader(m_link.GetDeviceId(), CMD_BANK_MAP_DUMP);
    const ReplyResult result = m_link.Exchange(ModuleSysExMessage(m_link.GetDeviceId(), CMD_BANK_MAP_DUMP_REQUEST),
                                           {CMD_BANK_MAP_DUMP_REQUEST, header, kReplyCapacity});
    if (result.NotSent()) {
        TLOG(kLogError, u"Failed to send Bank Map Request");
        return false;
    }
    // Silence or an error reply while the capability probe asks is the
    // module saying it has no bank map to give: noted, not reported.
    const int level = m_link.SuppressingWarnings() && result.Declined() ? kLogInfo : kLogError;
    // No answer at all is told apart from an answer that is not the dump. Both are logged at the
    // level chosen above.
    if (!result.Answered()) {
        TLOG(level, u"No response to Bank Map Request");
        return false;
    }
    if (!result.Replied()) {
        TLOG(level, u"Error received for Bank Map Request");
        return false;
    }
    const std::vector<std::uint8_t>& reply = result.bytes;
    // Only the bytes up to and including the first SYSEX_END are kept. Without one, the block
    // holds only the header and fails the length check.
    const auto end = std::find(reply.begin(), reply.end(), SYSEX_END);
    TPtr<_ByteBlock> block = new _ByteBlock;
    block->Append(header.data(), unsigned(header.size()));
    if (end != reply.end())
        block->Append(reply.data(), unsigned(end - reply.begin()) + 1);
    // The block is checked before it is added, so on failure blocks is unchanged.
    if (const QString problem = BankMapProblem(block.get()); !problem.isEmpty()) {
        TLOG(kLogError, u"Bank map reply refused: %s", problem);
        return false;
    }
    blocks.push_back(block);
    return true;
}

DumpProblem BankMapDump::CheckBankMapUpload(const ByteBlockList& blocks)
{
    const QString operation = QStringLiteral("upload bank map");
    // Exactly one block is accepted. An empty list, or a dump of 2 messages, is refused with its
    // count.
    if (blocks.size() != 1)
        return {operation, QStringLiteral("%1 messages where a bank map has one").arg(blocks.size())};
    if (QString problem = BankMapProblem(blocks.front().get()); !problem.isEmpty())
        return {operation, problem};
    return {};
}

bool BankMapDump::UploadBankMap(ByteBlockList& blocks)
{
    TLOG(kLogOperation, u"Uploading Bank Map");
    // Cleared first, so after a success it is empty, and each failure below sets its own reason.
    m_state.lastUploadRefusal.clear();
    if (!m_link.ReadyToSend(QStringLiteral("Proteus::UploadBankMap"))) {
        m_state.lastUploadRefusal = QStringLiteral("the module is not ready");
        return false;
    }
    if (const DumpProblem problem = CheckBankMapUpload(blocks)) {
        TLOG(kLogError, u"Bank map upload refused: %s", problem.reason);
        m_state.lastUploadRefusal = problem.reason;
        return false;
    }
    // Sent with the current device id, like every other upload: a map saved
    // from a module under another id would otherwise be ignored by this one.
    // The caller's block keeps its bytes.
    std::vector<std::uint8_t> message(blocks.front()->Bytes().begin(), blocks.front()->Bytes().end());
    // The id becomes a single data byte, so it must lie in 0..0x7F. It is checked before the copy
    // is changed.
    if (m_link.GetDeviceId() < 0 || m_link.GetDeviceId() > 0x7F) {
        TLOG(kLogError, u"Failed to send Bank Map Upload");
        m_state.lastUploadRefusal = QStringLiteral("the device id %1 does not fit a message").arg(m_link.GetDeviceId());
        return false;
    }
    // Only the copy is changed; the saved map still holds the id it was taken under.
    message[kSysExDeviceIdOffset] = std::uint8_t(m_link.GetDeviceId());
    if (!m_link.SendSysEx(message)) {
        TLOG(kLogError, u"Failed to send Bank Map Upload");
        m_state.lastUploadRefusal = QStringLiteral("the message could not be sent");
        return false;
    }
    return true;
}

bool BankMapDump::GetBankMap(std::int16_t values[256])
{
    ByteBlockList blocks;
    if (!DownloadBankMap(blocks) || blocks.size() != 1)
        return false;
    const std::span<const std::uint8_t> b = blocks.front()->Bytes();
    // Each kBankMapValues entry reads its value by position in the message, so the full length is
    // checked again before decoding.
    if (b.size() != kBankMapLength)
        return false;
    // values must hold kBankMapEntries entries. On any failure above, it is left untouched.
    for (std::size_t i = 0; i < kBankMapEntries; ++i)
        values[i] = std::int16_t(kBankMapValues[i].From(b));
    return true;
}

bool BankMapDump::SetBankMap(const std::int16_t values[256])
{
    ModuleSysExMessage message(m_link.GetDeviceId(), CMD_BANK_MAP_DUMP);
    for (std::size_t i = 0; i < kBankMapEntries; ++i)
        message.AddValue14(values[i]);
    // An error the builder recorded while the values were added stops the upload before anything
    // is sent.
    if (!message.IsValid()) {
        TLOG(kLogError, u"Bank map refused: %s", message.Error());
        return false;
    }
    // Wrapped as one block, so this goes through the same check and device id rewrite as a map
    // restored from a backup.
    ByteBlockList blocks{MakeByteBlock(QByteArrayView(message.Data(), qsizetype(message.Length())))};
    return UploadBankMap(blocks);
}
