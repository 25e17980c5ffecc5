/*
 * Keeps the host and module traffic of a simulated session and turns it into text for tests.
 * messages() returns only the Message entries of one direction, while entries(d) keeps every kind.
 * dump() joins one DumpLine per entry with newlines, and each line carries the label that
 * Describe() gives. Describe() sorts a message by its status byte, then by universal SysEx, then
 * by the module's own framing and command byte, and reads the numbers it shows as signed 14-bit
 * pairs through V14.
 */
#include "sim/Transcript.h"

#include <QStringList>

namespace sim {

namespace {

// Reads two 7-bit bytes, low byte first, as a signed 14-bit value: bytes 04 03 give 4 | 3<<7 =
// 388, and 7F 7F give 16383, which wraps to -1.
int V14(const QByteArray& m, int at)
{
    // When fewer than two bytes remain from at, the value reads as 0 rather than past the end.
    if (at + 1 >= m.size())
        return 0;
    const int v = (uchar(m[at]) & 0x7F) | ((uchar(m[at + 1]) & 0x7F) << 7);
    return v > 8191 ? v - 16384 : v;
}

// Divides the tick count by 1000 and prints three decimals: a count of 12345 prints as "12.345".
QString Ms(SimTime t) { return QString::number(double(t.count()) / 1000.0, 'f', 3); }

} // namespace

std::vector<QByteArray> Transcript::messages(Direction d) const
{
    std::vector<QByteArray> out;
    // Disconnect, Reconnect and InputError entries are skipped here, so the result holds message
    // bytes only.
    for (const TranscriptEntry& e : entries_)
        if (e.direction == d && e.kind == EntryKind::Message)
            out.push_back(e.bytes);
    return out;
}

std::vector<TranscriptEntry> Transcript::entries(Direction d) const
{
    std::vector<TranscriptEntry> out;
    for (const TranscriptEntry& e : entries_)
        if (e.direction == d)
            out.push_back(e);
    return out;
}

QString DumpLine(const TranscriptEntry& e)
{
    QString line = QStringLiteral("%1 -> %2 ms %3 %4 [%5]")
                       .arg(Ms(e.sent), Ms(e.arrived),
                            e.direction == Direction::ToModule ? QStringLiteral("host>module") : QStringLiteral("module>host"),
                            QString::fromLatin1(e.bytes.toHex(' ')), e.label);
    // InputError adds no word here; its label and note are all that mark it.
    if (e.kind == EntryKind::Disconnect)
        line += QStringLiteral(" disconnect");
    else if (e.kind == EntryKind::Reconnect)
        line += QStringLiteral(" reconnect");
    if (!e.note.isEmpty())
        line += QStringLiteral(" (") + e.note + QLatin1Char(')');
    return line;
}

QString Transcript::dump() const
{
    QStringList lines;
    for (const TranscriptEntry& e : entries_)
        lines << DumpLine(e);
    return lines.join(QLatin1Char('\n'));
}

bool IsModuleMessage(const QByteArray& m)
{
    return m.size() >= 7 && uchar(m[0]) == 0xF0 && uchar(m[1]) == 0x18 && uchar(m[2]) == 0x0F && uchar(m[4]) == 0x55;
}

QString Describe(const QByteArray& m)
{
    if (m.isEmpty())
        return QStringLiteral("empty");
    const int status = uchar(m[0]);
    // Any channel status byte prints in two-digit hex, so 0x90 gives "short message 90".
    if (status < 0xF0)
        return QStringLiteral("short message %1").arg(status, 2, 16, QLatin1Char('0'));
    if (status != 0xF0)
        return QStringLiteral("system message %1").arg(status, 2, 16, QLatin1Char('0'));
    // The device id at m[2] is not read, so a universal message to any device is sorted the same
    // way.
    if (m.size() >= 5 && (uchar(m[1]) == 0x7E || uchar(m[1]) == 0x7F)) {
        if (uchar(m[1]) == 0x7E && uchar(m[3]) == 0x06 && uchar(m[4]) == 0x01)
            return QStringLiteral("identity request");
        if (uchar(m[1]) == 0x7E && uchar(m[3]) == 0x06 && uchar(m[4]) == 0x02)
            return QStringLiteral("identity reply");
        return QStringLiteral("universal %1 %2 %3")
            .arg(uchar(m[1]), 2, 16, QLatin1Char('0'))
            .arg(uchar(m[3]), 2, 16, QLatin1Char('0'))
            .arg(uchar(m[4]), 2, 16, QLatin1Char('0'));
    }
    // IsModuleMessage needs at least 7 bytes, so m[5] and m[6] exist below; V14 guards every
    // further read.
    if (!IsModuleMessage(m))
        return QStringLiteral("sysex");
    const int cmd = uchar(m[5]);
    switch (cmd) {
    // Edits read their id and value from offset 7 onward, while the other commands start at offset
    // 6.
    case 0x01: return QStringLiteral("parameter %1 = %2").arg(V14(m, 7)).arg(V14(m, 9));
    case 0x02: return QStringLiteral("parameter request %1").arg(V14(m, 7));
    case 0x03: return QStringLiteral("parameter range %1: %2..%3 default %4").arg(V14(m, 6)).arg(V14(m, 8)).arg(V14(m, 10)).arg(V14(m, 12));
    case 0x04: return QStringLiteral("parameter range request %1").arg(V14(m, 6));
    case 0x09: return QStringLiteral("hardware configuration");
    case 0x0A: return QStringLiteral("hardware configuration request");
    case 0x70: return QStringLiteral("module error cmd %1 sub %2").arg(V14(m, 6)).arg(V14(m, 8));
    default: return QStringLiteral("command %1").arg(cmd, 2, 16, QLatin1Char('0'));
    }
}

} // namespace sim
