// A layer's general section with its instrument set, as the layer mute asks
// for it: built here from the layers of real whole-preset captures, changed
// in exactly the instrument's two bytes, and refused whole when it is no
// layer section of the module's layout.
#include "DumpMessages.h"

#include "dump/LayerSection.h"
#include "module/ReplyKinds.h"

#include <gtest/gtest.h>

namespace dumptest {
namespace {

// A 14-bit number, low 7 bits first; above 8191 it is negative.
int Get14(const QByteArray& m, int at)
{
    const int v = (uchar(m[at]) & 0x7F) | ((uchar(m[at + 1]) & 0x7F) << 7);
    return v > 8191 ? v - 16384 : v;
}

// A whole preset: header F0 18 0F dd 55 10 sub pp pp c0..c3 then ten counts at
// byte 13; each packet F0 18 0F dd 55 10 sub kk kk payload cs F7. The payload
// is 16 name bytes, the values of the preset's four sections, then each
// layer's five sections, two bytes a value.
struct WholePreset {
    PresetLayout counts;
    QByteArray payload;
};

WholePreset Read(const Messages& messages)
{
    WholePreset p;
    for (int i = 0; i < 10; ++i)
        p.counts.push_back(Get14(messages.front(), 13 + 2 * i));
    for (std::size_t i = 1; i < messages.size(); ++i)
        p.payload += messages[i].mid(9, messages[i].size() - 11);
    return p;
}

// Layer `layer`'s general section of the preset, as a module sends it for
// the edit buffer: F0 18 0F 00 55 10 21 7F 7F layer(2) count(2) values, then
// trailing, F7.
QByteArray LayerSection(const WholePreset& p, int layer, const QByteArray& trailing)
{
    const int presetValues = p.counts[0] + p.counts[1] + p.counts[2] + p.counts[3];
    const int layerValues = p.counts[5] + p.counts[6] + p.counts[7] + p.counts[8] + p.counts[9];
    const int at = 16 + 2 * (presetValues + layer * layerValues);
    const int count = p.counts[5];
    QByteArray m = sim::Hex("F0 18 0F 00 55 10 21 7F 7F");
    m += char(layer);
    m += char(0);
    m += char(count & 0x7F);
    m += char(count >> 7);
    m += p.payload.mid(at, 2 * count);
    m += trailing;
    m += char(0xF7);
    return m;
}

std::span<const std::uint8_t> Span(const QByteArray& m)
{
    return {reinterpret_cast<const std::uint8_t*>(m.constData()), std::size_t(m.size())};
}

TEST(LayerSectionWithInstrument, ChangesOnlyTheInstrumentOfARealLayerAndGivesTheOneItHad)
{
    const struct {
        const char* capture;
        int instrument2; // layer 2's instrument, as the simulated module reads the capture
    } captures[] = {{"a2k-user-preset-0000.syx", 12}, {"cs-rom4-preset-0000.syx", 237}};
    for (const auto& c : captures) {
        const WholePreset preset = Read(Capture(QString::fromLatin1(c.capture)));
        ASSERT_EQ(preset.counts.size(), 10u);
        const int layers = preset.counts[4];
        ASSERT_EQ(layers, 4);
        for (const PresetLayout& layout : {preset.counts, PresetLayout{}}) {
            for (int layer = 0; layer < layers; ++layer) {
                // The trailing pair as the editor writes it and as a module may fill it.
                for (const QByteArray& trailing : {sim::Hex("00 00"), sim::Hex("04 00")}) {
                    SCOPED_TRACE(testing::Message() << c.capture << " layer " << layer
                                                    << (layout.empty() ? ", layout unknown" : ", layout known")
                                                    << " trailing " << trailing.toHex(' ').toStdString());
                    const QByteArray section = LayerSection(preset, layer, trailing);
                    ASSERT_TRUE(ReplyProblem(ReplyKind::PresetSection, Span(section), layout).isEmpty());
                    const int had = Get14(section, 13);
                    if (layer == 2) {
                        EXPECT_EQ(had, c.instrument2);
                    }

                    int previous = -12345;
                    const TPtr<_ByteBlock> muted = LayerSectionWithInstrument(Span(section), 0, layout, &previous);
                    ASSERT_TRUE(muted);
                    EXPECT_EQ(previous, had);
                    QByteArray expected = section;
                    expected[13] = 0;
                    expected[14] = 0;
                    EXPECT_EQ(muted->ToByteArray().toHex(' '), expected.toHex(' '));

                    const TPtr<_ByteBlock> back = LayerSectionWithInstrument(muted->Bytes(), had, layout);
                    ASSERT_TRUE(back);
                    EXPECT_EQ(back->ToByteArray().toHex(' '), section.toHex(' '));

                    const TPtr<_ByteBlock> negative = LayerSectionWithInstrument(Span(section), -1, layout);
                    ASSERT_TRUE(negative);
                    expected[13] = char(0x7F);
                    expected[14] = char(0x7F);
                    EXPECT_EQ(negative->ToByteArray().toHex(' '), expected.toHex(' '));
                }
            }
        }
    }
}

TEST(LayerSectionWithInstrument, RefusesAnythingButAWholeLayerSectionOfTheLayoutAndChangesNothing)
{
    const WholePreset preset = Read(Capture(QStringLiteral("a2k-user-preset-0000.syx")));
    const QByteArray good = LayerSection(preset, 1, sim::Hex("00 00"));
    auto with = [&](int at, int value) {
        QByteArray m = good;
        m[at] = char(value);
        return m;
    };
    auto cut = [&](int bytes) { return good.left(good.size() - 1 - bytes) + char(0xF7); };
    const QByteArray longer = good.left(good.size() - 1) + sim::Hex("00 F7");
    const struct {
        const char* name;
        QByteArray section;
        int instrument;
        PresetLayout layout;
    } rows[] = {
        {"one byte short", cut(1), 5, preset.counts},
        {"one byte short, layout unknown", cut(1), 5, {}},
        {"three bytes short", cut(3), 5, preset.counts},
        // No module sends a section without its trailing pair.
        {"without the trailing pair", cut(2), 5, preset.counts},
        {"without the trailing pair, layout unknown", cut(2), 5, {}},
        {"one byte more", longer, 5, preset.counts},
        {"one byte more, layout unknown", longer, 5, {}},
        {"a count the layout does not have", with(11, 30), 5, preset.counts},
        {"the filter section of the layer", with(6, 0x22), 5, {}},
        {"not a preset dump", with(5, 0x1C), 5, preset.counts},
        {"no end byte", good.left(good.size() - 1), 5, preset.counts},
        {"a status byte inside", with(20, 0x90), 5, preset.counts},
        {"no values at all", sim::Hex("F0 18 0F 00 55 10 21 7F 7F 01 00 00 00 00 00 F7"), 5, {}},
        {"an instrument beyond 14 bits", good, 8192, preset.counts},
        {"nothing", QByteArray(), 5, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int previous = -12345;
        EXPECT_FALSE(LayerSectionWithInstrument(Span(row.section), row.instrument, row.layout, &previous));
        EXPECT_EQ(previous, -12345);
    }
}

} // namespace
} // namespace dumptest
