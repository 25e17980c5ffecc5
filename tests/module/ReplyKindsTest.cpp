// The lengths of the module's replies: every real capture has the length its
// kind defines, and each kind refuses a reply lengthened before its F7 or cut
// short with its F7 kept.
#include "module/ReplyKinds.h"
#include "sim/DumpHandlers.h"
#include "sim/SysExHex.h"

#include <gtest/gtest.h>

#include <QDir>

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

const PresetLayout kLayout{56, 19, 16, 20, 4, 31, 3, 10, 42, 72};

/// A section message as the module sends it: sub, preset, [layer,] count,
/// the values (value i is first + i), the trailing pair, F7.
QByteArray Section(int sub, int count, int first = 0, QByteArray trailing = QByteArray(2, 0))
{
    QByteArray m = Hex("F0 18 0F 00 55 10") + QByteArray(1, char(sub)) + Put14(0x3FFF);
    if (sub >= 0x20)
        m += Put14(2);
    m += Put14(count);
    for (int i = 0; i < count; ++i)
        m += Put14((first + i) & 0x3FFF);
    return m + trailing + QByteArray(1, char(0xF7));
}

int Value14At(const QByteArray& m, int at)
{
    const int v = (quint8(m[at]) & 0x7F) | ((quint8(m[at + 1]) & 0x7F) << 7);
    return v > 8191 ? v - 16384 : v;
}

} // namespace

TEST(ReplyKinds, EverySectionIsTakenInTheModulesLayoutWithItsValuesWhereTheyAreRead)
{
    struct Row {
        int sub;
        int count;                              ///< by the module's layout
        std::vector<std::pair<int, int>> reads; ///< {offset in the message, value index}
    };
    const Row rows[] = {
        // The riff: its number at 59-60, its SIMM at 61-62, among the preset's four sections joined.
        {0x10, 56 + 19 + 16 + 20, {{59, 24}, {61, 25}}},
        {0x11, 56, {}}, {0x12, 19, {}}, {0x13, 16, {}}, {0x14, 20, {}},
        {0x20, 31 + 3 + 10 + 42 + 72, {{13, 0}}},
        // Instrument 13-14, low key 21-22, high key 25-26, transpose 53-54, no-transpose 55-56, SIMM 73-74.
        {0x21, 31, {{13, 0}, {21, 4}, {25, 6}, {53, 20}, {55, 21}, {73, 30}}},
        {0x22, 3, {}}, {0x23, 10, {}}, {0x24, 42, {}}, {0x25, 72, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sub);
        const QByteArray m = Section(row.sub, row.count, 100);
        EXPECT_EQ(PresetSectionValues(row.sub, kLayout), row.count);
        for (const PresetLayout& layout : {kLayout, PresetLayout{}}) {
            EXPECT_EQ(ReplyProblem(ReplyKind::PresetSection, Span(m), layout), QString());
            EXPECT_EQ(ExpectedReplyLength(ReplyKind::PresetSection, Span(m), layout), std::size_t(m.size()));
            EXPECT_FALSE(IsOlderPresetSection(Span(m), layout));
        }
        for (const auto& [at, index] : row.reads)
            EXPECT_EQ(Value14At(m, at), 100 + index) << at;
        // A module may put something else than zeros after the values.
        EXPECT_EQ(ReplyProblem(ReplyKind::PresetSection, Span(Section(row.sub, row.count, 0, Hex("04 00"))), kLayout),
                  QString());
    }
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

TEST(ReplyKinds, ASectionOfAnotherLengthOrCountIsRefusedButTheFormOnePairShorter)
{
    const QByteArray layer = Section(0x21, 31);  // 78 bytes
    const QByteArray effects = Section(0x13, 16); // 46 bytes
    for (const QByteArray& m : {layer, effects}) {
        const int length = int(m.size());
        for (const PresetLayout& layout : {kLayout, PresetLayout{}}) {
            SCOPED_TRACE(testing::Message() << length << (layout.empty() ? " layout unknown" : " layout known"));
            for (int extra : {1, 2, 4, 80}) {
                const QString problem = ReplyProblem(ReplyKind::PresetSection, Span(Lengthened(m, extra)), layout);
                EXPECT_EQ(problem, QStringLiteral("a preset section dump of %1 bytes where its counts give %2")
                                       .arg(length + extra)
                                       .arg(length));
            }
            for (int cut : {1, 4}) {
                const QString problem = ReplyProblem(ReplyKind::PresetSection, Span(CutShort(m, length - 1 - cut)), layout);
                EXPECT_EQ(problem, QStringLiteral("a preset section dump of %1 bytes where its counts give %2")
                                       .arg(length - cut)
                                       .arg(length));
            }
            // Without the trailing pair: the older form, taken by its length.
            const QByteArray older = CutShort(m, length - 3);
            EXPECT_EQ(ReplyProblem(ReplyKind::PresetSection, Span(older), layout), QString());
            EXPECT_TRUE(IsOlderPresetSection(Span(older), layout));
        }
    }
    // The older form as the editor wrote it: a field that is no count where
    // the count is (here the ROM id 4), taken with the module's layout only.
    QByteArray older = Hex("F0 18 0F 00 55 10 21 00 00 01 00 04 00") + QByteArray(62, 0x11) + Hex("F7");
    EXPECT_EQ(ReplyProblem(ReplyKind::PresetSection, Span(older), kLayout), QString());
    EXPECT_NE(ReplyProblem(ReplyKind::PresetSection, Span(older)), QString());

    // In the documented form the count must be the module's: a whole message
    // of another model's count is refused where the layout is known.
    const QByteArray general52 = Section(0x11, 52);
    EXPECT_EQ(ReplyProblem(ReplyKind::PresetSection, Span(general52)), QString());
    EXPECT_EQ(ReplyProblem(ReplyKind::PresetSection, Span(general52), kLayout),
              QStringLiteral("a preset section dump of 118 bytes where its counts give 126"));
    QByteArray miscounted = Section(0x13, 16);
    miscounted[9] = 15;
    EXPECT_EQ(ReplyProblem(ReplyKind::PresetSection, Span(miscounted), kLayout),
              QStringLiteral("a preset section dump of 46 bytes counting 15 values where the module's sections have 16"));
}
