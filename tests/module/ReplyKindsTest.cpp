// The lengths of the module's replies: every real capture has the length its
// kind defines, and each kind refuses a reply lengthened before its F7 or cut
// short with its F7 kept.
#include "module/ReplyKinds.h"
#include "module/SectionFields.h"
#include "sim/DumpHandlers.h"
#include "sim/SysExHex.h"
#include "support/RealPresetRiffs.h"

#include <gtest/gtest.h>

#include <QDir>

#include <optional>
#include <span>
#include <vector>

using sim::Hex;

namespace {

std::span<const std::uint8_t> Span(const QByteArray& m)
{
    return {reinterpret_cast<const std::uint8_t*>(m.constData()), std::size_t(m.size())};
}

/// m with `extra` data bytes (0, 1, 2 ...) inserted before its F7.
QByteArray Lengthened(QByteArray m, int extra)
{
    QByteArray bytes;
    for (int i = 0; i < extra; ++i)
        bytes.append(char(i & 0x7F));
    m.insert(m.size() - 1, bytes);
    return m;
}

/// The first n bytes of m and an F7.
QByteArray CutShort(const QByteArray& m, qsizetype n)
{
    return m.left(n) + QByteArray(1, char(0xF7));
}

QByteArray Put14(int value)
{
    QByteArray two;
    two.append(char(value & 0x7F));
    two.append(char((value >> 7) & 0x7F));
    return two;
}

/// The real captures, every file of the folder.
QStringList CaptureFiles()
{
    return QDir(sim::CapturesFolder()).entryList({QStringLiteral("*.syx")}, QDir::Files, QDir::Name);
}

long HeaderByteCount(const QByteArray& header)
{
    long count = 0;
    for (int i = 3; i >= 0; --i)
        count = (count << 7) | (quint8(header[9 + i]) & 0x7F);
    return count;
}

} // namespace

TEST(ReplyKinds, EveryRealCaptureHasTheLengthItsKindDefines)
{
    const QStringList files = CaptureFiles();
    ASSERT_GE(files.size(), 6) << sim::CapturesFolder().toStdString();
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const std::vector<QByteArray> messages = sim::ReadSyxMessages(QDir(sim::CapturesFolder()).filePath(file));
        ASSERT_FALSE(messages.empty());
        const QByteArray& first = messages.front();
        ASSERT_GT(first.size(), 6);
        switch (quint8(first[5])) {
        case 0x10: { // a whole preset: the header, then packets whose payloads sum to its count
            EXPECT_EQ(ReplyProblem(ReplyKind::PresetHeader, Span(first)), QString());
            EXPECT_EQ(PresetLayoutOf(Span(first)).size(), 10u);
            long payload = 0;
            for (std::size_t i = 1; i < messages.size(); ++i) {
                EXPECT_EQ(ReplyProblem(ReplyKind::PresetPacket, Span(messages[i])), QString()) << i;
                payload += long(messages[i].size()) - long(kPacketMinLength);
            }
            EXPECT_EQ(payload, HeaderByteCount(first));
            break;
        }
        case 0x18:
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(ReplyProblem(ReplyKind::ArpDump, Span(first)), QString());
            break;
        case 0x1C:
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(ReplyProblem(ReplyKind::SetupDump, Span(first)), QString());
            break;
        default:
            ADD_FAILURE() << "a capture of no known kind";
        }
    }
}

