// One store per preset: the simulated module's whole dump of a preset and its
// section dumps carry the same values, each under its parameter, and the
// module's own counts, whatever the preset: a real capture of the module's
// layout, one of another layout the module keeps in its own, a generated
// one, the edit buffer after edits, and a preset of another layout uploaded.
#include "sim/DumpHandlers.h"
#include "sim/Harness.h"
#include "sim/Module.h"
#include "sim/SysExHex.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using sim::Hex;

namespace {

QByteArray Pair(int value)
{
    QByteArray pair;
    sim::Module::Put14(pair, value);
    return pair;
}

int Get14(const QByteArray& m, int at) { return sim::Module::Get14(m, at); }

/// The whole preset by the closed-loop protocol, every message ACKed.
std::vector<QByteArray> WholeDump(sim::Harness& h, int simm, int preset)
{
    std::vector<QByteArray> out;
    std::vector<QByteArray> r = h.exchange(Hex("F0 18 0F 00 55 11 02") + Pair(preset) + Pair(simm) + Hex("F7"));
    while (r.size() == 1 && uchar(r[0][5]) == 0x10) {
        out.push_back(r[0]);
        r = h.exchange(Hex("F0 18 0F 00 55 7F F7"));
    }
    return out;
}

QByteArray SectionDump(sim::Harness& h, int sub, int simm, int preset, int layer)
{
    QByteArray request = Hex("F0 18 0F 00 55 11") + QByteArray(1, char(sub)) + Pair(preset);
    if (sub >= 0x20)
        request += Pair(layer);
    const std::vector<QByteArray> r = h.exchange(request + Pair(simm) + Hex("F7"));
    return r.size() == 1 ? r[0] : QByteArray();
}

/// A capture as a closed-loop upload into user preset `preset`.
std::vector<QByteArray> Upload(const char* name, int preset)
{
    std::vector<QByteArray> m = sim::ReadSyxMessages(QDir(sim::CapturesFolder()).filePath(QLatin1String(name)));
    for (std::size_t i = 0; i < m.size(); ++i)
        m[i][6] = char(i == 0 ? 0x01 : 0x02);
    if (!m.empty())
        m[0].replace(7, 2, Pair(preset));
    return m;
}

} // namespace

