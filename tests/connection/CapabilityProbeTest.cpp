// The capability probe against the simulated module's profiles: the flags
// follow exactly what each profile supports, the stored flags spare the
// module, TestUI, the progress, and failures that stay quiet.
#include "core/Settings.h"
#include "module/Capabilities.h"
#include "connection/Proteus.h"
#include "support/ProteusSimFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using proteustest::ProteusSimTest;
using proteustest::RecordingListener;
using sim::Fault;

namespace {

// What the probe must find on a module of this profile, by the profile's own switches.
std::uint32_t Supported(const sim::Profile& p)
{
    // This is the identity's member number, which the probe receives through
    // hardwareConfig.familyMember.
    const int member = p.identity.member;
    // These are the members that count as sixteen-channel models when the module gives no setup
    // dump.
    const bool sixteenChannelModel = member == 2 || member == 4 || member == 5 || member == 7 || member == 11
        || member == 17 || member == 18 || member == 19 || member == 21;
    // Tested is always set; the other flags depend on the profile.
    std::uint32_t flags = CAP_TESTED;
    // With a setup dump, the dump's channel count decides whether there are 32 channels. Without
    // one, the model decides: for example, member 3 is not in the list, so it gets 32 channels.
    if (p.has(QStringLiteral("setupDumps"))) {
        flags |= CAP_SETUP_DUMPS;
        if (p.channels == 32)
            flags |= CAP_32_CHANNELS;
    } else if (!sixteenChannelModel) {
        flags |= CAP_32_CHANNELS;
    }
    if (p.has(QStringLiteral("arpsAndBeats")))
        flags |= CAP_ARPS_AND_BEATS;
    if (p.has(QStringLiteral("sixteenControllers")))
        flags |= CAP_16_CONTROLLERS;
    if (p.has(QStringLiteral("tuningDumps")))
        flags |= CAP_TUNING_DUMPS;
    if (p.has(QStringLiteral("bankMapDumps")))
        flags |= CAP_BANK_MAP_DUMPS;
    // Sysex dumps are expected only on a module that has both preset dumps and section dumps.
    if (p.has(QStringLiteral("presetDumps"))) {
        flags |= CAP_PRESET_DUMPS;
        if (p.has(QStringLiteral("sectionDumps")))
            flags |= CAP_SYSEX_DUMPS;
    }
    // Member 15 is the only model expected without LCD interrogation.
    if (member != 15)
        flags |= CAP_LCD_INTERROGATION;
    return flags;
}

class CapabilityProbe : public ProteusSimTest {
protected:
    // The module as the connect sequence leaves it before the probe: identified.
    void StartModule(const QByteArray& profile)
    {
        Start({.profileJson = profile});
        // This matches the state that identification would leave the connection in, since the
        // probe's channel decision depends on the model.
        proteus->hardwareConfig.familyMember = module->profile().identity.member;
    }
    // These are the flags as the probe saved them in the global configuration.
    std::uint32_t Stored() { return GetGlobalConfigurations().GetDword(Capabilities); }
};

} // namespace

TEST_F(CapabilityProbe, FindsWhatEachProfileSupports)
{
    const char* const profiles[] = {
        R"({"base": "full"})",
        R"({"base": "minimal"})",
        R"({"base": "noLcd"})",
        R"({"base": "audity"})",
        R"({"base": "mid"})",
        R"({"base": "a2k"})",
        // No setup dump: the model decides the channels.
        R"({"base": "minimal", "identity": {"member": 3}})",
        // A setup dump of 16 channels on a model the list does not name.
        R"({"base": "full", "channels": 16})",
        R"({"base": "full", "capabilities": {"presetDumps": false}})",
        R"({"base": "full", "capabilities": {"tuningDumps": false, "bankMapDumps": false, "sectionDumps": false}})",
    };
    for (const char* profile : profiles) {
        SCOPED_TRACE(profile);
        StartModule(profile);
        // The expected flags come from the profile the simulator actually loaded, with its
        // overrides applied.
        const std::uint32_t expected = Supported(module->profile());
        EXPECT_TRUE(proteus->CheckCapabilities());
        EXPECT_EQ(proteus->GetCapabilities(), expected) << std::hex << proteus->GetCapabilities() << " " << expected;
        // The probe must save exactly what it found.
        EXPECT_EQ(Stored(), expected);
        // The probe must not show any text to the user.
        EXPECT_TRUE(env->presenter->texts.isEmpty()) << env->presenter->texts.join(u'\n').toStdString();
    }
}

TEST_F(CapabilityProbe, StoredFlagsSpareTheModule)
{
    // The second stored value claims setup dumps and 32 channels; the probe must return it as it
    // is, whatever the module could do.
    for (std::uint32_t stored : {CAP_TESTED, CAP_TESTED | CAP_SETUP_DUMPS | CAP_32_CHANNELS}) {
        SCOPED_TRACE(stored);
        StartModule(R"({"base": "full"})");
        GetGlobalConfigurations().SetDword(Capabilities, stored);
        EXPECT_TRUE(proteus->CheckCapabilities());
        EXPECT_EQ(proteus->GetCapabilities(), stored);
        // With flags already stored, not a single message goes to the module.
        EXPECT_TRUE(ToModule().empty());
    }
}

