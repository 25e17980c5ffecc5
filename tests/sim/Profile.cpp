/*
 * Builds simulator profiles from the JSON resource. ReadDataFile yields the "profiles" object,
 * Resolve follows a profile's "base" chain, and Merge folds that chain from the root down so the
 * leaf wins. Parse turns the merged object into a Profile, checking required keys through Reader,
 * which remembers only the first error. Parse stops before the numeric tables if anything failed,
 * then derives named limits from the parsed counts for scopes, parameter ranges, defaults and
 * start values to use. load starts from a named profile, fromJson from a literal whose base
 * defaults to "common".
 */
#include "sim/Profile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

namespace sim {

namespace {

// Read anew by every load, fromJson and names call.
const char* const kDataFile = ":/sim/profiles.json";

// Always returns false so callers can return it directly; error may be null.
bool Fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

std::optional<QJsonObject> ReadDataFile(QString* error)
{
    QFile file(QString::fromLatin1(kDataFile));
    if (!file.open(QIODevice::ReadOnly)) {
        Fail(error, QStringLiteral("cannot open %1").arg(QString::fromLatin1(kDataFile)));
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (doc.isNull() || !doc.isObject()) {
        Fail(error, QStringLiteral("profiles.json: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset));
        return std::nullopt;
    }
    // A data file without a "profiles" member gives an empty object, so every lookup then reports
    // an unknown profile.
    return doc.object().value(QStringLiteral("profiles")).toObject();
}

// Objects merge key by key; everything else is replaced, except the parameter rows,
// which add up so that a derived profile only lists what it changes.
QJsonObject Merge(const QJsonObject& base, const QJsonObject& over)
{
    // Example: base {"timing": {"baud": 1, "bitsPerByte": 2}, "parameters": [A]} under {"timing":
    // {"baud": 3}, "parameters": [B]} gives baud 3, bitsPerByte 2 and parameters [A, B].
    QJsonObject out = base;
    for (auto it = over.begin(); it != over.end(); ++it) {
        const QString key = it.key();
        // Resolve has already followed the link, so it stays out of the merged result.
        if (key == QLatin1String("base"))
            continue;
        // Rows are appended only when both sides are arrays; otherwise the later value replaces
        // the earlier one. Parse stores parameters by id, so an appended row overrides an earlier
        // row for the same id.
        if (key == QLatin1String("parameters") && out.value(key).isArray() && it->isArray()) {
            QJsonArray rows = out.value(key).toArray();
            for (const QJsonValue& row : it->toArray())
                rows.append(row);
            out.insert(key, rows);
        } else if (it->isObject() && out.value(key).isObject()) {
            out.insert(key, Merge(out.value(key).toObject(), it->toObject()));
        } else {
            out.insert(key, *it);
        }
    }
    return out;
}

std::optional<QJsonObject> Resolve(const QJsonObject& profiles, QJsonObject leaf, QString* error)
{
    // chain runs from the leaf to the root. seen holds each base name met, so a cycle stops at its
    // first repeated name: loading A, based on B, which is based on A, fails at "B".
    std::vector<QJsonObject> chain{leaf};
    QStringList seen;
    while (true) {
        const QString base = chain.back().value(QStringLiteral("base")).toString();
        if (base.isEmpty())
            break;
        if (seen.contains(base)) {
            Fail(error, QStringLiteral("profile base cycle at \"%1\"").arg(base));
            return std::nullopt;
        }
        seen << base;
        if (!profiles.contains(base)) {
            Fail(error, QStringLiteral("unknown base profile \"%1\"").arg(base));
            return std::nullopt;
        }
        chain.push_back(profiles.value(base).toObject());
    }
    QJsonObject merged;
    // Merged from the root toward the leaf, so each profile overrides what it is based on.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        merged = Merge(merged, *it);
    return merged;
}

// Integers may be written as numbers or as "0x.." texts; named limits are resolved by the caller.
std::optional<int> ToInt(const QJsonValue& v, const std::map<QString, int>& names = {})
{
    if (v.isDouble())
        return v.toInt();
    if (v.isString()) {
        const QString s = v.toString();
        // Names are looked up before parsing: with 16 channels, "lastChannel" gives 15, "0x7F"
        // gives 127 and "12" gives 12. Other texts, booleans and null give nullopt.
        if (auto it = names.find(s); it != names.end())
            return it->second;
        bool ok = false;
        const int n = s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? s.mid(2).toInt(&ok, 16) : s.toInt(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

// "a", "a-b" or "a-b/step".
bool ParseIds(const QString& text, std::vector<int>* ids)
{
    // Example: "10-20/5" gives 10, 15 and 20, and "7" gives 7; "5-3" or a step of 0 is refused.
    // Ids are appended to what the vector already holds.
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d+)\\s*(?:-\\s*(\\d+)\\s*(?:/\\s*(\\d+))?)?\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    const int first = m.captured(1).toInt();
    const int last = m.captured(2).isEmpty() ? first : m.captured(2).toInt();
    const int step = m.captured(3).isEmpty() ? 1 : m.captured(3).toInt();
    if (last < first || step < 1)
        return false;
    for (int id = first; id <= last; id += step)
        ids->push_back(id);
    return true;
}

QByteArray ToLatin1Field(const QString& s) { return s.toLatin1(); }

// Reads the keys every profile must have (they all come from "common" unless a
// profile overrides them), so that no invented value hides in this code as a default.
class Reader {
public:
    explicit Reader(const QString& profile) : profile_(profile) {}

    QJsonValue need(const QJsonObject& o, const char* key, const char* where)
    {
        // A missing key is recorded but its undefined value is still returned, so parsing goes on
        // with empty or zero values.
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            fail(QStringLiteral("missing %1%2").arg(QLatin1String(where), QLatin1String(key)));
        return v;
    }
    // Returns 0 after recording the error for a missing or non-numeric value, e.g. "missing
    // identity.member".
    int integer(const QJsonObject& o, const char* key, const char* where = "",
                const std::map<QString, int>& names = {})
    {
        const QJsonValue v = need(o, key, where);
        if (v.isUndefined())
            return 0;
        const std::optional<int> n = ToInt(v, names);
        if (!n)
            fail(QStringLiteral("%1%2 is not a number").arg(QLatin1String(where), QLatin1String(key)));
        return n.value_or(0);
    }
    QString text(const QJsonObject& o, const char* key, const char* where = "")
    {
        const QJsonValue v = need(o, key, where);
        if (!v.isUndefined() && !v.isString())
            fail(QStringLiteral("%1%2 is not a text").arg(QLatin1String(where), QLatin1String(key)));
        return v.toString();
    }
    QJsonObject object(const QJsonObject& o, const char* key)
    {
        const QJsonValue v = need(o, key, "");
        if (!v.isUndefined() && !v.isObject())
            fail(QStringLiteral("%1 is not an object").arg(QLatin1String(key)));
        return v.toObject();
    }
    // Only the first failure is kept, prefixed with the profile's name, so the reported error is
    // the earliest problem in parse order.
    void fail(const QString& what)
    {
        if (error_.isEmpty())
            error_ = QStringLiteral("%1: %2").arg(profile_, what);
    }
    bool ok() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }

private:
    QString profile_;
    QString error_;
};

std::optional<Refusal> ToRefusal(const QString& s)
{
    if (s == QLatin1String("error"))
        return Refusal::ErrorReply;
    if (s == QLatin1String("silence"))
        return Refusal::Silence;
    return std::nullopt;
}

bool Parse(const QString& name, const QJsonObject& o, Profile* p, QString* error)
{
    Reader r(name);
    p->name = name;
    // raw keeps the whole merged object alongside the parsed fields.
    p->raw = o;

    const QJsonObject id = r.object(o, "identity");
    p->identity.manufacturer = r.integer(id, "manufacturer", "identity.");
    p->identity.family = r.integer(id, "family", "identity.");
    p->identity.member = r.integer(id, "member", "identity.");
    p->identity.revision = ToLatin1Field(r.text(id, "revision", "identity."));
    if (r.ok() && p->identity.revision.size() != 4)
        r.fail(QStringLiteral("the revision must have 4 characters"));

    p->deviceId = r.integer(o, "deviceId");
    if (r.ok() && (p->deviceId < 0 || p->deviceId > 127))
        r.fail(QStringLiteral("device id %1 outside 0-127").arg(p->deviceId));
    p->channels = r.integer(o, "channels");
    if (r.ok() && p->channels != 16 && p->channels != 32)
        r.fail(QStringLiteral("channels must be 16 or 32"));

    const QJsonObject caps = r.object(o, "capabilities");
    for (auto it = caps.begin(); it != caps.end(); ++it)
        p->capabilities[it.key()] = it->toBool();

    p->userPresets = r.integer(o, "userPresets");
    p->userArps = r.integer(o, "userArps");
    p->userSetups = r.integer(o, "userSetups");
    p->userTunings = r.integer(o, "userTunings");
    p->userBankTag = r.text(o, "userBankTag");

    const QJsonObject hw = r.object(o, "hardwareConfig");
    // Only the low seven bits are kept, e.g. 0xFF becomes 0x7F.
    p->hardwareConfigUnusedByte = r.integer(hw, "unusedByte", "hardwareConfig.") & 0x7F;
    p->simmRecordLength = r.integer(hw, "recordLength", "hardwareConfig.");
    if (r.ok() && (p->simmRecordLength < 6 || p->simmRecordLength > 127))
        r.fail(QStringLiteral("SIMM record length must be 6-127"));

    for (const QJsonValue& v : r.need(o, "simms", "").toArray()) {
        const QJsonObject s = v.toObject();
        SimmDef simm;
        simm.id = r.integer(s, "id", "simms[].");
        simm.name = r.text(s, "name", "simms[].");
        simm.tag = r.text(s, "tag", "simms[].");
        // Presets and instruments are required for every SIMM; the counts below default to 0 when
        // absent.
        simm.presets = r.integer(s, "presets", "simms[].");
        simm.instruments = r.integer(s, "instruments", "simms[].");
        // A ROM without arps, demos, setups or riffs may leave them out.
        simm.arps = s.value(QStringLiteral("arps")).toInt(0);
        simm.demos = s.value(QStringLiteral("demos")).toInt(0);
        simm.setups = s.value(QStringLiteral("setups")).toInt(0);
        simm.riffs = s.value(QStringLiteral("riffs")).toInt(0);
        // Per-SIMM name patterns are optional and are copied as texts under their object kind.
        const QJsonObject names = s.value(QStringLiteral("objectNames")).toObject();
        for (auto it = names.begin(); it != names.end(); ++it)
            simm.objectNamePatterns[it.key()] = it.value().toString();
        p->simms.push_back(simm);
    }

    // All six kinds must be present in objectNames, each as a text.
    const QJsonObject names = r.object(o, "objectNames");
    for (const char* kind : {"preset", "instrument", "arp", "setup", "demo", "riff"})
        p->objectNamePatterns[QLatin1String(kind)] = r.text(names, kind, "objectNames.");

    const QJsonObject lcd = r.object(o, "lcd");
    p->lcd.columns = r.integer(lcd, "columns", "lcd.");
    // Each table entry is cut to seven bits; a non-numeric entry becomes 0.
    for (const QJsonValue& c : r.need(lcd, "characterTable", "lcd.").toArray())
        p->lcd.characterTable.append(char(c.toInt() & 0x7F));
    const QJsonArray rows = r.need(lcd, "rows", "lcd.").toArray();
    if (r.ok() && rows.size() != 2)
        r.fail(QStringLiteral("lcd.rows must hold two rows"));
    // Each row is padded with spaces or cut to exactly the column count, e.g. "Hello" with 16
    // columns gains eleven spaces.
    for (int i = 0; i < 2 && i < rows.size(); ++i)
        p->lcd.rows[i] = ToLatin1Field(rows.at(i).toString()).leftJustified(p->lcd.columns, ' ', true);

    const QJsonObject timing = r.object(o, "timing");
    p->timing.baud = r.integer(timing, "baud", "timing.");
    p->timing.bitsPerByte = r.integer(timing, "bitsPerByte", "timing.");
    if (r.ok() && (p->timing.baud <= 0 || p->timing.bitsPerByte <= 0))
        r.fail(QStringLiteral("bad serial line timing"));
    const QJsonObject processing = r.object(timing, "processingMicros");
    p->timing.defaultProcessing = SimTime(r.integer(processing, "default", "timing.processingMicros."));
    // Every entry, "default" included, must be a non-negative integer; other keys are routes, with
    // "identity" standing for kRouteIdentityRequest and the rest read as numbers, e.g. "0x10" as
    // route 16.
    for (auto it = processing.begin(); it != processing.end(); ++it) {
        const std::optional<int> us = ToInt(*it);
        if (!us || *us < 0) {
            r.fail(QStringLiteral("bad processing time for \"%1\"").arg(it.key()));
            continue;
        }
        if (it.key() == QLatin1String("default"))
            continue;
        const std::optional<int> route
            = it.key() == QLatin1String("identity") ? kRouteIdentityRequest : ToInt(QJsonValue(it.key()));
        if (!route)
            r.fail(QStringLiteral("bad route \"%1\" in processingMicros").arg(it.key()));
        else
            p->timing.processingByRoute[*route] = SimTime(*us);
    }

    const QJsonObject subs = r.object(o, "errorSubCodes");
    p->errorSubCodes.unknownCommand = r.integer(subs, "unknownCommand", "errorSubCodes.");
    p->errorSubCodes.unknownParameter = r.integer(subs, "unknownParameter", "errorSubCodes.");
    p->errorSubCodes.malformed = r.integer(subs, "malformed", "errorSubCodes.");
    p->errorSubCodes.readOnly = r.integer(subs, "readOnly", "errorSubCodes.");
    p->errorSubCodes.outOfRange = r.integer(subs, "outOfRange", "errorSubCodes.");

    const QJsonObject pol = r.object(o, "policies");
    for (auto [key, out] : {std::pair{"unknownCommand", &p->policies.unknownCommand},
                            std::pair{"unknownParameter", &p->policies.unknownParameter},
                            std::pair{"malformed", &p->policies.malformed}}) {
        // Each of the three keys takes "error" or "silence"; a missing key has already been
        // reported, so no second message is added.
        const std::optional<Refusal> refusal = ToRefusal(r.text(pol, key, "policies."));
        if (refusal)
            *out = *refusal;
        else if (r.ok())
            r.fail(QStringLiteral("policy %1 must be \"error\" or \"silence\"").arg(QLatin1String(key)));
    }
    const QString range = r.text(pol, "outOfRangeEdit", "policies.");
    if (range == QLatin1String("clamp"))
        p->policies.outOfRangeEdit = OutOfRange::Clamp;
    else if (range == QLatin1String("ignore"))
        p->policies.outOfRangeEdit = OutOfRange::Ignore;
    else if (range == QLatin1String("error"))
        p->policies.outOfRangeEdit = OutOfRange::ErrorReply;
    else if (r.ok())
        r.fail(QStringLiteral("policy outOfRangeEdit must be \"clamp\", \"ignore\" or \"error\""));
    const QString ro = r.text(pol, "readOnlyEdit", "policies.");
    if (ro == QLatin1String("ignore"))
        p->policies.readOnlyEdit = ReadOnlyEdit::Ignore;
    else if (ro == QLatin1String("error"))
        p->policies.readOnlyEdit = ReadOnlyEdit::ErrorReply;
    else if (r.ok())
        r.fail(QStringLiteral("policy readOnlyEdit must be \"ignore\" or \"error\""));

    // Returns here when anything failed, so the limits below are never derived from placeholder
    // zeros.
    if (!r.ok())
        return Fail(error, r.error());

    // Scope counts, ranges, defaults and start values may use these names instead of numbers: 16
    // channels give "channels" 16 and "lastChannel" 15, and 128 user presets give "lastUserPreset"
    // 127.
    const std::map<QString, int> limits{
        {QStringLiteral("channels"), p->channels},
        {QStringLiteral("lastChannel"), p->channels - 1},
        {QStringLiteral("lastUserPreset"), p->userPresets - 1},
        // The SIMM id of the first ROM: the ROM a preset's instruments and
        // riffs come from on a module fresh from the factory.
        {QStringLiteral("firstRom"), p->simms.empty() ? 0 : p->simms.front().id},
    };

    // Each scope is a list of selectors. A selector must be a plain number, while count may be a
    // limit name and must be at least 1; "all" is read only when present.
    const QJsonObject scopes = r.object(o, "scopes");
    for (auto it = scopes.begin(); it != scopes.end(); ++it) {
        std::vector<ScopeSelector> selectors;
        for (const QJsonValue& v : it->toArray()) {
            const QJsonObject s = v.toObject();
            ScopeSelector sel;
            const std::optional<int> selector = ToInt(s.value(QStringLiteral("selector")));
            const std::optional<int> count = ToInt(s.value(QStringLiteral("count")), limits);
            if (!selector || !count || *count < 1)
                return Fail(error, QStringLiteral("%1: bad selector in scope \"%2\"").arg(name, it.key()));
            sel.selector = *selector;
            sel.count = *count;
            if (s.contains(QStringLiteral("all")))
                sel.all = ToInt(s.value(QStringLiteral("all")));
            selectors.push_back(sel);
        }
        p->scopes[it.key()] = selectors;
    }
    // Rows without a scope fall into "global", so that scope must exist.
    if (!p->scopes.count(QStringLiteral("global")))
        return Fail(error, QStringLiteral("%1: missing scope \"global\"").arg(name));

    for (const QJsonValue& v : r.need(o, "parameters", "").toArray()) {
        const QJsonObject row = v.toObject();
        const QString ids = row.value(QStringLiteral("ids")).toString();
        std::vector<int> list;
        if (!ParseIds(ids, &list))
            return Fail(error, QStringLiteral("%1: bad parameter ids \"%2\"").arg(name, ids));
        const QString needs = row.value(QStringLiteral("requires")).toString();
        // A row needing a capability the profile lacks or turns off is skipped before its range is
        // checked.
        if (!needs.isEmpty() && !p->has(needs))
            continue;
        const std::optional<int> min = ToInt(row.value(QStringLiteral("min")), limits);
        const std::optional<int> max = ToInt(row.value(QStringLiteral("max")), limits);
        if (!min || !max || *min > *max)
            return Fail(error, QStringLiteral("%1: bad range for parameters \"%2\"").arg(name, ids));
        const QString scope = row.value(QStringLiteral("scope")).toString(QStringLiteral("global"));
        if (!p->scopes.count(scope))
            return Fail(error, QStringLiteral("%1: unknown scope \"%2\"").arg(name, scope));
        const QByteArray text = ToLatin1Field(row.value(QStringLiteral("text")).toString());
        const bool hasText = row.contains(QStringLiteral("text"));
        // The default may be a limit name and falls back to the minimum when it is absent or not a
        // number.
        const int def = ToInt(row.value(QStringLiteral("default")), limits).value_or(*min);
        for (std::size_t i = 0; i < list.size(); ++i) {
            ParameterDef param;
            param.id = list[i];
            param.minimum = *min;
            param.maximum = *max;
            // A text row spreads its characters over the ids, one Latin-1 code each, with spaces
            // past its end: ids "100-103" with text "AB" get 65, 66, 32 and 32.
            param.defaultValue = hasText ? (int(i) < text.size() ? int(uchar(text[int(i)])) : ' ') : def;
            // Start values equal the defaults until the "values" table below overrides them.
            param.startValue = param.defaultValue;
            param.readOnly = row.value(QStringLiteral("readOnly")).toBool(false);
            param.scope = scope;
            p->parameters[param.id] = param;
        }
    }

    const QJsonObject values = o.value(QStringLiteral("values")).toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        // Keys must read as numbers, e.g. "928"; values may use limit names.
        const std::optional<int> pid = ToInt(QJsonValue(it.key()));
        const std::optional<int> value = ToInt(*it, limits);
        if (!pid || !value)
            return Fail(error, QStringLiteral("%1: bad start value \"%2\"").arg(name, it.key()));
        // A start value for a parameter the module lacks (a capability is off) is simply unused.
        if (auto param = p->parameters.find(*pid); param != p->parameters.end())
            param->second.startValue = *value;
    }
    return true;
}

} // namespace

SimTime Timing::processing(int route) const
{
    const auto it = processingByRoute.find(route);
    // Routes without their own entry use the default time.
    return it == processingByRoute.end() ? defaultProcessing : it->second;
}

bool Profile::has(const QString& capability) const
{
    const auto it = capabilities.find(capability);
    // A capability that is not listed counts as absent.
    return it != capabilities.end() && it->second;
}

const ParameterDef* Profile::parameter(int id) const
{
    const auto it = parameters.find(id);
    // The pointer refers into parameters and stays valid while this Profile lives and that map is
    // unchanged.
    return it == parameters.end() ? nullptr : &it->second;
}

std::optional<Profile> Profile::load(const QString& name, QString* error)
{
    const std::optional<QJsonObject> profiles = ReadDataFile(error);
    if (!profiles)
        return std::nullopt;
    // The name must be a top-level key of the profiles object, the same place Resolve looks up
    // bases.
    if (!profiles->contains(name)) {
        Fail(error, QStringLiteral("unknown profile \"%1\"").arg(name));
        return std::nullopt;
    }
    const std::optional<QJsonObject> merged = Resolve(*profiles, profiles->value(name).toObject(), error);
    if (!merged)
        return std::nullopt;
    Profile p;
    if (!Parse(name, *merged, &p, error))
        return std::nullopt;
    return p;
}

std::optional<Profile> Profile::fromJson(QByteArrayView json, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toByteArray(), &parseError);
    if (doc.isNull() || !doc.isObject()) {
        Fail(error, QStringLiteral("profile literal: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset));
        return std::nullopt;
    }
    QJsonObject leaf = doc.object();
    // A literal without a base builds on "common". Its label, e.g. "literal on full", becomes the
    // profile's name and the prefix of its errors.
    if (!leaf.contains(QStringLiteral("base")))
        leaf.insert(QStringLiteral("base"), QStringLiteral("common"));
    const QString label = QStringLiteral("literal on %1").arg(leaf.value(QStringLiteral("base")).toString());
    const std::optional<QJsonObject> profiles = ReadDataFile(error);
    if (!profiles)
        return std::nullopt;
    const std::optional<QJsonObject> merged = Resolve(*profiles, leaf, error);
    if (!merged)
        return std::nullopt;
    Profile p;
    if (!Parse(label, *merged, &p, error))
        return std::nullopt;
    return p;
}

QStringList Profile::names()
{
    const std::optional<QJsonObject> profiles = ReadDataFile(nullptr);
    // QJsonObject lists its keys in sorted order; an unreadable data file gives an empty list and
    // no error.
    return profiles ? profiles->keys() : QStringList();
}

} // namespace sim
