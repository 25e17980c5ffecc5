// Proteus: the capability probe. The modules of the family differ in what
// they can do; rather than keep a table of models, the module is asked once,
// one request of each kind, and what it answers is kept as flags in the
// setting Capabilities (module/Capabilities.h).
#include "core/Logger.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "dump/ByteBlock.h"
#include "dump/SetupDumpLayout.h"
#include "module/ModuleModels.h"
#include "module/ModuleSysEx.h"
#include "module/ReplyKinds.h"
#include "module/ParamRecord.h"
#include "connection/Proteus.h"
#include "module/StackedProgress.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace {

constexpr unsigned kCheckingDeviceString = 309;
constexpr int kProbeSteps = 7;
// Every capability but CAP_TESTED, so that no request of the probe is refused
// for a capability not known yet.
constexpr std::uint32_t kProbing = 0xFFFFFFFE;
// The user tuning whose dump tells that tuning dumps work.
constexpr int kProbeTuning = 12;


// The value beside Capabilities that names the module they were found on.
constexpr char16_t kCapabilitiesModule[] = u"CapabilitiesModule";
// The value beside Capabilities that keeps the module's preset layout (the
// counts of its section dumps and its number of layers), so that a connect
// that does not probe knows the length of its section dumps.
constexpr char16_t kCapabilitiesPresetLayout[] = u"CapabilitiesPresetLayout";

QString LayoutText(const PresetLayout& layout)
{
    QStringList counts;
    for (int n : layout)
        counts << QString::number(n);
    return counts.join(u' ');
}

// The stored layout; empty unless it is ten counts of 0 or more.
PresetLayout LayoutFromText(const QString& text)
{
    PresetLayout layout;
    for (const QString& count : text.split(u' ', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = count.toInt(&ok);
        if (!ok || n < 0 || n > SysExValue14::kMaximum)
            return {};
        layout.push_back(n);
    }
    return layout.size() == std::size_t(kPresetLayoutCounts) ? layout : PresetLayout{};
}

// The sum of the SIMM ids, as the ROMHash setting sums them.
std::uint32_t RomSum(std::span<const SimmSlot> simms)
{
    std::uint32_t sum = 0; // wraps as a 32-bit integer would
    for (const SimmSlot& slot : simms)
        sum += std::uint32_t(slot.simmId);
    return sum;
}

// The module as its identity reply and its ROM set tell it: maker, family,
// model, revision and the ROMs' sum.
QString ModuleIdentity(const HardwareConfig& config, std::span<const SimmSlot> simms)
{
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(config.manufacturer)
        .arg(config.family)
        .arg(config.familyMember)
        .arg(config.GetRevision().trimmed())
        .arg(RomSum(simms));
}

} // namespace

