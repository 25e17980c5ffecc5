#pragma once
// Stops the simulated module in the middle of a batch of requests, as a module
// that is switched off or unplugged: from the moment chosen on, every message
// that reaches it is lost and nothing is answered. The moment is the nth SysEx
// message the connection sends after Arm, or the first progress text that
// starts with a given text. It counts what the connection sends after the stop.
//
//     ModuleStopper stopper(proteus, [&] { AddFault(sim::Fault::Silence()); });
//     stopper.Arm({.afterSent = 5});
//     ... the batch ...
//     EXPECT_TRUE(stopper.Stopped());
//     EXPECT_LE(stopper.SentAfterStop(), SilenceWatch::kUnansweredInARow + 1);
#include "connection/Proteus.h"
#include "module/ProteusEvents.h"

#include <QString>

#include <functional>

namespace proteustest {

class ModuleStopper final : public ProteusEvents {
public:
    struct When {
        /// Stops once this many SysEx messages went out after Arm (0: not by count).
        int afterSent = 0;
        /// Stops at the first progress text that starts with this (empty: not by text).
        QString atProgress = {};
    };

    ModuleStopper(Proteus& proteus, std::function<void()> stop) : m_proteus(proteus), m_stop(std::move(stop))
    {
        m_proteus.AddListener(this);
    }
    ~ModuleStopper() override { m_proteus.RemoveListener(this); }
    ModuleStopper(const ModuleStopper&) = delete;
    ModuleStopper& operator=(const ModuleStopper&) = delete;

    void Arm(const When& when)
    {
        m_when = when;
        m_armed = true;
        m_stopped = false;
        m_sent = 0;
        m_sentAfterStop = 0;
    }
    bool Stopped() const { return m_stopped; }
    /// SysEx messages the connection sent after the module stopped.
    int SentAfterStop() const { return m_sentAfterStop; }

    void OnDeviceConnected() override {}
    bool OnParameterChanging(ParamRecord*) override { return true; }
    void OnParameterChanged(ParamRecord*) override {}
    void OnDeviceDisconnected() override {}
    void OnBeginProgress(int, int, const QString& text) override { Text(text); }
    void OnProgressText(const QString& text) override { Text(text); }
    void OnProgressStep() override {}
    void OnEndProgress() override {}
    void OnSysExSent(const std::uint8_t*, unsigned) override
    {
        if (m_stopped) {
            ++m_sentAfterStop;
            return;
        }
        if (m_armed && m_when.afterSent > 0 && ++m_sent >= m_when.afterSent)
            Stop();
    }
    void OnShortMessageSent(const std::uint8_t*) override {}

private:
    void Text(const QString& text)
    {
        if (m_armed && !m_stopped && !m_when.atProgress.isEmpty() && text.startsWith(m_when.atProgress))
            Stop();
    }
    void Stop()
    {
        m_stopped = true;
        m_armed = false;
        m_stop();
    }

    Proteus& m_proteus;
    std::function<void()> m_stop;
    When m_when;
    bool m_armed = false;
    bool m_stopped = false;
    int m_sent = 0;
    int m_sentAfterStop = 0;
};

} // namespace proteustest
