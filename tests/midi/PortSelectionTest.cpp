/*
 * Checks how a stored MIDI port choice, a number kept together with the port's name, is matched
 * against the current port list. ResolvePort picks a port and reports how it found it.
 * StorePortChoice and ConfiguredPortNumber keep the name next to the number in the global
 * configuration. When a port has moved, ConfiguredPortNumber rewrites the stored number and logs
 * the move; when a port is gone, it logs that too.
 */
#include "MidiTestSupport.h"

#include "midi/LoopbackBackend.h"
#include "midi/PortSelection.h"

#include <gtest/gtest.h>

namespace {

using namespace miditest;
using How = PortResolution::How;

TEST(PortSelection, StoredPortIsFoundByNumberThenByName)
{
    const std::vector<MidiPortInfo> ports = {
        {0, "Midi Through:Midi Through Port-0 14:0"},
        {1, "UM-ONE:UM-ONE MIDI 1 24:0"},
        {2, "Proteus:Proteus MIDI 1 28:0"},
    };
    struct Row {
        const char* name;
        int number;
        QString stored;
        PortResolution expected;
    };
    // Rows 5 and 6 show that the trailing "client:port" address plays no part in the name match:
    // "…20:0" still finds port 2, whose name ends in "28:0", and "…32:0" still counts as the port
    // at number 2. A number with no stored name is returned unchanged, even past the end of the
    // list, as 7 is here.
    const Row rows[] = {
        {"nothing chosen", -1, "", {-1, How::None}},
        {"no name kept: the number as it is", 7, "", {7, How::ByNumber}},
        {"number still names the port", 1, "UM-ONE:UM-ONE MIDI 1 24:0", {1, How::ByNumber}},
        {"port moved to another number", 0, "UM-ONE:UM-ONE MIDI 1 24:0", {1, How::ByName}},
        {"port moved and its ALSA address changed", 1, "Proteus:Proteus MIDI 1 20:0", {2, How::ByName}},
        {"same place, new ALSA address", 2, "Proteus:Proteus MIDI 1 32:0", {2, How::ByNumber}},
        {"port gone", 1, "SB Live:MIDI 20:0", {-1, How::NotFound}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const PortResolution got = ResolvePort(ports, r.number, r.stored);
        EXPECT_EQ(got.number, r.expected.number);
        EXPECT_EQ(got.how, r.expected.how);
    }
}

TEST(PortSelection, ConfiguredPortFollowsItsNameWhenDevicesComeAndGo)
{
    TestEnvironment env;
    LoopbackBackend backend;
    backend.AddDevice("Keyboard");
    backend.AddDevice("Proteus");

    StorePortChoice(InputPort, 1, "Proteus");
    StorePortChoice(BPort, 0, "Keyboard");
    EXPECT_EQ(GetGlobalConfigurations().ReadString("InputPortName", ""), "Proteus");
    EXPECT_EQ(GetGlobalConfigurations().ReadString("BPortName", ""), "Keyboard");
    StorePortChoice(ControllerPort, 0, "Keyboard");
    EXPECT_EQ(GetGlobalConfigurations().ReadString("ControllerPortName", ""), "Keyboard");
    EXPECT_EQ(ConfiguredPortNumber(InputPort, backend), 1);
    EXPECT_EQ(ConfiguredPortNumber(BPort, backend), 0);

    // Removing the first device shifts Proteus from 1 to 0, so reading its choice rewrites the
    // stored number and logs the move. The Keyboard choice now resolves to -1 and is logged as
    // missing.
    backend.RemoveDevice("Keyboard");
    EXPECT_EQ(ConfiguredPortNumber(InputPort, backend), 0);
    EXPECT_EQ(GetGlobalConfigurations().GetDword(InputPort), 0u) << "the setting follows the port";
    EXPECT_TRUE(env.logger->Contains("MIDI input port \"Proteus\" has moved from 1 to 0"));
    EXPECT_EQ(ConfiguredPortNumber(BPort, backend), -1) << "the keyboard is gone";
    EXPECT_TRUE(env.logger->Contains("MIDI output port \"Keyboard\" (0) is not there"));

    // A setting stored without a name is taken as it stands.
    GetGlobalConfigurations().SetDword(OutputPort, 3);
    EXPECT_EQ(ConfiguredPortNumber(OutputPort, backend), 3);
    // Storing -1 clears the kept name, so the read below gets an empty string rather than its
    // default "x".
    StorePortChoice(OutputPort, -1, "ignored");
    EXPECT_EQ(ConfiguredPortNumber(OutputPort, backend), -1);
    EXPECT_EQ(GetGlobalConfigurations().ReadString("OutputPortName", "x"), "");
}

} // namespace