bool Proteus::CheckCapabilities(std::span<const SimmSlot> simms)
{
    TLOG(kLogFlow, u"%s()", u"Proteus::CheckCapabilities");
    // An older module leaves the probe's requests unanswered: that is no sign of a module gone.
    SilenceWatch::Quiet quiet(m_silence);
    GlobalConfigurations& settings = GetGlobalConfigurations();
    const std::uint32_t stored = settings.GetDword(Capabilities);
    const QString module = ModuleIdentity(hardwareConfig, simms);
    if (stored & CAP_TESTED) {
        const QString storedModule = settings.ReadString(QString::fromUtf16(kCapabilitiesModule), QString());
        // Flags stored before the module was named with them belong to the
        // module of the configuration cache, unless that cache names other ROMs.
        const std::uint32_t cacheRoms = settings.GetDword(ROMHash);
        const bool unnamedButFits
            = storedModule.isEmpty() && (cacheRoms == 0 || simms.empty() || cacheRoms == RomSum(simms));
        if (storedModule == module || unnamedButFits) {
            if (storedModule.isEmpty())
                settings.WriteString(QString::fromUtf16(kCapabilitiesModule), module);
            GetDumpState().presetLayout =
                LayoutFromText(settings.ReadString(QString::fromUtf16(kCapabilitiesPresetLayout), QString()));
            SetCapabilities(stored);
            // Flags stored without the layout (by an older probe, or one whose
            // section dumps did not come): it is found now, once. Stored flags
            // otherwise let a connect ask the module nothing here; this one
            // asks for the edit buffer's preset (and, where the module dumps
            // sections, its two joined sections), because the counts of the
            // module's sections come from the module alone: without them a
            // section read is measured by its own counts, and a section sent
            // is not checked against the module's.
            if (GetDumpState().presetLayout.empty() && (stored & CAP_PRESET_DUMPS)) {
                const PresetLayout layout = FindPresetLayout((stored & CAP_SYSEX_DUMPS) != 0);
                if (!layout.empty()) {
                    TLOG(kLogNotice, u"The module's preset layout was not stored with its capabilities: found %s",
                         LayoutText(layout));
                    KeepPresetLayout(layout);
                }
            }
            return true;
        }
        TLOG(kLogOperation, u"The capabilities stored were found on another module (%s, now %s): asking this one",
             storedModule.isEmpty() ? QStringLiteral("ROMs %1").arg(cacheRoms) : storedModule, module);
    }

    const int model = hardwareConfig.familyMember;
    const bool sixteenChannelModel = ModelOf(model).sixteenChannels;
    std::uint32_t result = CAP_TESTED;
    {
        StackedProgress progress(this, true, 0, kProbeSteps, u"%s", LoadResourceString(kCheckingDeviceString));
        SetCapabilities(kProbing);
        // Time-outs and refusals are expected here: logged, never shown.
        SuppressWarningMessages quiet(this);
        ByteBlockList blocks;

        // The setup dump tells the channel count; without one the model does.
        if (settings.GetBool(TestUI)) {
            result |= CAP_SETUP_DUMPS | CAP_32_CHANNELS;
        } else if (DownloadSetup(blocks) && blocks.size() == 1) {
            result |= CAP_SETUP_DUMPS;
            // The download checked the dump's layout, so its counts are there to read.
            const SetupDumpLayout layout = SetupDumpLayout::Parse(blocks.front()->Bytes());
            if (layout.IsValid() && layout.channels == 32)
                result |= CAP_32_CHANNELS;
            blocks.clear();
        } else {
            if (!sixteenChannelModel)
                result |= CAP_32_CHANNELS;
            blocks.clear();
        }
        progress.Step();

        const auto answered = [this](ParameterId id, const char16_t* name) {
            ParamRecord record(QString::fromUtf16(name), id, 0);
            return LowLevelParameterRequest(&record);
        };
        if (answered(MASTER_ARP_STATUS, u"MASTER_ARP_STATUS"))
            result |= CAP_ARPS_AND_BEATS;
        progress.Step();
        if (answered(MASTER_MIDI_M_CONTROL, u"MASTER_MIDI_M_CONTROL"))
            result |= CAP_16_CONTROLLERS;
        progress.Step();

        if (DownloadTuning(kProbeTuning, blocks) && blocks.size() == 1)
            result |= CAP_TUNING_DUMPS;
        blocks.clear();
        progress.Step();

        if (DownloadBankMap(blocks) && blocks.size() == 1)
            result |= CAP_BANK_MAP_DUMPS;
        blocks.clear();
        progress.Step();

        // Section dumps are tried only on a module that dumps whole presets.
        GetDumpState().presetLayout.clear();
        if (DownloadPreset(PRESET_DUMP_CLOSED_DATA, 0, -1, 0, false, blocks)) {
            result |= CAP_PRESET_DUMPS;
            const PresetLayout header =
                !blocks.empty() && blocks.front() ? PresetLayoutOf(blocks.front()->Bytes()) : PresetLayout{};
            blocks.clear();
            progress.Step();
            if (_DownloadPreset(LAYER_SECTION_FILTER, 0, -1, 0, false, blocks) && blocks.size() == 1)
                result |= CAP_SYSEX_DUMPS;
            blocks.clear();
            // Beyond one request of each kind, a module that dumps sections
            // is asked two more (the edit buffer's joined sections 0x10 and
            // 0x20): the header counts come from whatever preset the edit
            // buffer holds, maybe one loaded from another model's file, and
            // only the module's own sections tell the layout its section
            // dumps use. They are asked under the probe's quiet and change
            // no flag.
            GetDumpState().presetLayout = CheckedPresetLayout(header, (result & CAP_SYSEX_DUMPS) != 0);
            progress.Step();
        } else {
            blocks.clear();
            progress.Step();
            progress.Step();
        }

        if (ModelOf(model).lcdInterrogation)
            result |= CAP_LCD_INTERROGATION;

        settings.SetDword(Capabilities, result);
        settings.WriteString(QString::fromUtf16(kCapabilitiesModule), module);
        settings.WriteString(QString::fromUtf16(kCapabilitiesPresetLayout), LayoutText(GetDumpState().presetLayout));
        progress.Succeeded();
    }
    SetCapabilities(result);
    TLOG(kLogOperation, u"Module capabilities 0x%x", result);
    return true;
}

