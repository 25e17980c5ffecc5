// The queue of expected replies and the matching of received messages.
#include "module/ReplyMatcher.h"

#include "core/Logger.h"
#include "core/Settings.h"
#include "module/ModuleSysEx.h"
#include "module/WireFields.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

namespace {

// The first bytes of an ignored reply that its log line shows.
constexpr std::size_t kShownReplyBytes = 16;

} // namespace

void ReplyMatcher::TraceMessage(const char16_t* caller, const std::uint8_t* data, std::size_t length)
{
    // The threshold first: below the raw-bytes level nothing is formatted.
    if (CurrentLogger()->GetTraceLevel() < kLogBytes)
        return;
    // Only the message's own bytes are shown; the rest of the nine print as 0.
    std::uint8_t b[9] = {};
    if (data)
        std::memcpy(b, data, std::min<std::size_t>(length, 9));
    TLOG(kLogBytes, u"%s (%ld) -  0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x", caller, long(length), b[0],
         b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8]);
}

bool ReplyMatcher::WarningsSuppressed() const
{
    return m_suppressWarnings || GetGlobalConfigurations().GetBool(TestUI);
}

// ---- The queue --------------------------------------------------------------------------

TPtr<ReplyMatcher::_ExpectedResponse> ReplyMatcher::Add(int commandId, const std::uint8_t* header,
                                                        unsigned headerLength, std::uint8_t* destination,
                                                        unsigned capacity, std::span<const std::uint8_t> key)
{
    TPtr<_ExpectedResponse> entry = new _ExpectedResponse;
    entry->commandId = commandId;
    if (header && headerLength)
        entry->header.assign(header, header + headerLength);
    entry->key.assign(key.begin(), key.end());
    entry->destination = destination;
    entry->capacity = destination ? capacity : 0;
    m_pending.push_back(entry);
    return entry;
}

void ReplyMatcher::Remove(const TPtr<_ExpectedResponse>& entry)
{
    auto it = std::find(m_pending.begin(), m_pending.end(), entry);
    if (it != m_pending.end())
        m_pending.erase(it);
}

// ---- Matching ---------------------------------------------------------------------------

std::vector<TPtr<ReplyMatcher::_ExpectedResponse>> ReplyMatcher::InMatchingOrder() const
{
    std::vector<TPtr<_ExpectedResponse>> order(m_pending.begin(), m_pending.end());
    std::stable_partition(order.begin(), order.end(), [](const TPtr<_ExpectedResponse>& e) { return !e->gaveUp; });
    return order;
}

void ReplyMatcher::MatchAll(const std::uint8_t* data, const std::uint8_t* end, int deviceId)
{
    // Every message is at least one byte long, so the walk always ends.
    for (const std::uint8_t* p = data; p && p < end;)
        p = Match(p, end, deviceId);
}

const std::uint8_t* ReplyMatcher::Match(const std::uint8_t* message, const std::uint8_t* end, int deviceId)
{
    const int length = GetMessageLength(message, end);
    if (length <= 0)
        return end;
    const std::size_t n = std::size_t(length);
    TraceMessage(u"Proteus::CheckResponse", message, n);

    // An error reply carries F0 18 0F dd 55 like every module reply: a header
    // that stops before the command byte (the dumps wait on those five bytes
    // alone) would take it as data. Errors are attributed by command instead.
    const bool moduleError = IsModuleErrorReply(message, n, deviceId);
    bool answersAnother = false;
    const std::vector<TPtr<_ExpectedResponse>> pending = InMatchingOrder();
    for (const TPtr<_ExpectedResponse>& entry : pending) {
        const std::size_t headerLength = entry->header.size();
        if (headerLength > n)
            continue;
        if (moduleError && headerLength <= kSysExCommandOffset)
            continue;
        if (headerLength && std::memcmp(entry->header.data(), message, headerLength) != 0)
            continue;
        // The right kind of reply, but for another parameter or object: the
        // late reply of an earlier request, or an edit the module sent unasked.
        const std::size_t keyLength = entry->key.size();
        if (keyLength
            && (n < headerLength + keyLength
                || std::memcmp(entry->key.data(), message + headerLength, keyLength) != 0)) {
            answersAnother = true;
            continue;
        }
        // The oldest match takes the reply, even when it is already done;
        // a dump keeps such a later reply (two messages came in one pass, as
        // a streaming dump sends them) for its next wait instead.
        if (entry->done && m_keepEveryReply) {
            HoldBack(message, n);
            return message + n;
        }
        TLOG(kLogFlow, u"CheckResponse - Response found");
        const unsigned copy = unsigned(std::min<std::size_t>(n - headerLength, entry->capacity));
        if (copy)
            std::memcpy(entry->destination, message + headerLength, copy);
        entry->received = copy;
        entry->ok = true;
        entry->done = true;
        return message + n;
    }

    if (answersAnother) {
        QStringList bytes;
        for (std::size_t i = 0; i < n && i < kShownReplyBytes; ++i)
            bytes << Format(u"%02x", message[i]);
        if (n > kShownReplyBytes)
            bytes << QStringLiteral("...");
        TLOG(kLogNotice, u"Ignored a reply that answers no waiting request (late or unasked): %s", bytes.join(u' '));
        return message + n;
    }
    TLOG(kLogFlow, u"%s - Not an expected response - check for module error", u"Proteus::CheckResponse");
    if (!moduleError) {
        TLOG(kLogFlow, u"%s - Found unexpected response - not a module error", u"Proteus::CheckResponse");
        return message + n;
    }
    const int command = moduleerror::kCommand.From(message);
    const int subCode = moduleerror::kSubCode.From(message);
    for (const TPtr<_ExpectedResponse>& entry : pending) {
        if (entry->commandId != command)
            continue;
        if (entry->done && m_keepEveryReply) {
            HoldBack(message, n);
            return message + n;
        }
        if (!WarningsSuppressed())
            TLOG(kLogNotice, u"Error received for cmd %d (sub:%d)", command, subCode);
        TLOG(kLogFlow, u"%s - Found error on expected response", u"Proteus::CheckResponse");
        ++m_moduleErrors; // tells "the module said no" from a reply lost or broken
        entry->done = true;
        entry->ok = false;
        entry->received = 0;
        return message + n;
    }
    if (!WarningsSuppressed())
        TLOG(kLogError, u"Error received for unexpected cmd %d (sub:%d)", command, subCode);
    return message + n;
}

void ReplyMatcher::FailAllWithInputError()
{
    for (const TPtr<_ExpectedResponse>& entry : m_pending) {
        entry->done = true;
        entry->ok = false;
        entry->inputError = true;
        entry->received = 0;
    }
}

// ---- Replies held back ------------------------------------------------------------------

void ReplyMatcher::HoldBack(const std::uint8_t* message, std::size_t length)
{
    if (m_heldBack.size() >= kMaxHeldBack) {
        TLOG(kLogError, u"Dropped a held-back reply: %d replies are waiting already", int(m_heldBack.size()));
        m_heldBack.pop_front();
    }
    TLOG(kLogFlow, u"CheckResponse - Response held back for the next wait");
    m_heldBack.emplace_back(message, message + length);
}

void ReplyMatcher::SetKeepEveryReply(bool keep)
{
    m_keepEveryReply = keep;
    // Whatever the dump left unclaimed belongs to no later exchange.
    if (!keep)
        m_heldBack.clear();
}

std::deque<std::vector<std::uint8_t>> ReplyMatcher::TakeHeldBack()
{
    std::deque<std::vector<std::uint8_t>> held;
    held.swap(m_heldBack);
    return held;
}
