// The beat data cache on its own, over a module made here: what the fill
// reads for each beat layer, what it keeps when the connection goes away or a
// riff cannot be read, and how distributed changes keep it current.
#include "connection/BeatCache.h"

#include "ChannelStub.h"

#include "midi/MidiTestSupport.h"
#include "module/Capabilities.h"
#include "module/ParamRecord.h"
#include "module/ParameterIds.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace {

// A module whose beat layer parameters answer values made from the selected
// layer, so each row shows which layer it was read under.
class FakeModule final : public ChannelStub, public BeatCache::Module {
public:
    // Both flags are set so that the fill reads the beat layers and also asks for the riff; the
    // tests take one flag away to see what changes.
    FakeModule() { capabilities = CAP_ARPS_AND_BEATS | CAP_SYSEX_DUMPS; }
    ParamRecord* FindParameter(int id) override
    {
        // The map's operator[] creates a record the first time an id is asked for, so every id
        // exists. A value that a test sets through this pointer stays there for later reads.
        ParamRecord& r = records[id];
        r.id = ParameterId(id);
        return &r;
    }
    // Only the five layer parameters get answers made from the selected layer. Any other id keeps
    // whatever value a test stored in it, such as a beat channel of 9. Each call is counted.
    bool ParameterRequest(ParamRecord* record) override
    {
        ++requests;
        const int layer = currentLayer;
        switch (record->id) {
        case BEAT_TRIGGER_KEY: record->value = 36 + layer; break;
        case BEAT_TRIGGER_LATCH: record->value = layer % 2; break;
        case BEATS_VELOCITY: record->value = 100 + layer; break;
        case BEATS_XPOSE: record->value = layer - 8; break;
        case BEATS_GROUP: record->value = layer % 4; break;
        default: break;
        }
        // This runs after the answer, so a test can change the module in the middle of a fill.
        if (afterRequest)
            afterRequest();
        return true;
    }
    bool ParameterEdit(ParamRecord* record) override
    {
        // Only a layer-select edit moves currentLayer, which is how the fake follows the layers
        // that the cache selects.
        if (record->id == BEAT_LAYER_SELECT)
            currentLayer = record->value;
        return true;
    }
    bool GetChannelPreset(int channel, int& romId, int& presetNumber) override
    {
        // The preset is always on ROM 2 at 40 + channel, so channel 9 gives 49, named "Preset
        // 2:49".
        askedChannel = channel;
        romId = 2;
        presetNumber = 40 + channel;
        return true;
    }
    bool DownloadRiffData(int, int, int& riffSimm, int& riffNumber, QString& riffName) override
    {
        // When the riff cannot be read, the out-values are left untouched and the call fails.
        if (!riffReadable)
            return false;
        riffSimm = 2;
        riffNumber = 7;
        riffName = QStringLiteral("BTS-Funk");
        return true;
    }
    int GetCurrentLayer() const override { return currentLayer; }
    QString PresetName(int romId, int presetNumber) override
    {
        return QStringLiteral("Preset %1:%2").arg(romId).arg(presetNumber);
    }
    ModuleLink* ProgressOwner() override { return nullptr; }

    std::map<int, ParamRecord> records;
    bool riffReadable = true;
    // This starts at a layer other than zero, so checking that the fill ends on layer 0 proves
    // that the cache selected it again.
    int currentLayer = 5;
    // -99 means GetChannelPreset was never called.
    int askedChannel = -99;
    int requests = 0;
    std::function<void()> afterRequest;
};

class BeatCaching : public ::testing::Test {
protected:
    // The environment is declared first, so it is built before the module and the cache.
    std::unique_ptr<miditest::TestEnvironment> env = std::make_unique<miditest::TestEnvironment>();
    FakeModule module;
    BeatCache cache{module, module};
};

