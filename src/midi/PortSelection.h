#pragma once
// Choosing MIDI ports by number and by name.
//
// The settings InputPort, OutputPort, BPort and ControllerPort store port
// numbers. On Linux the numbers move when devices come and go, so each
// chosen port's name is kept beside its number, as a text value of the
// configuration key ("InputPortName", "OutputPortName", "BPortName",
// "ControllerPortName"), and a port is reopened by name when its number now
// names another port.

#include "core/Settings.h"
#include "midi/MidiBackend.h"

#include <QString>

#include <array>
#include <cstddef>
#include <mutex>
#include <vector>

/// The four ports the program opens, each in its role: the module's input
/// and output (the module's pair), the controller keyboard's input and the
/// module's B output (the alternate pair).
enum class PortRole { Input, Output, Controller, BPort };

struct PortRoleInfo {
    PortRole role;
    ConfigurationId setting; ///< where its number is stored
    const char* nameValue;   ///< the text value its name is stored in, beside the number
    bool input;              ///< the program reads from it
    bool modulePair;         ///< of the module's pair, else of the alternate pair
};

/// The roles, in the order their ports are looked for and named.
inline constexpr PortRoleInfo kPortRoles[] = {
    {PortRole::Input, InputPort, "InputPortName", true, true},
    {PortRole::Output, OutputPort, "OutputPortName", false, true},
    {PortRole::Controller, ControllerPort, "ControllerPortName", true, false},
    {PortRole::BPort, BPort, "BPortName", false, false},
};

constexpr std::size_t RoleIndex(PortRole role) { return static_cast<std::size_t>(role); }
constexpr const PortRoleInfo& RoleInfo(PortRole role) { return kPortRoles[RoleIndex(role)]; }
static_assert(RoleInfo(PortRole::Input).role == PortRole::Input && RoleInfo(PortRole::Output).role == PortRole::Output
              && RoleInfo(PortRole::Controller).role == PortRole::Controller
              && RoleInfo(PortRole::BPort).role == PortRole::BPort);

/// A port number for each role (-1: none), indexed by RoleIndex.
using PortNumbers = std::array<int, std::size(kPortRoles)>;

/// How a stored port choice was found among the ports offered now.
struct PortResolution {
    enum class How {
        None,      ///< nothing chosen (number -1)
        ByNumber,  ///< the number still names the stored port (or no name was stored)
        ByName,    ///< the stored port now has another number
        NotFound,  ///< the stored port is not there; number is -1
    };
    int number = -1;
    How how = How::None;
};

/// Finds the port to open for a stored number and name. With no stored name
/// the number is taken as it is. Otherwise the port of that number when its
/// name matches, else the first port with exactly that name, else the first
/// whose name matches without the ALSA address at its end (" 20:0"), which
/// changes as devices come and go.
PortResolution ResolvePort(const std::vector<MidiPortInfo>& ports, int storedNumber, const QString& storedName);

/// Whether a port is one this program itself opened on the MIDI system
/// ("Tabrine:Tabrine Input 128:0", "Tabrine-01:Tabrine Output 2"): never a
/// device to choose.
bool IsOwnPort(const QString& name);
/// The ports without the program's own.
std::vector<MidiPortInfo> WithoutOwnPorts(std::vector<MidiPortInfo> ports);

/// Whether a listing of the backend named backendName failed since no JACK
/// server runs.
bool NoJackServer(const QString& backendName, const MidiResult& result);

/// The text value holding the name of a port setting: "InputPortName" for
/// InputPort and so on; empty for other settings.
QString PortNameValue(ConfigurationId id);
/// Whether the setting names an input port (InputPort, ControllerPort).
bool IsInputPortSetting(ConfigurationId id);
/// The name a port setting is stored with (empty: the number alone names it).
QString StoredPortName(ConfigurationId id);

/// Stores a chosen port: its number in the setting and its name beside it
/// (number -1 clears the name).
void StorePortChoice(ConfigurationId id, int number, const QString& name);

/// The number to open now for a port setting, looked up on backend. When the
/// port is found under another number, the setting is updated (logged); when
/// it is gone, -1 (logged as a warning).
int ConfiguredPortNumber(ConfigurationId id, MidiBackend& backend);
/// The same, looked up in a listing the caller has.
int ConfiguredPortNumber(ConfigurationId id, const PortListing& listing);

/// The latest listing of each direction of a backend: the number a caller
/// gives names the port listed under it, found again by its name when the
/// port is opened. Any thread; nothing here waits for the MIDI system.
class PortListings {
public:
    /// Keeps a listing: input = the ports the program reads from.
    void Remember(bool input, const std::vector<MidiPortInfo>& ports);
    /// The ports the kept listing of that direction holds; none when it was
    /// never listed.
    std::vector<MidiPortInfo> Ports(bool input) const;
    /// The name listed under number: true with *name set; true with *name
    /// empty when that direction was never listed (the number is taken as it
    /// is then); false with *result when the number is not in the listing.
    bool Lookup(bool input, int number, QString* name, MidiResult* result) const;

private:
    mutable std::mutex m_lock;
    std::vector<MidiPortInfo> m_ports[2];
    bool m_listed[2] = {false, false};
};
