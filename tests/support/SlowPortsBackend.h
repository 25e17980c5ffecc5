#pragma once
// MIDI systems for the tests of the port lists: one that offers fixed ports
// and opens none, and one slow to answer the listing of its ports.
#include "midi/MidiBackend.h"

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

/// A MIDI system that offers fixed ports and opens none.
class FixedPortsBackend : public MidiBackend {
public:
    FixedPortsBackend(std::vector<MidiPortInfo> inputs, std::vector<MidiPortInfo> outputs)
        : m_inputs(std::move(inputs)), m_outputs(std::move(outputs))
    {
    }
    QString Name() const override { return QStringLiteral("Fixed"); }
    std::vector<MidiPortInfo> InputPorts() override { return m_inputs; }
    std::vector<MidiPortInfo> OutputPorts() override { return m_outputs; }
    std::unique_ptr<MidiInputConnection> OpenInput(int, MidiInputSink*, MidiResult* result) override
    {
        *result = MidiResult::Fail(MidiError::BadDeviceId);
        return nullptr;
    }
    std::unique_ptr<MidiOutputConnection> OpenOutput(int, MidiOutputSink*, MidiResult* result) override
    {
        *result = MidiResult::Fail(MidiError::BadDeviceId);
        return nullptr;
    }
    bool ReportsOpenAndClose() const override { return false; }

private:
    std::vector<MidiPortInfo> m_inputs;
    std::vector<MidiPortInfo> m_outputs;
};

/// A MIDI system slow to answer: its listing comes from a thread of its own
/// when the test lets it, and it counts as not answering after 50 ms.
class SlowPortsBackend : public FixedPortsBackend {
public:
    using FixedPortsBackend::FixedPortsBackend;
    void ListPortsInBackground(std::function<void(PortListing)> done) override { m_done.push_back(std::move(done)); }
    std::chrono::milliseconds AnswerLimit() const override { return std::chrono::milliseconds(50); }
    /// Hands every listing asked for so far its ports, from another thread.
    void Answer()
    {
        const PortListing listing{InputPorts(), OutputPorts(), MidiResult::Ok()};
        std::thread([done = std::move(m_done), listing] {
            for (const auto& d : done)
                d(listing);
        }).join();
        m_done.clear();
    }

private:
    std::vector<std::function<void(PortListing)>> m_done;
};
