/*
 * Keeps MIDI port choices stable across device changes by storing each chosen port's name beside
 * its number and matching on it later. ResolvePort decides how a stored number and name map onto a
 * fresh listing, and ResolveConfigured applies that to a configuration setting, writing back a
 * number that moved. PortListings holds the latest listing of each direction under a mutex so an
 * open can turn a number back into a name.
 */
#include "midi/PortSelection.h"

#include "core/Logger.h"

#include <QRegularExpression>

#include <functional>

namespace {

// ALSA port names as RtMidi gives them end in the client:port address,
// "Midi Through:Midi Through Port-0 14:0", which changes with the devices.
QString WithoutAlsaAddress(const QString& name)
{
    // Removes only a trailing run of whitespace, digits, a colon and digits: "Synth 20:0" becomes
    // "Synth", while "Tabrine Output 2" is left whole since it has no colon.
    static const QRegularExpression address(QStringLiteral("\\s+\\d+:\\d+$"));
    QString n = name;
    n.remove(address);
    return n;
}

} // namespace

bool IsOwnPort(const QString& name)
{
    // The program's clients are named "Tabrine" (JACK numbers a second one
    // "Tabrine-01"), their ports by direction, numbered when several are open.
    static const QRegularExpression own(QStringLiteral("^Tabrine(-\\d+)?:Tabrine (Input|Output)( \\d+)?$"));
    // The address is stripped first, so "Tabrine:Tabrine Output 2 129:0" is tested as
    // "Tabrine:Tabrine Output 2" and matches with its port number.
    return own.match(WithoutAlsaAddress(name)).hasMatch();
}

std::vector<MidiPortInfo> WithoutOwnPorts(std::vector<MidiPortInfo> ports)
{
    // The vector is taken by value and filtered in place, so the caller's own vector is not
    // changed unless it was moved in.
    std::erase_if(ports, [](const MidiPortInfo& p) { return IsOwnPort(p.name); });
    return ports;
}

PortResolution ResolvePort(const std::vector<MidiPortInfo>& ports, int storedNumber, const QString& storedName)
{
    using How = PortResolution::How;
    if (storedNumber < 0 && storedName.isEmpty())
        return {-1, How::None};
    // The number is returned unchecked, even if no port has it now.
    if (storedName.isEmpty())
        return {storedNumber, How::ByNumber};
    // The exact pair is tried first so that, when two ports share a name, the stored number is
    // kept.
    for (const MidiPortInfo& p : ports)
        if (p.number == storedNumber && p.name == storedName)
            return {p.number, How::ByNumber};
    for (const MidiPortInfo& p : ports)
        if (p.name == storedName)
            return {p.number, How::ByName};
    // Example: ports {0 "Thru 14:0"} and {1 "Synth 24:0"} with stored 1, "Synth 20:0": no exact
    // match, then the loose name "Synth" matches port 1, and since the number is unchanged the
    // result is ByNumber.
    const QString loose = WithoutAlsaAddress(storedName);
    for (const MidiPortInfo& p : ports)
        if (WithoutAlsaAddress(p.name) == loose)
            return {p.number, p.number == storedNumber ? How::ByNumber : How::ByName};
    return {-1, How::NotFound};
}

bool NoJackServer(const QString& backendName, const MidiResult& result)
{
    return backendName == QLatin1String("JACK") && result.code == MidiError::NoDriver;
}

namespace {

const PortRoleInfo* RoleOfSetting(ConfigurationId id)
{
    // Linear scan of the role table; a setting that is not a port setting gives nullptr.
    for (const PortRoleInfo& r : kPortRoles)
        if (r.setting == id)
            return &r;
    return nullptr;
}

} // namespace

QString PortNameValue(ConfigurationId id)
{
    const PortRoleInfo* role = RoleOfSetting(id);
    return role ? QString::fromLatin1(role->nameValue) : QString();
}

bool IsInputPortSetting(ConfigurationId id)
{
    const PortRoleInfo* role = RoleOfSetting(id);
    return role && role->input;
}

QString StoredPortName(ConfigurationId id)
{
    return GetGlobalConfigurations().ReadString(PortNameValue(id), QString());
}

void StorePortChoice(ConfigurationId id, int number, const QString& name)
{
    const QString valueName = PortNameValue(id);
    // A setting without a name value is left untouched: neither number nor name is written.
    if (valueName.isEmpty())
        return;
    GlobalConfigurations& config = GetGlobalConfigurations();
    // -1 is stored as 4294967295 and read back as -1 by the int32 cast in ResolveConfigured.
    config.SetDword(id, static_cast<std::uint32_t>(number));
    config.WriteString(valueName, number < 0 ? QString() : name);
}

namespace {

// The number to open for a port setting, its stored name looked for among the
// ports listed (asked for only when a name is stored).
int ResolveConfigured(ConfigurationId id, const std::function<std::vector<MidiPortInfo>(bool input)>& listed)
{
    const QString valueName = PortNameValue(id);
    GlobalConfigurations& config = GetGlobalConfigurations();
    const int stored = static_cast<std::int32_t>(config.GetDword(id));
    if (valueName.isEmpty())
        return stored;
    const QString name = config.ReadString(valueName, QString());
    if (name.isEmpty())
        return stored; // chosen before names were kept, or nothing chosen
    const bool input = IsInputPortSetting(id);
    // The listing is fetched only here, and only for the setting's direction.
    const PortResolution r = ResolvePort(listed(input), stored, name);
    switch (r.how) {
    case PortResolution::How::ByName:
        TLOG(kLogNotice, u"MIDI %s port \"%s\" has moved from %d to %d", input ? u"input" : u"output", name, stored, r.number);
        config.SetDword(id, static_cast<std::uint32_t>(r.number));
        return r.number;
    // The stored number and name are left as they are, so the port can be found again once it
    // returns.
    case PortResolution::How::NotFound:
        TLOG(kLogError, u"MIDI %s port \"%s\" (%d) is not there", input ? u"input" : u"output", name, stored);
        return -1;
    default:
        return r.number;
    }
}

} // namespace

int ConfiguredPortNumber(ConfigurationId id, MidiBackend& backend)
{
    return ResolveConfigured(id, [&](bool input) { return input ? backend.InputPorts() : backend.OutputPorts(); });
}

int ConfiguredPortNumber(ConfigurationId id, const PortListing& listing)
{
    return ResolveConfigured(id, [&](bool input) { return input ? listing.inputs : listing.outputs; });
}

void PortListings::Remember(bool input, const std::vector<MidiPortInfo>& ports)
{
    std::lock_guard l(m_lock);
    // Marks the direction as listed, so Lookup tells a never-listed direction from an empty
    // listing.
    m_ports[input] = ports;
    m_listed[input] = true;
}

std::vector<MidiPortInfo> PortListings::Ports(bool input) const
{
    std::lock_guard l(m_lock);
    return m_ports[input];
}

bool PortListings::Lookup(bool input, int number, QString* name, MidiResult* result) const
{
    std::lock_guard l(m_lock);
    name->clear();
    if (!m_listed[input])
        return true;
    const std::vector<MidiPortInfo>& ports = m_ports[input];
    // Numbers are vector indexes, as ALSA listings number ports by position: with three inputs
    // listed, number 3 fails with "3 input ports".
    if (number < 0 || std::size_t(number) >= ports.size()) {
        if (result)
            *result = MidiResult::Fail(MidiError::BadDeviceId,
                                       QStringLiteral("%1 %2 ports").arg(ports.size()).arg(input ? u"input" : u"output"));
        return false;
    }
    *name = ports[std::size_t(number)].name;
    return true;
}