TEST_F(CapabilityProbe, ReportsProgressAndProbesWithEveryCapabilityButTested)
{
    struct Row {
        const char* name;
        const char* profile;
    };
    // The second module dumps no presets: the progress still takes seven steps.
    const Row rows[] = {{"everything", R"({"base": "full"})"}, {"no preset dumps", R"({"base": "minimal"})"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartModule(row.profile);
        RecordingListener listener;
        std::vector<std::uint32_t> during;
        // Each progress step records the flags as they are at that moment.
        listener.onCall = [&](const QString& call) {
            if (call == QLatin1String("step"))
                during.push_back(proteus->GetCapabilities());
        };
        proteus->AddListener(&listener);
        proteus->CheckCapabilities();
        proteus->RemoveListener(&listener);
        // There are always seven steps and a begin titled "Checking Device", whether or not the
        // module dumps presets.
        QStringList expected{QStringLiteral("begin 0 7 Checking Device")};
        for (int i = 0; i < 7; ++i)
            expected << QStringLiteral("step");
        expected << QStringLiteral("end");
        // The sysex traffic differs between profiles, so it is removed before the comparison.
        listener.calls.removeIf([](const QString& c) { return c.startsWith(QLatin1String("sysex")); });
        EXPECT_EQ(listener.calls, expected);
        // At every step the flags read as all bits set except the lowest.
        EXPECT_EQ(during, std::vector<std::uint32_t>(7, 0xFFFFFFFEu));
        // After the probe, warnings must no longer be suppressed.
        EXPECT_FALSE(proteus->SuppressingWarnings());
    }
}

TEST_F(CapabilityProbe, FailuresAreLoggedNotShownAndLeaveTheirFlagsClear)
{
    struct Row {
        const char* name;
        Fault fault;
        std::uint32_t clear; // flags the fault must leave clear
        const char* log;
    };
    // Each row places one fault on one request, or on all of them, and lists the flags that this
    // fault must leave clear.
    const Row rows[] = {
        // A module error is no setup dump: no 0x200, and the channels by the model (3: 32).
        {"setup refused", Fault::ModuleError(7).on(0x1D), CAP_SETUP_DUMPS,
         "Failed to reading sysex data with Failed to recive the incoming dump"},
        {"setup cut short", Fault::Truncate(30, true).on(0x1D), CAP_SETUP_DUMPS,
         "Failed to dump setup with a setup dump shorter than its section counts"},
        {"silent module", Fault::Silence(),
         CAP_SETUP_DUMPS | CAP_ARPS_AND_BEATS | CAP_16_CONTROLLERS | CAP_TUNING_DUMPS | CAP_BANK_MAP_DUMPS
             | CAP_PRESET_DUMPS | CAP_SYSEX_DUMPS,
         "Failed to dump preset with failed to get dump request response"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartModule(R"({"base": "full"})");
        AddFault(row.fault);
        proteus->CheckCapabilities();
        const std::uint32_t found = proteus->GetCapabilities();
        // The flags hit by the fault must be clear; all the others must match what the profile
        // supports.
        EXPECT_EQ(found & row.clear, 0u) << std::hex << found;
        EXPECT_EQ(found & ~row.clear, Supported(module->profile()) & ~row.clear) << std::hex << found;
        // The channel count still comes out as 32, because without a setup dump the model decides
        // it.
        EXPECT_TRUE(found & CAP_32_CHANNELS);
        EXPECT_TRUE(env->presenter->texts.isEmpty()) << env->presenter->texts.join(u'\n').toStdString();
        // A failure is only written to the log, never shown on screen.
        EXPECT_TRUE(Log().Contains(QLatin1String(row.log))) << row.log;
    }
}

TEST_F(CapabilityProbe, TestUiAssumesTheSetupWithoutAskingIt)
{
    StartModule(R"({"base": "minimal"})");
    // TestUI is switched on only for this probe and off right after it, so the setting does not
    // carry into later runs.
    GetGlobalConfigurations().SetBool(TestUI, true);
    proteus->CheckCapabilities();
    GetGlobalConfigurations().SetBool(TestUI, false);
    const std::vector<QByteArray> sent = ToModule();
    // No message sent to the module may start with the setup request header F0 18 0F 00 55 1D.
    EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const QByteArray& m) {
        return m.startsWith(sim::Hex("F0 18 0F 00 55 1D"));
    }));
    // Both bits of 0x0210 are set although the minimal profile has no setup dump, so they come
    // from the assumed setup and not from the module.
    EXPECT_EQ(proteus->GetCapabilities() & 0x0210u, 0x0210u);
}

