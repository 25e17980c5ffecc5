#pragma once
// What a job of request-reply exchanges with the simulated module took in
// virtual time, against what it cannot do without: the wire time of every
// message both ways (each reply waits for its request, so the two directions
// add up) plus the module's processing of them.
#include "sim/Module.h"
#include "sim/VirtualLoopback.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bench {

constexpr double kMicrosPerByte = 320.0;

struct ExchangeFigures {
    long long requests = 0;
    std::vector<sim::TranscriptEntry> repeats;
    double elapsedMs = 0;
    double wireMs = 0;
    double processingMs = 0;
    double floorMs() const { return wireMs + processingMs; }
    double ratio() const { return floorMs() > 0 ? elapsedMs / floorMs() : 0.0; }
};

/// Marks the start of a job on the module's transcript and processing clock.
class ExchangeMark {
public:
    explicit ExchangeMark(sim::VirtualLoopback& link) : m_link(link)
    {
        m_link.settle();
        m_first = m_link.withDevice([](sim::Device& d) { return d.transcript().size(); });
        m_processing = Processing();
    }

    /// The figures of everything sent and received since the mark.
    ExchangeFigures Figures()
    {
        m_link.settle();
        ExchangeFigures f;
        f.processingMs = double((Processing() - m_processing).count()) / 1000.0;
        const auto entries = m_link.withDevice([](sim::Device& d) { return d.transcript().entries(); });
        double wireMicros = 0;
        sim::SimTime begin = sim::SimTime::max();
        sim::SimTime end(0);
        for (std::size_t i = m_first; i < entries.size(); ++i) {
            const sim::TranscriptEntry& e = entries[i];
            wireMicros += double(e.bytes.size()) * kMicrosPerByte;
            if (e.direction == sim::Direction::ToModule)
                ++f.requests;
            begin = std::min(begin, e.sent);
            end = std::max(end, e.arrived);
        }
        f.wireMs = wireMicros / 1000.0;
        f.elapsedMs = end > begin ? double((end - begin).count()) / 1000.0 : 0.0;
        const std::size_t first = m_first;
        f.repeats = m_link.withDevice(
            [first](sim::Device& d) { return static_cast<sim::Module&>(d).repeatedRequests(first); });
        return f;
    }

private:
    sim::SimTime Processing()
    {
        return m_link.withDevice([](sim::Device& d) { return static_cast<sim::Module&>(d).processingTime(); });
    }

    sim::VirtualLoopback& m_link;
    std::size_t m_first = 0;
    sim::SimTime m_processing{};
};

} // namespace bench