PresetLayout Proteus::PresetLayoutFromSections(const PresetLayout& known)
{
    if (known.size() != std::size_t(kPresetLayoutCounts))
        return {};
    // Each section is taken by its own counts while they are asked.
    DumpState& state = GetDumpState();
    const PresetLayout held = std::exchange(state.presetLayout, PresetLayout{});
    std::optional<SuppressWarningMessages> quiet;
    if (!SuppressingWarnings())
        quiet.emplace(this);
    // The joined sections of the edit buffer: 0x10 counts the preset's four
    // sections (the layout's first four counts), 0x20 a layer's five (its
    // last five); the fifth count, the number of layers, is known's.
    PresetLayout layout = known;
    bool found = true;
    for (const auto& [sub, first] : {std::pair{PRESET_SECTION_PARAMETERS, 0}, std::pair{LAYER_SECTION_PARAMETERS, 5}}) {
        ByteBlockList blocks;
        if (!_DownloadPreset(sub, 0, -1, 0, false, blocks) || blocks.size() != 1 || !blocks.front()) {
            found = false;
            break;
        }
        const std::vector<int> counts = SectionCountsOf(blocks.front()->Bytes());
        std::copy(counts.begin(), counts.end(), layout.begin() + first);
    }
    state.presetLayout = held;
    return found ? layout : PresetLayout{};
}

PresetLayout Proteus::CheckedPresetLayout(const PresetLayout& header, bool sectionDumps)
{
    // The edit buffer may hold a preset loaded from another model's file,
    // whose header that model wrote: where the module dumps sections, their
    // counts are the module's own.
    const PresetLayout sections = sectionDumps ? PresetLayoutFromSections(header) : PresetLayout{};
    if (sections.empty())
        return header;
    if (sections != header)
        TLOG(kLogNotice, u"The edit buffer's header counts %s where the module's section dumps count %s: taking "
                         u"the sections' counts",
             LayoutText(header), LayoutText(sections));
    return sections;
}

PresetLayout Proteus::FindPresetLayout(bool sectionDumps)
{
    // Asked on the way: no box for a dump the module does not give.
    std::optional<SuppressWarningMessages> quiet;
    if (!SuppressingWarnings())
        quiet.emplace(this);
    ByteBlockList blocks;
    if (!DownloadPreset(PRESET_DUMP_CLOSED_DATA, 0, -1, 0, false, blocks) || blocks.empty() || !blocks.front())
        return {};
    return CheckedPresetLayout(PresetLayoutOf(blocks.front()->Bytes()), sectionDumps);
}

void Proteus::KeepPresetLayout(const PresetLayout& layout)
{
    GetDumpState().presetLayout = layout;
    GetGlobalConfigurations().WriteString(QString::fromUtf16(kCapabilitiesPresetLayout), LayoutText(layout));
}

bool Proteus::LearnPresetLayoutAgain()
{
    const PresetLayout held = GetDumpState().presetLayout;
    const PresetLayout layout = PresetLayoutFromSections(held);
    if (layout.empty()) {
        TLOG(kLogNotice, u"The module's preset layout could not be learned again: it stays %s", LayoutText(held));
        return false;
    }
    TLOG(kLogNotice, u"The module's preset layout learned again: %s (it was %s)", LayoutText(layout), LayoutText(held));
    KeepPresetLayout(layout);
    return true;
}