TEST(ReplyKinds, EachKindRefusesAReplyOfAnotherLength)
{
    auto capture = [](const char* name, std::size_t index = 0) {
        const std::vector<QByteArray> m = sim::ReadSyxMessages(QDir(sim::CapturesFolder()).filePath(QLatin1String(name)));
        return index < m.size() ? m[index] : QByteArray();
    };
    const QByteArray presetHeader = capture("a2k-user-preset-0000.syx");
    const PresetLayout layout = PresetLayoutOf(Span(presetHeader));
    ASSERT_EQ(layout, (PresetLayout{52, 18, 16, 20, 4, 31, 3, 10, 42, 72}));

    QByteArray bankMap = Hex("F0 18 0F 00 55 16");
    for (int i = 0; i < 256; ++i)
        bankMap += Put14(i);
    bankMap += char(0xF7);
    QByteArray tuning = Hex("F0 7E 00 08 01 02") + QByteArray(16, 'T');
    for (int note = 0; note < 128; ++note)
        tuning += char(note) + QByteArray(2, 0);
    tuning += Hex("7F F7");
    // A setup dump of a 32-channel module that ends right after its beat parts.
    QByteArray setup = Hex("F0 18 0F 00 55 1C") + Put14(2) + Put14(1) + Put14(0) + Put14(0) + Put14(1) + Put14(32)
        + Put14(1) + QByteArray(16, ' ') + QByteArray(2 * (4 + 32), 0) + Put14(2) + Put14(2) + QByteArray(8, 0)
        + Put14(1) + Put14(3) + QByteArray(6, 0) + QByteArray(1, char(0xF7));

    const struct {
        const char* name;
        ReplyKind kind;
        QByteArray reply;
        PresetLayout layout;
        const char* object;
        bool givesItsLength = true; // a longer one is refused naming the length it should have
    } rows[] = {
        {"parameter value", ReplyKind::ParameterValue, Hex("F0 18 0F 00 55 01 02 05 01 07 00 F7"), {}, "a parameter value"},
        {"parameter range", ReplyKind::ParameterRange, Hex("F0 18 0F 00 55 03 05 01 00 00 7F 00 40 00 00 F7"), {},
         "a parameter range"},
        {"preset header", ReplyKind::PresetHeader, presetHeader, {}, "a preset header"},
        {"bank map", ReplyKind::BankMap, bankMap, {}, "a bank map"},
        {"arp dump", ReplyKind::ArpDump, capture("xl7-arp-0000.syx"), {}, "an arp dump"},
        {"setup dump", ReplyKind::SetupDump, setup, {}, "a setup dump"},
        // It keeps room for 32 channels: a longer one is measured by its blocks.
        {"real 16-channel setup dump", ReplyKind::SetupDump, capture("a2k-setup.syx"), {}, "a setup dump", false},
        {"tuning dump", ReplyKind::TuningDump, tuning, {}, "a tuning dump"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_GT(row.reply.size(), 8);
        EXPECT_EQ(ReplyProblem(row.kind, Span(row.reply), row.layout), QString());
        const int length = int(row.reply.size());
        for (int extra : {1, 2, 3, 4, 41, 42, 116, 200}) {
            SCOPED_TRACE(extra);
            const QString problem = ReplyProblem(row.kind, Span(Lengthened(row.reply, extra)), row.layout);
            EXPECT_TRUE(problem.startsWith(QLatin1String(row.object))) << problem.toStdString();
            EXPECT_TRUE(problem.contains(QString::number(length + extra))) << problem.toStdString();
            if (row.givesItsLength) {
                EXPECT_TRUE(problem.contains(QString::number(length))) << problem.toStdString();
            }
        }
        // Cut short by one to four bytes, and to half, its F7 kept.
        for (qsizetype cut : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(4), qsizetype(length / 2)}) {
            SCOPED_TRACE(cut);
            EXPECT_NE(ReplyProblem(row.kind, Span(CutShort(row.reply, length - 1 - cut)), row.layout), QString());
        }
        // A byte of 0x80 or more inside.
        QByteArray high = row.reply;
        high[length - 2] = char(0x80);
        EXPECT_NE(ReplyProblem(row.kind, Span(high), row.layout), QString());
    }
}

TEST(ReplyKinds, PacketsHoldUpTo255Bytes)
{
    QByteArray packet = Hex("F0 18 0F 00 55 10 02 01 00") + QByteArray(244, 0x11) + Hex("7F F7");
    ASSERT_EQ(packet.size(), 255);
    EXPECT_EQ(ReplyProblem(ReplyKind::PresetPacket, Span(packet)), QString());
    EXPECT_EQ(ReplyProblem(ReplyKind::PresetPacket, Span(Hex("F0 18 0F 00 55 10 02 01 00 7F F7"))), QString());
    EXPECT_EQ(ReplyProblem(ReplyKind::PresetPacket, Span(Lengthened(packet, 1))),
              QStringLiteral("a preset dump packet of 256 bytes where one has 11 to 255"));
    EXPECT_NE(ReplyProblem(ReplyKind::PresetPacket, Span(Hex("F0 18 0F 00 55 10 02 01 00 F7"))), QString());
}

