// The instrument definition export: the text of the .ins file and
// Proteus::WriteInstrumentDefinitionFile.

#include "dump/InstrumentDefinition.h"

#include "dump/DumpFiles.h"

#include "core/Codepage.h"
#include "core/Format.h"
#include "core/GlobalResources.h"
#include "core/Logger.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "dump/InstrumentDefinition.h"
#include "module/ProteusData.h"
#include "platform/SafeFile.h"

namespace {

constexpr unsigned kCannotOpenString = 272; // "Failed to open instrument definition file"
/// Every piece of the file is formatted into a buffer of this many characters, one kept for the end.
constexpr qsizetype kPieceCapacity = 4096;

// These controller names are fixed. InstrumentControllerNames enters them first, so a real-time
// controller row on the same number never replaces them.
const struct {
    int number;
    const char16_t* text;
} kFixedControllers[] = {
    {1, u"Modulation"},           {5, u"Portamento Time"},       {7, u"Volume"},
    {10, u"Pan"},                 {11, u"Expression"},           {120, u"All Sounds Off"},
    {121, u"Reset All Controllers"}, {123, u"All Notes Off"},   {124, u"Omni Mode Off"},
    {125, u"Omni Mode On"},       {126, u"Poly Mode Off"},       {127, u"Poly Mode On"},
};

// Accumulates the .ins text with CRLF line ends. Each line is cut to kPieceCapacity - 1 characters
// before its line end, so a 5000-character line keeps its first 4095.
class InsText {
public:
    void Line(const QString& text = QString()) { m_text += text.left(kPieceCapacity - 1) + QStringLiteral("\r\n"); }
    // Writes a comment line of "; " plus 70 dashes, which opens each section of the file.
    void Rule() { Line(QStringLiteral("; ") + QString(70, u'-')); }
    const QString& Text() const { return m_text; }

private:
    QString m_text;
};

// Joins the bank-select MSB and LSB from SplitPresetNumber into one bank number. For example, msb
// 2 and lsb 5 give 2 * 128 + 5 = 261.
int BankNumber(int simmId, int preset)
{
    const ModuleLink::PresetSelect s = ModuleLink::SplitPresetNumber(simmId, preset);
    return s.msb * 128 + s.lsb;
}

// Writes note=name lines. The first entry writes only its highKey and the last entry only its
// lowKey. Each middle entry writes one line per key from lowKey to highKey, so an entry covering
// 36..38 writes 36, 37 and 38. A one-entry map writes just its highKey line.
void KeyLines(InsText& out, const KeyMapData& map)
{
    int index = 0;
    const int count = int(map.size());
    for (const Key& key : map) {
        if (index == 0)
            out.Line(Format(u"%d=%s", key.highKey, key.text));
        else if (index == count - 1)
            out.Line(Format(u"%d=%s", key.lowKey, key.text));
        else
            for (int k = key.lowKey; k <= key.highKey; ++k)
                out.Line(Format(u"%d=%s", k, key.text));
        ++index;
    }
}

} // namespace

// Collects the preset names of every slot with a nonzero SIMM id whose data is loaded, reading
// slot.presets names from each. The set drops duplicates, and the patch section uses it to skip
// user presets that share a ROM name.
std::set<QString> RomPresetNames(const ProteusData& data)
{
    std::set<QString> names;
    for (const SimmSlot& slot : data.hardwareConfig.GetSimms()) {
        const _SimmData* simm = slot.simmId == 0 ? nullptr : data.FindSimmData(slot.simmId);
        if (!simm)
            continue; // the user bank, or a SIMM whose names were never read
        for (int i = 0; i < slot.presets; ++i)
            names.insert(simm->GetName(OBJECT_PRESET, i));
    }
    return names;
}

// Maps controller numbers to names: the fixed names first, then each row whose number is still
// free, as "letter: name". The mapped name for the letter is used when present and non-empty,
// otherwise the row's label. For example, row A on 21 with mapped name Filter gives 21=A: Filter.
std::map<int, QString> InstrumentControllerNames(const std::vector<RealTimeControllerName>& rows,
                                                 const std::map<QString, QString>& mappedNames)
{
    std::map<int, QString> names;
    for (const auto& c : kFixedControllers)
        names[c.number] = QString::fromUtf16(c.text);
    for (const RealTimeControllerName& row : rows) {
        if (names.count(row.number))
            continue; // a fixed name, or an earlier row on the same number, stays
        const auto mapped = mappedNames.find(row.letter);
        names[row.number] = row.letter + QStringLiteral(": ")
            + (mapped != mappedNames.end() && !mapped->second.isEmpty() ? mapped->second : row.label);
    }
    return names;
}