TEST(SimPresetStore, TheWholeDumpAndTheSectionsOfOnePresetAgree)
{
    const struct {
        const char* name;
        int simm;
        int preset;
        std::function<void(sim::Harness&)> before;
    } presets[] = {
        {"a real ROM preset of the module's layout", 4, 0, {}},
        {"a real user preset of another layout", 0, 0, {}},
        {"a generated user preset", 0, 9, {}},
        {"the edit buffer, edited",
         0,
         -1,
         [](sim::Harness& h) {
             h.module().setParameterValue(928, 17);
             h.module().setParameterValueAt(1409, {2}, 321);
             h.module().setParameterValueAt(1411, {3}, -40);
         }},
        {"a preset of another layout uploaded", 0, 5,
         [](sim::Harness& h) {
             for (const QByteArray& m : Upload("p2k-init-open-loop.syx", 5))
                 h.exchange(m);
             h.exchange(Hex("F0 18 0F 00 55 7B F7"));
         }},
    };
    for (const bool nameFirst : {false, true}) {
        for (const auto& p : presets) {
            SCOPED_TRACE(testing::Message() << p.name << (nameFirst ? ", the name before the counts" : ""));
            auto h = sim::Harness::fromJson(nameFirst ? R"({"base": "full", "dumps": {"sectionNameFirst": true}})"
                                                      : R"({"base": "full"})");
            ASSERT_TRUE(h);
            if (p.before)
                p.before(*h);
            const sim::DumpState& d = sim::Dumps(h->module());
            const std::vector<QByteArray> whole = WholeDump(*h, p.simm, p.preset);
            ASSERT_GT(whole.size(), 1u);
            std::vector<int> counts;
            for (int i = 0; i < 10; ++i)
                counts.push_back(Get14(whole[0], 13 + 2 * i));
            EXPECT_EQ(counts, d.sectionCounts);
            const QByteArray name = whole[1].mid(9, 16);

            const struct {
                int sub;
                int first;    ///< its first section (0-3 the preset's, 0-4 a layer's)
                int sections; ///< how many it joins
            } subs[] = {{0x10, 0, 4}, {0x11, 0, 1}, {0x12, 1, 1}, {0x13, 2, 1}, {0x14, 3, 1}, {0x20, 0, 5},
                        {0x21, 0, 1}, {0x22, 1, 1}, {0x23, 2, 1}, {0x24, 3, 1}, {0x25, 4, 1}};
            for (const auto& s : subs) {
                const bool layerSection = s.sub >= 0x20;
                for (int layer = 0; layer < (layerSection ? 4 : 1); ++layer) {
                    SCOPED_TRACE(testing::Message() << "sub 0x" << std::hex << s.sub << std::dec << " layer " << layer);
                    const QByteArray m = SectionDump(*h, s.sub, p.simm, p.preset, layer);
                    ASSERT_FALSE(m.isEmpty());
                    const bool named = s.sub == 0x10 || s.sub == 0x11;
                    int at = layerSection ? 11 : 9;
                    if (named && nameFirst) {
                        EXPECT_EQ(m.mid(at, 16), name);
                        at += 16;
                    }
                    const std::vector<std::vector<int>>& lists = layerSection ? d.layerSections : d.presetSections;
                    std::vector<int> ids;
                    for (int i = 0; i < s.sections; ++i) {
                        const int section = s.first + i;
                        const int count = Get14(m, at + 2 * i);
                        EXPECT_EQ(count, counts[std::size_t(layerSection ? 5 + section : section)]);
                        for (int k = 0; k < count; ++k)
                            ids.push_back(std::size_t(k) < lists[std::size_t(section)].size()
                                              ? lists[std::size_t(section)][std::size_t(k)]
                                              : sim::kUnmodelled);
                    }
                    at += 2 * s.sections;
                    if (named && !nameFirst) {
                        EXPECT_EQ(m.mid(at, 16), name);
                        at += 16;
                    }
                    ASSERT_EQ(m.size(), at + 2 * int(ids.size()) + 3);
                    for (std::size_t i = 0; i < ids.size(); ++i) {
                        if (ids[i] == sim::kUnmodelled)
                            continue;
                        const std::optional<sim::PresetDumpValue> inWhole =
                            sim::FindPresetDumpValue(h->module(), whole, ids[i], layerSection ? layer : -1);
                        ASSERT_TRUE(inWhole) << ids[i];
                        EXPECT_EQ(Get14(m, at + 2 * int(i)), inWhole->value) << ids[i];
                    }
                }
            }
        }
    }
}

// The riff of a real preset and its ROM, parameters 928 and 929, are the
// 14th and 15th general values of its joined section: bytes 59-62 of the
// 0x10 message, with the counts before the name or after it. The values
// were read off the captures by hand.
TEST(SimPresetStore, ARealPresetsJoinedSectionCarriesItsRiff)
{
    const struct {
        const char* profile;
        int simm;
        int preset;
        int riff;
        int riffRom;
    } rows[] = {
        {R"({"base": "full"})", 4, 0, 73, 4},                                      // cs-rom4-preset-0000
        {R"({"base": "full"})", 0, 0, 0, 3},                                       // a2k-user-preset-0000
        {R"({"base": "a2k", "dumps": {"sectionNameFirst": true}})", 0, 0, 0, 3},   // the same, its own layout
        {R"({"base": "full", "dumps": {"sectionNameFirst": true}})", 4, 0, 73, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.profile << " " << row.simm << ":" << row.preset);
        auto h = sim::Harness::fromJson(row.profile);
        ASSERT_TRUE(h);
        const QByteArray m = SectionDump(*h, 0x10, row.simm, row.preset, 0);
        ASSERT_GT(m.size(), 62);
        EXPECT_EQ(Get14(m, 59), row.riff);
        EXPECT_EQ(Get14(m, 61), row.riffRom);
    }
}