namespace {

const PresetLayout kA2kLayout{52, 18, 16, 20, 4, 31, 3, 10, 42, 72}; // the real a2k preset's
const PresetLayout kLayout{56, 19, 16, 20, 4, 31, 3, 10, 42, 72};

/// The counts sub carries in layout: the preset's four sections for 0x10, a
/// layer's five for 0x20, else the one of its section.
std::vector<int> CountsOf(int sub, const PresetLayout& layout)
{
    if (sub == 0x10)
        return {layout.begin(), layout.begin() + 4};
    if (sub == 0x20)
        return {layout.begin() + 5, layout.end()};
    return {layout[std::size_t(sub >= 0x21 ? 5 + sub - 0x21 : sub - 0x11)]};
}

/// A section message in the form the family's published reference sizes:
/// sub, preset, [layer,] its counts, [for 0x10 and 0x11 the preset's name,]
/// the values (value i is first + i), the trailing pair, F7. nameFirst puts
/// the name before the counts, as a module may send it.
QByteArray Section(int sub, const std::vector<int>& counts, int first = 0, QByteArray trailing = QByteArray(2, 0),
                   bool nameFirst = false)
{
    const bool named = sub == 0x10 || sub == 0x11;
    QByteArray m = Hex("F0 18 0F 00 55 10") + QByteArray(1, char(sub)) + Put14(0x3FFF);
    if (sub >= 0x20)
        m += Put14(2);
    if (named && nameFirst)
        m += QByteArray("Sect Name       ");
    int values = 0;
    for (int count : counts) {
        m += Put14(count);
        values += count;
    }
    if (named && !nameFirst)
        m += QByteArray("Sect Name       ");
    for (int i = 0; i < values; ++i)
        m += Put14((first + i) & 0x3FFF);
    return m + trailing + QByteArray(1, char(0xF7));
}

} // namespace

TEST(ReplyKinds, EverySectionIsTakenAtItsSizeInTheModulesLayoutOrByItsOwnCountsAndNoOtherSize)
{
    // Data bytes after the sub-code: at the real a2k preset's counts the sizes
    // the family's published SysEx reference gives (but 0x12: its 38 fits no
    // arp count of a real preset, and 0x12 has the form of 0x13); at 56/19 the
    // same forms.
    const struct {
        int sub;
        int a2k;
        int full;
    } rows[] = {
        {0x10, 240, 250}, {0x11, 126, 134}, {0x12, 42, 44},  {0x13, 38, 38},  {0x14, 46, 46},  {0x20, 332, 332},
        {0x21, 70, 70},   {0x22, 14, 14},   {0x23, 28, 28},  {0x24, 92, 92},  {0x25, 152, 152},
    };
    for (const auto& row : rows) {
        for (const PresetLayout& module : {kA2kLayout, kLayout}) {
            const QByteArray m = Section(row.sub, CountsOf(row.sub, module));
            const int size = int(m.size());
            const PresetLayout other = module == kLayout ? kA2kLayout : kLayout;
            for (const PresetLayout& layout : {module, PresetLayout{}}) {
                SCOPED_TRACE(testing::Message() << "sub 0x" << std::hex << row.sub << std::dec << " counts "
                                                << module[0] << (layout.empty() ? ", layout unknown" : ", layout known"));
                EXPECT_EQ(size - 8, module == kA2kLayout ? row.a2k : row.full);
                EXPECT_EQ(ReplyProblem(ReplyKind::PresetSection, Span(m), layout), QString());
                EXPECT_EQ(ExpectedReplyLength(ReplyKind::PresetSection, Span(m), layout), std::size_t(size));
                // A module may put something else than zeros after the values.
                EXPECT_EQ(ReplyProblem(ReplyKind::PresetSection,
                                       Span(Section(row.sub, CountsOf(row.sub, module), 0, Hex("04 00"))), layout),
                          QString());
                for (int change : {-4, -2, -1, 1, 2, 80}) {
                    const QByteArray changed = change > 0 ? Lengthened(m, change) : CutShort(m, size - 1 + change);
                    // Measured by the module's layout where it is known, else by its own counts.
                    EXPECT_EQ(ReplyProblem(ReplyKind::PresetSection, Span(changed), layout),
                              QStringLiteral("a preset section dump of %1 bytes where %2 give %3")
                                  .arg(size + change)
                                  .arg(layout.empty() ? QStringLiteral("its counts")
                                                      : QStringLiteral("the module's sections"))
                                  .arg(size))
                        << change;
                }
            }
            // The counts of another module's layout are refused where the
            // module's own are known.
            if (CountsOf(row.sub, other) != CountsOf(row.sub, module)) {
                EXPECT_NE(ReplyProblem(ReplyKind::PresetSection, Span(m), other), QString());
            }
        }
    }
    EXPECT_EQ(PresetSectionValues(0x10, kA2kLayout), 106);
    EXPECT_EQ(PresetSectionValues(0x20, kA2kLayout), 158);
    EXPECT_EQ(PresetSectionValues(0x15, kLayout), -1);
    EXPECT_EQ(PresetSectionValues(0x21, {}), -1);
    // The FX bank's own message, byte by byte.
    QByteArray fx = Hex("F0 18 0F 00 55 10 13 7F 7F 10 00");
    for (int i = 0; i < 16; ++i)
        fx += Put14(i * 5);
    fx += Hex("00 00 F7");
    ASSERT_EQ(fx.size(), 46);
    EXPECT_EQ(ReplyProblem(ReplyKind::PresetSection, Span(fx), kLayout), QString());
    EXPECT_EQ(ReplyProblem(ReplyKind::PresetSection, Span(fx)), QString());
}

