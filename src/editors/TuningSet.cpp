/*
 * Converts a TuningSet to and from the bulk tuning dump's bytes, and turns the tuning editor's key
 * edits into single-note tuning changes and then back into the table. EncodeTuningDump fills
 * tuningdump's header, name, entries and end byte, keeping every byte within 7 bits. IsTuningDump
 * and DecodeTuningDump read such a message back and accept any device id, program and checksum.
 * BuildKeyChanges makes the changes sent for one edited key, and StoreKeyChanges writes those same
 * changes into the table.
 */
#include "editors/TuningSet.h"

#include "core/Codepage.h"

#include <algorithm>

namespace {

int Clamp7(int v)
{
    return std::clamp(v, 0, 127);
}

} // namespace

void TuningSet::SetEqualTemperament()
{
    for (int k = 0; k < kKeys; ++k)
        entries[std::size_t(k)] = {k, 0};
}

void TuningSet::Reset()
{
    name = QStringLiteral("User Tuning");
    SetEqualTemperament();
}

QByteArray EncodeTuningDump(const TuningSet& set, int deviceId, int program)
{
    using namespace tuningdump;
    QByteArray d(qsizetype(kSize), '\0');
    const std::vector<std::uint8_t> header = Header(Clamp7(deviceId), Clamp7(program));
    for (std::size_t i = 0; i < header.size(); ++i)
        d[qsizetype(i)] = char(header[i]);
    // Characters above 7F are replaced so that no name byte can end the message early.
    WideToAnsiPadded(set.name, d.data() + kNameOffset, std::size_t(TuningSet::kNameLength));
    for (std::size_t i = kNameOffset; i < kEntriesOffset; ++i)
        if (std::uint8_t(d[qsizetype(i)]) > 0x7F)
            d[qsizetype(i)] = '?'; // a byte above 7F inside the message would break it
    for (int k = 0; k < TuningSet::kKeys; ++k) {
        const Tuning& t = set.entries[std::size_t(k)];
        // The fine offset is split into two 7-bit halves: 8192 gives 64 and 0, and 16383 gives 127
        // and 127.
        const int fine = std::clamp(t.fine, 0, 16383);
        const std::size_t at = kEntriesOffset + 3 * std::size_t(k);
        d[qsizetype(at)] = char(Clamp7(t.semitone));
        d[qsizetype(at + 1)] = char(fine / 128);
        d[qsizetype(at + 2)] = char(fine % 128);
    }
    // No checksum is computed, and IsTuningDump does not read this byte.
    d[kChecksumOffset] = char(kUncheckedChecksum);
    d[qsizetype(kSize - 1)] = char(SYSEX_END);
    return d;
}

bool IsTuningDump(std::span<const std::uint8_t> b)
{
    using namespace tuningdump;
    if (b.size() != kSize || !IsStart(b) || b[kSize - 1] != SYSEX_END)
        return false;
    // Only the F0 and F7 ends may have the top bit set.
    return std::all_of(b.begin() + 1, b.end() - 1, [](std::uint8_t v) { return v <= 0x7F; });
}

bool DecodeTuningDump(std::span<const std::uint8_t> b, TuningSet* set)
{
    using namespace tuningdump;
    // The check comes before any write, so a refused dump leaves set untouched.
    if (!set || !IsTuningDump(b))
        return false;
    set->name = kName.From(b.data());
    for (int k = 0; k < TuningSet::kKeys; ++k)
        set->entries[std::size_t(k)] = {Semitone(std::size_t(k)).From(b), Fine(std::size_t(k)).From(b)};
    return true;
}

std::vector<SingleNoteTuningChange> BuildKeyChanges(int k, int base, int coarse, int fine, bool replicate, int octave)
{
    std::vector<SingleNoteTuningChange> changes;
    if (replicate) {
        // Steps by octave, for example k=3 and base=5 give keys 3, 15, … 123 sounding notes 5, 17,
        // … 125.
        for (int j = 0; j + k < TuningSet::kKeys; j += 12)
            changes.push_back({j + k, Clamp7(j + base), coarse, fine});
    } else {
        // The key is capped at 127 (octave 10 with k=9 gives 129, which becomes 127), and base is
        // sent unclamped here.
        changes.push_back({std::min(octave * 12 + k, 127), base, coarse, fine});
    }
    return changes;
}

void StoreKeyChanges(const std::vector<SingleNoteTuningChange>& changes, TuningSet* set)
{
    for (const SingleNoteTuningChange& c : changes) {
        // Keys outside the table are skipped, not clamped.
        if (c.key < 0 || c.key >= TuningSet::kKeys)
            continue;
        // Rebuilds the fine offset from its halves: 64*128+0 = 8192.
        set->entries[std::size_t(c.key)] = {Clamp7(c.semitone), Clamp7(c.fineHigh) * 128 + Clamp7(c.fineLow)};
    }
}
