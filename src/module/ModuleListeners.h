#pragma once
// ModuleListeners: the listeners (ProteusEvents) of one connection, kept in a
// set ordered by address and notified in that order. A notification walks a
// snapshot, so a listener may remove itself or another one while it is being
// notified: one removed during the walk is not called after its removal, one
// added is called from the next walk. The connection owns the set; the part
// that makes a change (the parameter protocol) tells the listeners itself.

#include "module/ProteusEvents.h"

#include <cstdint>
#include <set>
#include <vector>

class ParamRecord;

class ModuleListeners {
public:
    /// Registers a listener (no effect when it is registered already, or null).
    /// The set neither owns nor deletes listeners: each removes itself before it goes.
    void Add(ProteusEvents* listener)
    {
        if (listener)
            m_listeners.insert(listener);
    }
    void Remove(ProteusEvents* listener) { m_listeners.erase(listener); }
    bool Has(ProteusEvents* listener) const { return m_listeners.count(listener) != 0; }

    /// Calls call(listener) for each listener, in address order.
    template <class Call>
    void ForEach(Call&& call)
    {
        const std::vector<ProteusEvents*> snapshot(m_listeners.begin(), m_listeners.end());
        for (ProteusEvents* listener : snapshot)
            if (m_listeners.count(listener))
                call(listener);
    }

    /// Asks each listener in turn; the first false stops the asking and refuses.
    /// True when all agree or there is no listener.
    bool ParameterChanging(ParamRecord* record)
    {
        bool allowed = true;
        ForEach([&](ProteusEvents* l) {
            if (allowed)
                allowed = l->OnParameterChanging(record);
        });
        return allowed;
    }
    void ParameterChanged(ParamRecord* record)
    {
        ForEach([&](ProteusEvents* l) { l->OnParameterChanged(record); });
    }
    void ShortMessageSent(const std::uint8_t packed[4])
    {
        ForEach([&](ProteusEvents* l) { l->OnShortMessageSent(packed); });
    }

private:
    std::set<ProteusEvents*> m_listeners; // ordered by address
};