// The section name joins the device name, the SIMM name and the preset name, or the preset number
// when the SIMM data is missing. Each of : = [ ] & * becomes a space, because [, ] and = delimit
// the lines this file writes.
QString KeyMapSectionName(const ProteusData& data, const QString& deviceName, int simmId, int preset)
{
    const _SimmData* simm = data.FindSimmData(simmId);
    const QString presetName = simm ? simm->GetName(OBJECT_PRESET, preset) : QString::number(preset);
    QString name = Format(u"%s %s %s", deviceName, data.GetSimmName(simmId), presetName);
    for (QChar& c : name)
        if (c == u':' || c == u'=' || c == u'[' || c == u']' || c == u'&' || c == u'*')
            c = u' ';
    return name;
}

// Writes four sections in order: patch names, controller names, note names (only with
// insertKeyMaps) and instrument definitions. The Patch[...] lines are gathered while the first
// section is written and emitted in the last.
QString BuildInstrumentDefinition(const ProteusData& data, const InstrumentDefinitionInput& in)
{
    InsText out;
    const std::set<QString> romNames = in.uniqueOnly ? RomPresetNames(data) : std::set<QString>();
    QStringList patchLines;

    out.Rule();
    out.Line();
    out.Line(QStringLiteral(".Patch Names"));
    out.Line();
    for (const auto& [simmId, simm] : data.simmMap) {
        if (!simm)
            continue;
        QString simmName = data.GetSimmName(simmId);
        if (simmName.isEmpty())
            simmName = QStringLiteral("Unknown");
        const int count = simm->GetCount(OBJECT_PRESET);
        // Presets are taken in banks of 128 while 128 * k is below the count, so 300 presets give
        // banks 0, 1 and 2.
        for (int k = 0; 128 * k < count; ++k) {
            const QString bankName = Format(u"%s %d", simmName, k);
            bool headed = false;
            for (int p = 0; p < 128; ++p) {
                const QString name = simm->GetName(OBJECT_PRESET, 128 * k + p).trimmed();
                // Names starting with ':' are left out unless includeNoCategory is set.
                if (!in.includeNoCategory && name.startsWith(u':'))
                    continue;
                // With uniqueOnly set, a user-bank (SIMM 0) preset is dropped when its name
                // matches a ROM preset name.
                if (in.uniqueOnly && simmId == 0 && romNames.count(name))
                    continue;
                // A bank's header and its Patch line are written only once a name passes the
                // filters, so a bank whose names are all filtered out gets neither.
                if (!headed) {
                    headed = true;
                    out.Line(Format(u"[%s %s]", in.deviceName, bankName));
                    patchLines << Format(u"Patch[%d]=%s %s", BankNumber(simmId, 128 * k), in.deviceName, bankName);
                }
                QString escaped = name;
                escaped.replace(u'&', QStringLiteral("&&"));
                out.Line(Format(u"%d=%s", p, escaped));
            }
            // A blank line follows every bank, including a bank that wrote no header.
            out.Line();
        }
    }

    out.Rule();
    out.Line();
    out.Line(QStringLiteral(".Controller Names"));
    out.Line(Format(u"[%s]", in.deviceName));
    // in.controllers is a std::map, so the lines come out in ascending controller number.
    for (const auto& [number, text] : in.controllers)
        out.Line(QString::number(number) + u'=' + text);
    out.Line();

    if (in.insertKeyMaps) {
        out.Rule();
        out.Line();
        out.Line(QStringLiteral(".Note Names"));
        out.Line();
        for (const InstrumentKeyMap& map : in.keyMaps) {
            out.Line(Format(u"[%s]", KeyMapSectionName(data, in.deviceName, map.simmId, map.preset)));
            KeyLines(out, map.keyMap);
            out.Line();
        }
        // The beats section is written whenever key maps are inserted, even when beatKeyMap is
        // empty.
        out.Line(Format(u"[%s Beats Triggers]", in.deviceName));
        KeyLines(out, in.beatKeyMap);
        out.Line();
        out.Line();
    }

    out.Rule();
    out.Line();
    out.Line(QStringLiteral(".Instrument Definitions"));
    out.Line();
    out.Line(Format(u"[%s]", in.deviceName));
    out.Line(Format(u"Control=%s", in.deviceName));
    for (const QString& line : patchLines)
        out.Line(line);
    if (in.insertKeyMaps) {
        for (const InstrumentKeyMap& map : in.keyMaps) {
            // Each key map is addressed as Key[bank,program] and names the same section that the
            // note-names part wrote for that map.
            const ModuleLink::PresetSelect s = ModuleLink::SplitPresetNumber(map.simmId, map.preset);
            out.Line(Format(u"Key[%d,%d]=%s", s.msb * 128 + s.lsb, s.program,
                            KeyMapSectionName(data, in.deviceName, map.simmId, map.preset)));
        }
        if (in.arpsAndBeats)
            out.Line(Format(u"Key[1536,*]=%s Beats Triggers", in.deviceName));
    }
    out.Line();
    out.Line();
    return out.Text();
}

