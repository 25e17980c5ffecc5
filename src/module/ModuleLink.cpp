// The link's guards and the table of ROM-id partners.

#include "module/ModuleLink.h"

#include "module/ParamRecord.h"

namespace {

// Pairs a parameter whose value picks an object with the hidden parameter that carries the SIMM id
// of that object, plus the partner's name as UTF-16 text for GetRomIdParameter.
struct RomIdPartner {
    ParameterId id;
    ParameterId partner;
    const char16_t* partnerName;
};

// Searched front to back by GetRomIdParameter, which returns the first row whose id matches; an id
// absent here has no partner.
constexpr RomIdPartner kRomIdPartners[] = {
    {MASTER_BEATS_RIFF_NDX, MASTER_BEATS_RIFF_ROM_ID, u"MASTER_BEATS_RIFF_ROM_ID"},
    {MASTER_ARP_PATTERN, MASTER_ARP_PATTERN_ROM_ID, u"MASTER_ARP_PATTERN_ROM_ID"},
    {PRESET_RIFF, PRESET_RIFF_ROM_ID, u"PRESET_RIFF_ROM_ID"},
    {PRESET_ARP_PATTERN, PRESET_ARP_PATTERN_ROM_ID, u"PRESET_ARP_PATTERN_ROM_ID"},
    {LINK_1_PRESET, LINK_1_PRESET_ROM_ID, u"LINK_1_PRESET_ROM_ID"},
    {LINK_2_PRESET, LINK_2_PRESET_ROM_ID, u"LINK_2_PRESET_ROM_ID"},
    {LAYER_INSTRUMENT, LAYER_INST_ROM_ID, u"LAYER_INST_ROM_ID"},
};

} // namespace

const LinkServices& ModuleLink::GetLinkServices() const
{
    // Empty and never changed: every service is the process-wide one.
    static const LinkServices processWide;
    return processWide;
}

// A null owner makes the guard do nothing at construction and at destruction.
ModuleLink::SuppressWarningMessages::SuppressWarningMessages(ModuleLink* owner) : m_owner(owner)
{
    if (m_owner)
        m_owner->SetSuppressWarnings(true);
}

ModuleLink::SuppressWarningMessages::~SuppressWarningMessages()
{
    if (m_owner)
        m_owner->SetSuppressWarnings(false);
}

// m_previous remembers whether keeping was on already, so the destructor restores that state: an
// inner guard leaves keeping on for the outer one, and only the outermost turns it off, which
// drops the replies still held. With a null owner m_previous is false and nothing is switched.
ModuleLink::KeepEveryReply::KeepEveryReply(ModuleLink* owner)
    : m_owner(owner), m_previous(owner && owner->IsKeepingEveryReply())
{
    if (m_owner)
        m_owner->SetKeepEveryReply(true);
}

ModuleLink::KeepEveryReply::~KeepEveryReply()
{
    if (m_owner)
        m_owner->SetKeepEveryReply(m_previous);
}

int ModuleLink::GetRomIdParameter(const ParamRecord* record, QString* name)
{
    if (record) {
        for (const RomIdPartner& p : kRomIdPartners) {
            if (p.id == record->id) {
                // name may be null when only the number is wanted.
                if (name)
                    *name = QString::fromUtf16(p.partnerName);
                return p.partner;
            }
        }
    }
    if (name)
        *name = QStringLiteral("UNKNOWN_COMMAND");
    return -1;
}

const std::vector<ModuleLink::RealTimeControllerRow>& ModuleLink::GetRealTimeControllers()
{
    // Built once on the first call and shared by every later one; the last field is 1 only for M
    // to P.
    static const std::vector<RealTimeControllerRow> rows = {
        {MASTER_MIDI_A_CONTROL, u"A", u"Tone", 0},
        {MASTER_MIDI_B_CONTROL, u"B", u"Presence", 0},
        {MASTER_MIDI_C_CONTROL, u"C", u"Shape", 0},
        {MASTER_MIDI_D_CONTROL, u"D", u"Image", 0},
        {MASTER_MIDI_E_CONTROL, u"E", u"Attack", 0},
        {MASTER_MIDI_F_CONTROL, u"F", u"Decay/Rls", 0},
        {MASTER_MIDI_G_CONTROL, u"G", u"Movement", 0},
        {MASTER_MIDI_H_CONTROL, u"H", u"Rate", 0},
        {MASTER_MIDI_I_CONTROL, u"I", u"Dynamic 1", 0},
        {MASTER_MIDI_J_CONTROL, u"J", u"Dynamic 2", 0},
        {MASTER_MIDI_K_CONTROL, u"K", u"FX A", 0},
        {MASTER_MIDI_L_CONTROL, u"L", u"FX B", 0},
        {MASTER_MIDI_M_CONTROL, u"M", u"Mod 1", 1},
        {MASTER_MIDI_N_CONTROL, u"N", u"Mod 2", 1},
        {MASTER_MIDI_O_CONTROL, u"O", u"Arp Velocity", 1},
        {MASTER_MIDI_P_CONTROL, u"P", u"Arp Gate", 1},
        {MASTER_MIDI_FS1_CONTROL, u"FS1", u"Sustain Pedal", 0},
        {MASTER_MIDI_FS2_CONTROL, u"FS2", u"Portamento Pedal", 0},
        {MASTER_MIDI_FS3_CONTROL, u"FS3", u"Sostenuto Pedal", 0},
    };
    return rows;
}

ModuleLink::PresetSelect ModuleLink::SplitPresetNumber(int romId, int presetNumber)
{
    // For romId 0x105 and presetNumber 300: msb 0x05, lsb 300 / 128 = 2, program 300 % 128 = 44.
    return {romId & 0xFF, presetNumber / 128, presetNumber % 128};
}
