#pragma once
// The dump tests' fixture: a connected Proteus against the simulated module in
// virtual time (support/ProteusSimFixture.h) with every dump capability set;
// the helpers between the editor's block lists and plain bytes are in
// DumpMessages.h.
#include "DumpMessages.h"
#include "core/Settings.h"
#include "dump/ByteBlock.h"
#include "module/Capabilities.h"
#include "sim/CaptureProfiles.h"
#include "sim/DumpHandlers.h"
#include "support/ProteusSimFixture.h"

#include <QDir>

namespace dumptest {

class DumpSimTest : public proteustest::ProteusSimTest {
protected:
    static constexpr int kLineSettleMs = 400; // longer than a 1024-byte message at wire rate

    void SetUp() override { StartDumps({}); }

    void StartDumps(const proteustest::SimOptions& options, std::uint32_t capabilities = kAllDumps)
    {
        Start(options);
        GetGlobalConfigurations().SetDword(Capabilities, capabilities);
        // The connection keeps the flags it works by (the probe copies the setting into it).
        proteus->SetCapabilities(capabilities);
    }

    /// Runs f on the module under the loopback's lock (the loopback's worker touches it too).
    /// What the host sent last (an EOF, a section, a bank map) is only taken
    /// when it has crossed the line: lets a little virtual time pass first.
    template <class F>
    auto OnModule(F&& f)
    {
        link->SleepMs(kLineSettleMs);
        return link->withDevice([&](sim::Device&) { return f(*module); });
    }
    template <class F>
    auto OnDumps(F&& f)
    {
        return OnModule([&](sim::Module& m) { return f(sim::Dumps(m)); });
    }

    /// How many messages equal to hex reached the module.
    int SentCount(std::string_view hex)
    {
        const QByteArray wanted = sim::Hex(hex);
        int n = 0;
        for (const QByteArray& m : ToModule())
            n += m == wanted ? 1 : 0;
        return n;
    }
    QStringList Boxes() const { return env->presenter->texts; }
};

} // namespace dumptest