// Gathers the key maps (when asked for), the real-time controller names and the mapped names. It
// then builds the text, converts it to ANSI, writes the file whole and finally writes the file
// properties.
bool InstrumentDefinitionExport::WriteInstrumentDefinitionFile(const QString& path, const QString& deviceName, bool uniqueOnly,
                                            bool includeNoCategory, bool insertKeyMaps, bool beatsTriggers)
{
    TLOG(kLogFlow, u"%s()", u"InstrumentDefinitionExport::WriteInstrumentDefinitionFile");
    InstrumentDefinitionInput in;
    in.deviceName = deviceName;
    in.uniqueOnly = uniqueOnly;
    in.includeNoCategory = includeNoCategory;
    in.insertKeyMaps = insertKeyMaps;
    in.arpsAndBeats = m_link.HasCapability(CAP_ARPS_AND_BEATS);

    if (insertKeyMaps
        && !CollectInstrumentKeyMaps(beatsTriggers, uniqueOnly, RomPresetNames(m_data), in.keyMaps, in.beatKeyMap))
        return false; // reported by the collection; no file is touched

    std::vector<RealTimeControllerName> rows;
    // Rows that need 16 controllers are skipped on modules without CAP_16_CONTROLLERS. Each row's
    // number is the current value of its parameter.
    for (const ModuleLink::RealTimeControllerRow& row : m_link.GetRealTimeControllers()) {
        if (row.needs16Controllers && !m_link.HasCapability(CAP_16_CONTROLLERS))
            continue;
        rows.push_back({m_link.FindParameter(row.id)->value, QString::fromUtf16(row.letter), QString::fromUtf16(row.label)});
    }
    std::map<QString, QString> mapped;
    // The mapped names come from the global resources under the current configuration key. Without
    // global resources the map stays empty and every row falls back to its label.
    if (GlobalResources* resources = TheGlobalResources())
        resources->GetControllerNames(GetGlobalConfigurations().KeyName(), mapped);
    in.controllers = InstrumentControllerNames(rows, mapped);

    // Built whole, then written whole: a failed write leaves any older file as it was.
    const QByteArray bytes = UnicodeToAnsi(BuildInstrumentDefinition(m_data, in));
    const platform::FileWriteResult written = platform::WriteFileWhole(path, bytes);
    // A file that cannot be opened gets its own message. Any other write failure goes through
    // ReportDumpFailure, which returns false.
    if (!written.opened) {
        TLOG(kLogError, u"Failed to open instrument definition file %s: %s", path, written.reason);
        ShowMessageWith(Presenter(), nullptr, msgbox::Ok, true, kCannotOpenString);
        return false;
    }
    if (!written)
        return DumpFiles(m_link).ReportDumpFailure(QStringLiteral("write instrument definition file"), written.reason);
    // The result is that of writing the file properties, so a fully written file can still return
    // false.
    return DumpFiles(m_link).WriteOleProps(path, OleProps());
}