TEST(ReplyKinds, AModulesSectionIsTakenWithTheNameOnEitherSideOfItsCountsAndAFileWithItsCountsFirst)
{
    // No captured reply fixes where 0x10 and 0x11 carry the preset's name. A
    // module's reply is taken in the reading whose counts give its length
    // (and are the module's, where its layout is known), and kept in the
    // files' form; a file is read with its counts first only. The riff and
    // its ROM (values 13 and 14 of the general section) are at bytes 59-62
    // either way.
    for (const int sub : {0x10, 0x11}) {
        for (const PresetLayout& module : {kA2kLayout, kLayout}) {
            const std::vector<int> counts = CountsOf(sub, module);
            const QByteArray countsFirst = Section(sub, counts, 100);
            for (const bool nameFirst : {false, true}) {
                const QByteArray reply = Section(sub, counts, 100, QByteArray(2, 0), nameFirst);
                for (const PresetLayout& layout : {module, PresetLayout{}}) {
                    SCOPED_TRACE(testing::Message() << "sub 0x" << std::hex << sub << std::dec << " counts "
                                                    << module[0] << (nameFirst ? ", name first" : ", counts first")
                                                    << (layout.empty() ? ", layout unknown" : ""));
                    const std::optional<std::vector<std::uint8_t>> taken = ModuleSectionInFileForm(Span(reply), layout);
                    ASSERT_TRUE(taken);
                    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(taken->data()), qsizetype(taken->size())),
                              countsFirst);
                    EXPECT_EQ(ReplyProblem(ReplyKind::PresetSection, Span(reply), layout).isEmpty(), !nameFirst);
                    if (sub == 0x10) {
                        EXPECT_EQ(presetjoined::kRiff.From(Span(reply)), 113);
                        EXPECT_EQ(presetjoined::kRiffSimm.From(Span(reply)), 114);
                        EXPECT_EQ(presetjoined::kRiff.From(*taken), 113);
                    }
                    // Neither reading whole: refused.
                    EXPECT_FALSE(ModuleSectionInFileForm(Span(Lengthened(reply, 2)), layout));
                    EXPECT_FALSE(ModuleSectionInFileForm(Span(CutShort(reply, reply.size() - 3)), layout));
                }
                // The counts of another module's layout, whichever side the name is.
                const PresetLayout other = module == kLayout ? kA2kLayout : kLayout;
                EXPECT_FALSE(ModuleSectionInFileForm(Span(reply), other));
            }
        }
    }
    // Any other section comes as it is, or not at all.
    const QByteArray layerGeneral = Section(0x21, {31});
    const std::optional<std::vector<std::uint8_t>> taken = ModuleSectionInFileForm(Span(layerGeneral), kLayout);
    ASSERT_TRUE(taken);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(taken->data()), qsizetype(taken->size())), layerGeneral);
    EXPECT_FALSE(ModuleSectionInFileForm(Span(Lengthened(layerGeneral, 2)), kLayout));
}