TEST_F(CapabilityProbe, WhatAModuleLacksIsNoErrorWhatComesBrokenIs)
{
    struct Row {
        const char* name;
        const char* profile;
        std::optional<Fault> fault;
        std::uint32_t clear;  // flags the probe must leave clear
        const char* error;    // the error line expected, or none at all
    };
    // A feature the module lacks, refuses or ignores leaves its flag clear with no error line. A
    // reply that arrives broken also leaves its flag clear, and logs exactly the expected error.
    const Row rows[] = {
        // Modules that refuse or ignore what they lack: quiet.
        {"minimal", R"({"base": "minimal"})", {}, CAP_PRESET_DUMPS | CAP_SETUP_DUMPS | CAP_BANK_MAP_DUMPS, nullptr},
        {"no section dumps", R"({"base": "mid"})", {}, CAP_SYSEX_DUMPS, nullptr},
        {"bank map refused", R"({"base": "full"})", Fault::ModuleError(7).on(0x17), CAP_BANK_MAP_DUMPS, nullptr},
        {"bank map ignored", R"({"base": "full"})", Fault::Silence().on(0x17), CAP_BANK_MAP_DUMPS, nullptr},
        {"section refused", R"({"base": "full"})", Fault::ModuleError(7).on(0x11).nth(2), CAP_SYSEX_DUMPS, nullptr},
        {"setup ignored", R"({"base": "full"})", Fault::Silence().on(0x1D), CAP_SETUP_DUMPS, nullptr},
        // A reply that comes broken is a failure, still logged as one.
        {"setup cut short", R"({"base": "full"})", Fault::Truncate(30, true).on(0x1D), CAP_SETUP_DUMPS,
         "Failed to dump setup with a setup dump shorter than its section counts"},
        {"setup garbled", R"({"base": "full"})", Fault::InputError().on(0x1D), CAP_SETUP_DUMPS,
         "Failed to reading sysex data with Failed to recive the incoming dump"},
        {"bank map cut short", R"({"base": "full"})", Fault::Truncate(40, true).on(0x17), CAP_BANK_MAP_DUMPS,
         "Bank map reply refused"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartModule(row.profile);
        if (row.fault)
            AddFault(*row.fault);
        Log().SetLevel(kLogError); // only error lines are kept
        // Clearing the log keeps any earlier row's lines out of this row's check.
        Log().Clear();
        proteus->CheckCapabilities();
        const std::uint32_t found = proteus->GetCapabilities();
        EXPECT_EQ(found & row.clear, 0u) << std::hex << found;
        EXPECT_EQ(found & ~row.clear, Supported(module->profile()) & ~row.clear) << std::hex << found;
        EXPECT_TRUE(env->presenter->texts.isEmpty()) << env->presenter->texts.join(u'\n').toStdString();
        const QStringList errors = Log().Lines();
        if (row.error) {
            EXPECT_TRUE(Log().Contains(QLatin1String(row.error))) << errors.join(u'\n').toStdString();
        } else {
            // With no error expected, the error log must stay empty.
            EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        }
    }
}

// Flags stored before the module they were found on was stored beside them
// are kept and the module named, unless the configuration cache was built
// for other ROMs; flags of another named module are found again.
TEST_F(CapabilityProbe, StoredFlagsAreKeptOnlyForTheModuleTheyWereFoundOn)
{
    // These are the three SIMMs whose ROM hash the probe compares with the stored one.
    const SimmSlot simms[] = {{.simmId = 4}, {.simmId = 9}, {.simmId = 0}};
    struct Row {
        const char* name;
        std::uint32_t romHash;
        const char* storedModule; // beside the flags; null: none
        bool kept;
    };
    // The rows treat 13 as the hash of these SIMMs and 4 as the hash of other ROMs. A stored
    // module string is compared with this module, member 3 on these ROMs, and is checked before
    // the cache hash.
    const Row rows[] = {
        {"no module, no cache", 0, nullptr, true},
        {"no module, the cache of these ROMs", 13, nullptr, true},
        {"no module, the cache of other ROMs", 4, nullptr, false},
        {"this module", 4, "24 516 3 2.26 13", true},
        {"another model", 13, "24 516 21 1.00 13", false},
        {"other ROMs", 13, "24 516 3 2.26 4", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartModule(R"({"base": "full"})");
        proteus->hardwareConfig.manufacturer = 24;
        proteus->hardwareConfig.family = 516;
        proteus->hardwareConfig.SetRevision(QStringLiteral("2.26"));
        GlobalConfigurations& settings = GetGlobalConfigurations();
        settings.SetDword(Capabilities, CAP_TESTED);
        settings.SetDword(ROMHash, row.romHash);
        if (row.storedModule)
            settings.WriteString(QStringLiteral("CapabilitiesModule"), QString::fromLatin1(row.storedModule));
        EXPECT_TRUE(proteus->CheckCapabilities(simms));
        // Kept flags mean that no message goes to the module; discarded flags mean a full probe.
        EXPECT_EQ(ToModule().empty(), row.kept);
        EXPECT_EQ(proteus->GetCapabilities(), row.kept ? CAP_TESTED : Supported(module->profile()));
        EXPECT_EQ(Stored(), proteus->GetCapabilities());
        // Whichever row runs, the stored module string afterwards names this module on these ROMs.
        EXPECT_EQ(settings.ReadString(QStringLiteral("CapabilitiesModule"), QString()),
                  QStringLiteral("24 516 3 2.26 13"));
    }
}
