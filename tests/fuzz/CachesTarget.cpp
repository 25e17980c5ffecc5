// The two cache documents, each loaded from any bytes: the key-map cache
// (layers and riffs per ROM preset) and the configuration cache (object names
// per SIMM, parameter ranges). What the look-ups read, and what the setters
// store, reads back the same after a save and a new load. Bit 0 of the first
// byte picks the cache; the rest is the file.
#include "FuzzSession.h"

#include "core/XMLDocument.h"
#include "dump/ConfigurationCache.h"
#include "dump/KeymapCollection.h"
#include "module/ParameterCache.h"
#include "module/ParameterIds.h"
#include "module/SimmData.h"
#include "module/StackedProgress.h"

#include <QDir>
#include <QFile>

#include <climits>

namespace {

using LayerKeyData = KeymapCollection::LayerKeyData;

// Up to eight distinct numbers of an attribute over the elements an XPath selects.
std::vector<int> Numbers(const XMLDocument& doc, QStringView xpath, QStringView attribute)
{
    // Collects values in the order the nodes come, skipping repeats, and stops at eight so the
    // later loops stay small. A value that is not a number reads as 0, so IDs "3", "3", "x" give
    // {3, 0}. A null root or a failed selection gives an empty list.
    std::vector<int> out;
    const XMLElement root = doc.GetDocumentElement();
    std::vector<XMLNode> nodes;
    if (root.IsNull() || !root.SelectNodes(xpath, nodes))
        return out;
    for (const XMLNode& n : nodes) {
        const int v = XMLElement(n).GetAttribute(attribute).toInt();
        if (std::find(out.begin(), out.end(), v) == out.end())
            out.push_back(v);
        if (out.size() >= 8)
            break;
    }
    return out;
}

// Writes the cache as the look-ups read it, one line per SIMM and preset pair. Each of the four
// layers adds six numbers and ';', or '-' when the look-up fails. A found riff adds an 'r' entry.
// Two calls give equal text only if every look-up agreed.
QString LayerView(Proteus& p, XMLDocument& doc, const std::vector<int>& simms, const std::vector<int>& presets)
{
    QString view;
    for (int simm : simms)
        for (int preset : presets) {
            for (int layer = 0; layer < 4; ++layer) {
                LayerKeyData d;
                if (KeymapCollection(p).GetLayerCacheData(doc, simm, preset, layer, d))
                    view += QStringLiteral("%1 %2 %3 %4 %5 %6;").arg(d.simm).arg(d.instrument).arg(d.keyLow)
                                .arg(d.keyHigh).arg(d.noTranspose).arg(d.transpose);
                else
                    view += u'-';
            }
            int riffSimm = 0;
            int riffNumber = 0;
            QString riffName;
            if (KeymapCollection(p).GetRiffCacheData(doc, simm, preset, riffSimm, riffNumber, riffName))
                view += QStringLiteral("r%1 %2 %3;").arg(riffSimm).arg(riffNumber).arg(riffName);
            view += u'\n';
        }
    return view;
}

// Bytes that do not parse end the run quietly. Only a document that loads is checked.
void KeymapCache(fuzz::SimSession& s, const QString& path)
{
    Proteus& p = *s.proteus;
    XMLDocument doc;
    FUZZ_CHECK(doc.Create());
    if (!doc.Load(path))
        return;
    std::vector<int> simms = Numbers(doc, u"./SIMM", u"ID");
    std::vector<int> presets = Numbers(doc, u"./SIMM/PRESET", u"ID");
    // Appending 1 and 0 keeps both lists non-empty, so front() below is always valid. It is the
    // first ID found, or 1 and 0 when the file has none.
    simms.push_back(1);
    presets.push_back(0);
    // The result is dropped: this call runs the getters over the raw file before anything is
    // written.
    LayerView(p, doc, simms, presets);

    // Stored numbers, the extremes among them, read back as stored.
    const LayerKeyData stored{INT_MAX, INT_MIN, -1, 128, 1, -48};
    LayerKeyData back;
    // A setter may refuse a malformed document. The read-back is required only when the store
    // succeeded.
    if (KeymapCollection(p).SetLayerCacheData(doc, simms.front(), presets.front(), 2, stored)) {
        FUZZ_CHECK(KeymapCollection(p).GetLayerCacheData(doc, simms.front(), presets.front(), 2, back));
        FUZZ_CHECK(back.simm == stored.simm && back.instrument == stored.instrument && back.keyLow == stored.keyLow
                   && back.keyHigh == stored.keyHigh && back.noTranspose == stored.noTranspose
                   && back.transpose == stored.transpose);
    }
    // The ampersand in the name has to survive XML escaping. Only the SIMM and number are compared
    // afterwards.
    if (KeymapCollection(p).SetRiffCacheData(doc, simms.front(), presets.front(), 3, INT_MAX, QStringLiteral("BTS-a&b"))) {
        int riffSimm = 0;
        int riffNumber = 0;
        QString name;
        FUZZ_CHECK(KeymapCollection(p).GetRiffCacheData(doc, simms.front(), presets.front(), riffSimm, riffNumber, name));
        FUZZ_CHECK(riffSimm == 3 && riffNumber == INT_MAX);
    }
    // Taken after both stores, so the saved copy must keep the new data as well as the file's own.
    const QString view = LayerView(p, doc, simms, presets);
    const QString copy = path + QStringLiteral(".saved");
    FUZZ_CHECK(doc.Save(copy));
    XMLDocument again;
    FUZZ_CHECK(again.Create() && again.Load(copy));
    FUZZ_CHECK(LayerView(p, again, simms, presets) == view);
}

// The configuration cache's names of one SIMM and the ranges of a few
// parameters, as the connection reads them.
struct Config {
    // Names are held per object kind, from OBJECT_PRESET to OBJECT_RIFF. Ranges are held as
    // {minimum, maximum, default, read-only} in the record cache's iteration order.
    std::vector<QStringList> names; // per kind
    std::vector<std::array<int, 4>> ranges;
    bool operator==(const Config&) const = default;
};

const int kParameters[] = {MASTER_TRANSPOSE, MASTER_TUNE, MASTER_MIDI_ID, MULTIMODE_VOLUME};

Config ReadConfig(Proteus& p, const XMLElement& simm, const XMLElement& parameters, TPtr<_SimmData>& data)
{
    Config c;
    // A fresh _SimmData on each call makes the names depend only on this element. The caller
    // receives it through data and writes from it.
    data = new _SimmData(1, 8, 8, 8, 8, 8, 8, 0);
    for (int kind = OBJECT_PRESET; kind <= OBJECT_RIFF; ++kind) {
        if (!simm.IsNull())
            FUZZ_CHECK(ConfigurationCacheFile(p).ReadObjectNames(data, kind, simm, cachedoc::ObjectElementName(kind)));
        QStringList names;
        for (int i = 0; i < data->GetCount(ObjectKind(kind)); ++i)
            names << data->GetName(ObjectKind(kind), i);
        c.names.push_back(names);
    }
    if (!parameters.IsNull()) {
        ParameterCache records;
        // Records are seeded only for IDs the module knows exactly, so both reads cover the same
        // set.
        for (int id : kParameters)
            if (ParamRecord* r = p.FindParameter(id); r && r->id == id)
                records.InsertOrOverwrite(*r);
        StackedProgress progress(&p, false, 0, 0, u"");
        p.ReadParameterElements(progress, {}, records, parameters, true);
        for (const auto& [id, r] : records)
            c.ranges.push_back({r.minimum, r.maximum, r.defaultValue, r.readOnly ? 1 : 0});
    }
    return c;
}

void ConfigurationCache(fuzz::SimSession& s, const QString& path)
{
    Proteus& p = *s.proteus;
    XMLDocument doc;
    FUZZ_CHECK(doc.Create());
    // A file with no root element has nothing to read and is skipped.
    if (!doc.Load(path) || doc.GetDocumentElement().IsNull())
        return;
    const XMLElement root = doc.GetDocumentElement();
    TPtr<_SimmData> data;
    const Config first = ReadConfig(p, root.SelectSingleNode(u"./SIMMS/SIMM"), root.SelectSingleNode(u"./PARAMETERS"), data);

    // Written back as the cache is built, saved and loaded: the same names and ranges.
    XMLDocument built;
    FUZZ_CHECK(built.Create() && built.LoadXML(cachedoc::kDocumentText));
    XMLElement builtRoot = built.GetDocumentElement();
    // The SIMM goes straight under the root, which is why the second read selects ./SIMM rather
    // than ./SIMMS/SIMM.
    XMLElement simm = built.CreateElement(cachedoc::kSimm);
    FUZZ_CHECK(builtRoot.AppendChild(simm));
    for (int kind = OBJECT_PRESET; kind <= OBJECT_RIFF; ++kind)
        FUZZ_CHECK(ConfigurationCacheFile(p).WriteObjectNames(data, kind, simm, cachedoc::ObjectElementName(kind)));
    XMLElement parameters = built.CreateElement(cachedoc::kParameters);
    FUZZ_CHECK(builtRoot.AppendChild(parameters));
    ParameterCache records;
    for (int id : kParameters)
        if (ParamRecord* r = p.FindParameter(id); r && r->id == id)
            records.InsertOrOverwrite(*r);
    // The ranges just read, as they stand.
    {
        std::size_t i = 0;
        // The values are copied by position, which relies on the records iterating in the same
        // order as in ReadConfig. Records past first.ranges keep the module's own values.
        for (auto& [id, r] : records) {
            if (i < first.ranges.size()) {
                r.minimum = first.ranges[i][0];
                r.maximum = first.ranges[i][1];
                r.defaultValue = first.ranges[i][2];
                r.readOnly = first.ranges[i][3] != 0;
            }
            ++i;
        }
    }
    FUZZ_CHECK(p.WriteParameterElements(records, parameters, true));
    const QString copy = path + QStringLiteral(".saved");
    FUZZ_CHECK(built.Save(copy));
    XMLDocument again;
    FUZZ_CHECK(again.Create() && again.Load(copy));
    const XMLElement againRoot = again.GetDocumentElement();
    TPtr<_SimmData> data2;
    Config second = ReadConfig(p, againRoot.SelectSingleNode(u"./SIMM"), againRoot.SelectSingleNode(u"./PARAMETERS"), data2);
    // With no PARAMETERS element in the input, the first read has no ranges. The module's values
    // written here are then not compared.
    if (first.ranges.empty())
        second.ranges.clear();
    FUZZ_CHECK(second == first);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // At least the selector byte is needed. An input of just that byte writes an empty file, which
    // then fails to load.
    if (size < 1)
        return 0;
    fuzz::Init();
    const QString path = QDir(fuzz::ScratchFolder()).filePath(QStringLiteral("cache.xml"));
    {
        QFile f(path);
        // Byte 0 is left out of the file. Input 01 3C… writes "<…" and takes the configuration
        // path, while 00 or 02 takes the key-map path.
        FUZZ_CHECK(f.open(QIODevice::WriteOnly) && f.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1)) == qint64(size - 1));
    }
    fuzz::SimSession s;
    if (data[0] & 1)
        ConfigurationCache(s, path);
    else
        KeymapCache(s, path);
    return 0;
}
