#pragma once
// ReplyMatcher: the queue of replies the connection waits for, and the
// matching of every received message against it. A request's wait puts one
// entry in the queue; each message that comes in is given to the oldest
// entry whose header (and key) it carries, or, when it is a module error, to
// the oldest entry waiting on the command it names; an entry whose wait has
// given up comes after every other. Anything else is logged and dropped.
//
//     ReplyMatcher matcher;
//     std::uint8_t value[4];
//     auto entry = matcher.Add(CMD_PARAMETER_REQUEST, header.data(), 7, value, 4, key);
//     matcher.MatchAll(data, end, deviceId);     // what the port delivered
//     if (entry->done && entry->ok) ...          // value holds entry->received bytes
//     matcher.Remove(entry);
//
// It also keeps the switches that go with matching: warnings suppressed,
// every reply kept for a dump's next wait (replies held back), and the count
// of module errors that ended a wait. It knows nothing of ports or waiting.

#include "core/RefCounted.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

class ReplyMatcher {
public:
    /// One pending reply: in the queue from Add to Remove (for a wait, exactly
    /// as long as the wait).
    class _ExpectedResponse : public RefCountedObject {
    public:
        ~_ExpectedResponse() override = default;

        int commandId = 0;                  ///< the request's command byte; names it in module errors
        bool done = false;                  ///< a reply, a module error or an input error came
        bool ok = false;                    ///< it was a reply whose header matched
        std::vector<std::uint8_t> header;   ///< the first bytes of the expected reply
        /// The bytes that follow the header in the reply to this request and
        /// in no other (the parameter or object asked); empty: none.
        std::vector<std::uint8_t> key;
        std::uint8_t* destination = nullptr; ///< the caller's buffer for what follows the header
        unsigned capacity = 0;              ///< bytes the destination holds
        unsigned received = 0;              ///< bytes the last matching reply put there
        bool inputError = false;            ///< it ended because the input reported broken data
        /// Its wait has given up and asks the module whether it is still
        /// there: it takes only a reply no other entry takes.
        bool gaveUp = false;
    };

    /// Appends a pending reply to the queue. The header and key are copied;
    /// destination must stay valid until the entry is removed.
    TPtr<_ExpectedResponse> Add(int commandId, const std::uint8_t* header, unsigned headerLength,
                                std::uint8_t* destination, unsigned capacity, std::span<const std::uint8_t> key = {});
    void Remove(const TPtr<_ExpectedResponse>& entry);
    std::size_t PendingCount() const { return m_pending.size(); }

    /// Matches one received message (starting at message, never read past end)
    /// against the pending replies, oldest first; returns the position just
    /// after it. deviceId: the one module errors carry. While every reply is
    /// kept, a reply for an entry that has its answer already is held back
    /// for the next wait instead of being written over the first.
    const std::uint8_t* Match(const std::uint8_t* message, const std::uint8_t* end, int deviceId);
    /// Matches every message of data in order (several may share one buffer).
    void MatchAll(const std::uint8_t* data, const std::uint8_t* end, int deviceId);

    /// The input reported broken data: every pending entry ends as answered
    /// with an input error.
    void FailAllWithInputError();

    /// The flag of SuppressWarningMessages.
    bool SuppressingWarnings() const { return m_suppressWarnings; }
    void SetSuppressWarnings(bool suppress) { m_suppressWarnings = suppress; }
    /// Whether time-outs and module errors go unlogged: the flag, or the
    /// setting TestUI.
    bool WarningsSuppressed() const;

    /// KeepEveryReply's switch; false also drops the replies held back.
    void SetKeepEveryReply(bool keep);
    bool IsKeepingEveryReply() const { return m_keepEveryReply; }
    /// Hands over the replies held back, in arrival order, and keeps none:
    /// the next wait matches them again before anything newer.
    std::deque<std::vector<std::uint8_t>> TakeHeldBack();

    /// The number of module error replies that ended a wait.
    std::uint64_t ModuleErrorCount() const { return m_moduleErrors; }

    /// The level-9 trace of a message (its first nine bytes at most), under caller.
    static void TraceMessage(const char16_t* caller, const std::uint8_t* data, std::size_t length);

    /// The most replies held back at once; the oldest goes first.
    static constexpr std::size_t kMaxHeldBack = 64;

private:
    void HoldBack(const std::uint8_t* message, std::size_t length);
    // The pending entries in the order they are offered a message: the
    // oldest first, those whose wait gave up after all the others.
    std::vector<TPtr<_ExpectedResponse>> InMatchingOrder() const;

    std::deque<TPtr<_ExpectedResponse>> m_pending; // oldest first
    bool m_suppressWarnings = false;
    bool m_keepEveryReply = false;
    std::deque<std::vector<std::uint8_t>> m_heldBack;
    std::uint64_t m_moduleErrors = 0;
};