TEST_F(BeatCaching, FillReadsEveryLayerUnderItsOwnSelectionAndSelectsLayerZeroAgain)
{
    module.FindParameter(BEATS_CHANNEL)->value = 9;
    module.FindParameter(BEATS_TRIGGER_CHANNEL)->value = 10;
    module.FindParameter(BEATS_TRIGGER_OFFSET)->value = -3;
    // Every layer row's values come from the layer that was selected when it was read, so each
    // row's numbers show that it was read under its own selection.
    cache.Update();

    const BeatCache::BeatData& d = cache.Data();
    EXPECT_EQ(d.beatChannel, 9);
    EXPECT_EQ(module.askedChannel, 9);
    EXPECT_EQ(d.presetNumber, 49);
    EXPECT_EQ(d.presetName, QStringLiteral("Preset 2:49"));
    EXPECT_EQ(d.riffNumber, 7);
    EXPECT_EQ(d.riffName, QStringLiteral("BTS-Funk"));
    EXPECT_EQ(d.triggerChannel, 10);
    EXPECT_EQ(d.triggerOffset, -3);
    for (int layer = 0; layer < 24; ++layer) {
        SCOPED_TRACE(layer);
        const BeatCache::BeatLayerRow& row = d.layers[std::size_t(layer)];
        EXPECT_EQ(row.triggerKey, 36 + layer);
        EXPECT_EQ(row.latch, layer % 2);
        // Layers 16-23 have no velocity, transpose or group.
        EXPECT_EQ(row.velocity, layer < 16 ? 100 + layer : 0);
        // For example, layer 3 expects a transpose of -5 and a group of 3, while layer 20 expects
        // 0 for both.
        EXPECT_EQ(row.transpose, layer < 16 ? layer - 8 : 0);
        EXPECT_EQ(row.group, layer < 16 ? layer % 4 : 0);
    }
    EXPECT_EQ(module.currentLayer, 0);
}

TEST_F(BeatCaching, NothingIsReadOrKeptWhenTheFillCannotFinish)
{
    struct Row {
        const char* name;
        std::function<void(FakeModule&)> setUp;
    };
    const Row rows[] = {
        {"no arps and beats on the module", [](FakeModule& m) { m.capabilities = CAP_SYSEX_DUMPS; }},
        {"the connection goes away half-way",
         [](FakeModule& m) {
             // The connection is dropped after a request made under layer 6, which is part-way
             // through the layer reads.
             m.afterRequest = [&m] {
                 if (m.currentLayer == 6)
                     m.connected = false;
             };
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeModule m;
        BeatCache c{m, m};
        m.FindParameter(BEATS_TRIGGER_CHANNEL)->value = 12;
        row.setUp(m);
        c.Update();
        // The trigger channel was stored as 12, yet the expected value is 0: a fill that cannot
        // finish leaves nothing in the cache.
        EXPECT_EQ(c.Data().triggerChannel, 0);
        EXPECT_EQ(c.Data().presetName, QString());
        EXPECT_EQ(c.Data().layers[0].triggerKey, 0);
    }
}

TEST_F(BeatCaching, APresetWhoseRiffCannotBeReadLeavesTheCachedPresetAlone)
{
    cache.Update();
    const BeatCache::BeatData before = cache.Data();
    module.riffReadable = false;
    ParamRecord change = *module.FindParameter(BEATS_CHANNEL);
    change.value = 3;
    // With dumps available the riff is asked for and fails, so the beat channel, preset and riff
    // all keep their values from the first fill.
    cache.UpdateFromChange(&change);
    EXPECT_EQ(cache.Data().beatChannel, before.beatChannel);
    EXPECT_EQ(cache.Data().presetNumber, before.presetNumber);
    EXPECT_EQ(cache.Data().riffName, before.riffName);

    // Without dumps the riff is not asked at all, and the preset moves.
    module.capabilities = CAP_ARPS_AND_BEATS;
    cache.UpdateFromChange(&change);
    EXPECT_EQ(cache.Data().beatChannel, 3);
    // Channel 3 gives preset 40 + 3 = 43. With no riff asked for, the cache gives the name
    // "BTS-Unknown".
    EXPECT_EQ(cache.Data().presetNumber, 43);
    EXPECT_EQ(cache.Data().riffName, QStringLiteral("BTS-Unknown"));
}

TEST_F(BeatCaching, ALayerChangeGoesToTheSelectedLayersRow)
{
    module.currentLayer = 20;
    ParamRecord key;
    key.id = BEAT_TRIGGER_KEY;
    key.value = 61;
    cache.UpdateFromChange(&key);
    EXPECT_EQ(cache.Data().layers[20].triggerKey, 61);
    // Update never ran in this test, so the row for the module's first layer, 5, is still all
    // zeros.
    EXPECT_EQ(cache.Data().layers[5].triggerKey, 0);
    cache.UpdateFromChange(nullptr); // nothing happens
    // Neither change sent a request: a change's value is taken from the record itself.
    EXPECT_EQ(module.requests, 0);
}

} // namespace