TEST(ReplyKinds, TheValuesTheEditorReadsAreWhereTheirSectionsPutThem)
{
    struct Row {
        int sub;
        std::vector<std::pair<Value14Field, int>> reads; ///< {field, value index}
    };
    const Row rows[] = {
        // The riff (928) and its ROM (929): the 14th and 15th general values, at 59 and 61.
        {0x10, {{presetjoined::kRiff, 13}, {presetjoined::kRiffSimm, 14}}},
        {0x21,
         {{layergeneral::kInstrument, 0},
          {layergeneral::kKeyLow, 4},
          {layergeneral::kKeyHigh, 6},
          {layergeneral::kTranspose, 20},
          {layergeneral::kNoTranspose, 21},
          {layergeneral::kInstrumentSimm, 30}}},
    };
    for (const Row& row : rows) {
        for (const PresetLayout& layout : {kA2kLayout, kLayout}) {
            SCOPED_TRACE(testing::Message() << "sub 0x" << std::hex << row.sub << std::dec << " counts " << layout[0]);
            const QByteArray m = Section(row.sub, CountsOf(row.sub, layout), 100);
            for (const auto& [field, index] : row.reads)
                EXPECT_EQ(field.From(Span(m)), 100 + index) << field.at;
        }
    }
}

TEST(ReplyKinds, TheRiffOfAJoinedSectionBuiltFromARealPresetIsThePresetsRiff)
{
    // A whole preset's payload is its name, then its four sections' values,
    // then each layer's: the joined section carries the same, after its counts.
    for (const realdumps::PresetRiff& row : realdumps::kPresetRiffs) {
        SCOPED_TRACE(row.capture);
        const std::vector<QByteArray> messages =
            sim::ReadSyxMessages(QDir(sim::CapturesFolder()).filePath(QLatin1String(row.capture)));
        ASSERT_FALSE(messages.empty());
        const PresetLayout layout = PresetLayoutOf(Span(messages.front()));
        ASSERT_EQ(layout.size(), 10u);
        QByteArray payload;
        for (std::size_t i = 1; i < messages.size(); ++i)
            payload += messages[i].mid(9, messages[i].size() - 11);
        const int values = layout[0] + layout[1] + layout[2] + layout[3];
        QByteArray m = Hex("F0 18 0F 00 55 10 10 7F 7F");
        for (int i = 0; i < 4; ++i)
            m += Put14(layout[std::size_t(i)]);
        m += payload.left(16 + 2 * values) + Hex("00 00 F7");
        for (const PresetLayout& known : {layout, PresetLayout{}})
            EXPECT_EQ(ReplyProblem(ReplyKind::PresetSection, Span(m), known), QString());
        EXPECT_EQ(presetjoined::kRiff.From(Span(m)), row.riff);
        EXPECT_EQ(presetjoined::kRiffSimm.From(Span(m)), row.riffRom);
        EXPECT_TRUE(presetjoined::HoldsRiff(presetjoined::kGeneralCount.From(Span(m))));
    }
}

TEST(ReplyKinds, ASectionWithCountsOtherThanTheModulesIsRefused)
{
    // A whole message of another model's count is refused where the layout is
    // known, each count of a joined section on its own.
    const QByteArray general52 = Section(0x11, {52});
    EXPECT_EQ(ReplyProblem(ReplyKind::PresetSection, Span(general52)), QString());
    EXPECT_EQ(ReplyProblem(ReplyKind::PresetSection, Span(general52), kLayout),
              QStringLiteral("a preset section dump of 134 bytes where the module's sections give 142"));
    QByteArray miscounted = Section(0x13, {16});
    miscounted[9] = 15;
    EXPECT_EQ(ReplyProblem(ReplyKind::PresetSection, Span(miscounted), kLayout),
              QStringLiteral("a preset section dump of 46 bytes counting 15 values where the module's sections have 16"));
    // The same sum of values, counted in other sections.
    const QByteArray shifted = Section(0x10, {55, 20, 16, 20});
    EXPECT_EQ(ReplyProblem(ReplyKind::PresetSection, Span(shifted), kLayout),
              QStringLiteral("a preset section dump of 258 bytes counting 55/20/16/20 values where the module's "
                             "sections have 56/19/16/20"));
    EXPECT_EQ(ReplyProblem(ReplyKind::PresetSection, Span(shifted)), QString());
    // A negative count.
    EXPECT_EQ(ReplyProblem(ReplyKind::PresetSection, Span(Section(0x20, {31, 3, -1, 42, 72}))),
              QStringLiteral("a preset section dump of 318 bytes, too short for its counts or with a negative count"));
}
