#pragma once
// The replies one connect sequence has had, by the exact request. The
// sequence asks some things twice: the capability probe reads the setup dump,
// a preset section and two values that the loading after it reads again, and
// a parameter's SIMM-id partner is read with the parameter and again as a
// parameter of its own. Nothing the sequence sends in between changes those
// answers, so the second asking is answered from here and the module is asked
// once. One display of the module's values (Proteus::Display) keeps a store
// of its own the same way: the main panel's first display hears of the
// connect and then of the basic channel, and asks the same values for each.
//
// Only what the module is known to answer without changing anything is kept
// valid across later sends: requests, the edit buffer's dumps, the dump
// handshakes, and an edit that writes the value a kept reply reports (the
// module holds it already). A dump of another preset leaves the edit buffer
// pointing at that preset until the next request of the edit buffer's own
// dump brings it back (the preset download sends one after it): meanwhile the
// answers of what the edit buffer holds (the preset's and its layers' values
// and ranges, the edit buffer's dumps, the screen) are set aside, and those
// had meanwhile are never kept; the rest stays. Any other message may change what the
// module holds and empties the store, except the layer, MIDI channel and arp
// pattern step selections, which only move what the layer, channel or step
// parameters address: they drop those answers alone.
#include "module/ModuleExchange.h"

#include <cstdint>
#include <map>
#include <span>
#include <tuple>
#include <vector>

class ConnectAnswers {
public:
    /// Begins remembering, with nothing remembered.
    void Start();
    /// Forgets everything and remembers nothing until the next Start.
    void Stop();
    bool Active() const { return m_active; }

    /// The reply an identical request had earlier in this connect; null when none.
    const ReplyResult* Find(std::span<const std::uint8_t> request, const ExpectedReply& expected) const;
    /// Keeps a reply (only a reply: a time-out or an error is asked again).
    void Keep(std::span<const std::uint8_t> request, const ExpectedReply& expected, const ReplyResult& result);
    /// A message went to the module: what it may have changed is forgotten.
    void Sent(std::span<const std::uint8_t> message);

    /// Whether message only asks the module for something, changing nothing.
    static bool OnlyAsks(std::span<const std::uint8_t> message);

private:
    using Key = std::tuple<std::vector<std::uint8_t>, std::vector<std::uint8_t>, unsigned>;
    static Key MakeKey(std::span<const std::uint8_t> request, const ExpectedReply& expected);
    // Whether m is an edit of the value a kept reply reports for its parameter.
    bool WritesKeptValue(std::span<const std::uint8_t> m) const;

    bool m_active = false;
    std::map<Key, ReplyResult> m_answers;
    // While the edit buffer points at another preset: the answers it gave
    // before, for when it comes back.
    bool m_editBufferMoved = false;
    std::map<Key, ReplyResult> m_setAside;
};
