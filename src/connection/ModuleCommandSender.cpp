// Single commands of the module: front-panel buttons inside a session, the
// display's text, finding a preset by name, copies inside the module,
// randomising the edit buffer and MIDI Tuning Standard single-note changes.
#include "connection/ModuleCommandSender.h"

#include "core/Logger.h"
#include "core/MessageBox.h"
#include "core/ObjectKind.h"
#include "core/Settings.h"
#include "midi/PortServices.h"
#include "module/Capabilities.h"
#include "module/ModuleLink.h"
#include "module/ParamRecord.h"
#include "module/ParameterIds.h"
#include "module/ProteusData.h"
#include "module/ReplyBytes.h"
#include "module/StackedProgress.h"
#include "module/WireFields.h"
#include "module/ValueFormats.h"
#include "platform/Clock.h"

#include <algorithm>
#include <array>

namespace {

// String-table entries this file shows.
constexpr unsigned kStringArpParameters = 252;        // "Arp Parameters", the arp read's progress
// Only CopySetup shows these, each as an OK message box, when it cannot find the connected module
// again after a setup changed its device id.
constexpr unsigned kStringRestoreScanFailed = 158;    // the device id could not be corrected: no scan
constexpr unsigned kStringRestoreDuplicateIds = 159;  // ... several devices share the device id
constexpr unsigned kStringRestoreSeveralMatch = 160;  // ... several devices look like this module
constexpr unsigned kStringRestoreNoneMatch = 161;     // ... no device looks like this module

// Front panel: F0 18 0F dd 55 40 sub ... F7.
constexpr int kOpenSession = 0x10;
constexpr int kCloseSession = 0x11;
// A button message is this sub byte, then the button as a 14-bit value, then one of the two state
// bytes below; ClickButton sends a down message and then an up message.
constexpr int kButton = 0x20;
constexpr int kButtonDown = 1;
constexpr int kButtonUp = 0;
constexpr int kHomeButton = 1;     // brings the display towards the channel screen
constexpr int kAuditionButton = 4; // plays the audition note
// CheckMode makes up to this many screen reads. After each read that does not show the channel
// screen it clicks Home, so a module that never reaches that screen gets four reads and four Home
// clicks.
constexpr int kModeLooks = 4;

// Screen dump: the request F0 18 0F dd 55 1B 01 F7, its reply laid out in
// screenreply (module/WireFields.h).
constexpr std::uint8_t kScreenDumpSub = 0x01;
constexpr unsigned kScreenCapacity = 66;

// The display's bank field on the channel screen.
constexpr int kBankFieldCount = 6;
// Paired with kBankFieldCount, whose count includes the terminator: ScreenDump then returns at
// most five characters from column 19 of row 0. That is exactly the length of kUserBankField, so
// the two can be compared with ==.
constexpr unsigned kBankFieldColumn = 19;
constexpr char16_t kUserBankField[] = u"User ";

// MIDI Tuning Standard real-time single-note change: F0 7F dd 08 02 tuning count
// (key semitone fine-high fine-low)... F7.
constexpr double kCentsPerFineStep = 0.0061;

// "bank:number" of a preset as the module shows it.
QString PresetNumberText(int number) { return Format(u"%d:%03d", number / 128, number % 128); }

// The channel screen: "C" and two digits (then a letter on a 32-channel
// module), or a bank screen.
bool IsChannelScreen(const QString& text, bool channels32)
{
    // A bank screen is accepted before any length check, so text such as "Bank" passes on either
    // module size.
    if (text.startsWith(u"Bank"))
        return true;
    // On a 16-channel module "C01" is enough. On a 32-channel module the fourth character must
    // also be a letter, e.g. "C01A" passes while "C01" and "C012" fail.
    if (text.size() < 3 || text[0] != u'C' || !text[1].isDigit() || !text[2].isDigit())
        return false;
    return !channels32 || (text.size() >= 4 && text[3].isLetter());
}

} // namespace

// ---- Front panel ----------------------------------------------------------------------------

ModuleCommandSender::FrontPanelSession::FrontPanelSession(ModuleChannel& channel, const QString& openFailure,
                                                          const QString& closeFailure)
    : m_channel(channel), m_closeFailure(closeFailure)
{
    // When the channel is not ready, nothing is sent and m_open stays false. IsOpen then reports
    // the failure and the destructor sends no close.
    if (!m_channel.ReadyToSend(QStringLiteral("Proteus::FrontPanelSession")))
        return;
    ModuleSysExMessage open(m_channel.GetDeviceId(), CMD_FRONT_PANEL);
    open.AddByte(kOpenSession);
    if (!m_channel.SendSysEx(open)) {
        TLOG(kLogError, u"%s", openFailure);
        return;
    }
    // Set only after the open message went out, so a close is only ever sent for a session that
    // was really opened.
    m_open = true;
}

ModuleCommandSender::FrontPanelSession::~FrontPanelSession()
{
    // The result is dropped here: a failed close on the way out is only logged, inside Close.
    Close();
}

bool ModuleCommandSender::FrontPanelSession::Close()
{
    if (!m_open)
        return true;
    // Cleared before sending, so a failed close is not tried again by the destructor; each session
    // sends at most one close.
    m_open = false;
    ModuleSysExMessage close(m_channel.GetDeviceId(), CMD_FRONT_PANEL);
    close.AddByte(kCloseSession);
    if (!m_channel.SendSysEx(close)) {
        TLOG(kLogError, u"%s", m_closeFailure);
        return false;
    }
    return true;
}

bool ModuleCommandSender::SendFrontPanelButton(int button, int state, const QString& sendFailure,
                                               const QString& echoFailure)
{
    ModuleSysExMessage message(m_channel.GetDeviceId(), CMD_FRONT_PANEL);
    message.AddByte(kButton).AddValue14(button).AddByte(state);
    // The module echoes the whole message; a module error answers it as well.
    const ReplyResult result = m_channel.Exchange(message, {CMD_FRONT_PANEL, message.Bytes(), 0});
    if (result.NotSent()) {
        TLOG(kLogError, u"%s", sendFailure);
        return false;
    }
    // Sent but not matched by an echo within the exchange gets its own log line, apart from a send
    // failure.
    if (!result.Answered()) {
        TLOG(kLogError, u"%s", echoFailure);
        return false;
    }
    return true;
}

bool ModuleCommandSender::ClickButton(int button)
{
    TLOG(kLogFlow, u"%s(%d)", u"Proteus::ClickButton", button);
    TLOG(kLogOperation, u"Clicking Button %d", button);
    if (!m_channel.ReadyToSend(QStringLiteral("Proteus::ClickButton")))
        return false;
    // The && means the up message goes out only after the down message was echoed; a failed down
    // sends no up.
    return SendFrontPanelButton(button, kButtonDown, Format(u"Failed to send Button Down %d", button),
                                Format(u"No response to Button Down %d", button))
        && SendFrontPanelButton(button, kButtonUp, Format(u"Failed to send Button Up %d", button),
                                Format(u"No response to Button Up %d", button));
}

bool ModuleCommandSender::PlayAudition()
{
    TLOG(kLogFlow, u"%s()", u"Proteus::PlayAudition");
    FrontPanelSession session(m_channel, QStringLiteral("Failed to send Open Session"),
                              QStringLiteral("Failed to send Close Session"));
    // The session's constructor already logged the failed open, or found the channel not ready.
    if (!session.IsOpen())
        return false;
    // A failed click still closes the session (on the way out).
    if (!ClickButton(kAuditionButton))
        return false;
    // Closing explicitly lets a failed close turn the result to false; the destructor then finds
    // nothing open and sends nothing.
    return session.Close();
}

bool ModuleCommandSender::CheckMode()
{
    TLOG(kLogFlow, u"%s()", u"Proteus::CheckMode");
    // A module that cannot report its display cannot be checked, so this counts as success without
    // sending anything.
    if (!m_channel.HasCapability(CAP_LCD_INTERROGATION))
        return true;
    FrontPanelSession session(m_channel, QStringLiteral("Failed to send Open Session (Mode Check)"),
                              QStringLiteral("Failed to send Close Session (Mode Check)"));
    if (!session.IsOpen())
        return false;
    const bool channels32 = m_channel.HasCapability(CAP_32_CHANNELS);
    bool found = false;
    for (int look = 0; look < kModeLooks && !found; ++look) {
        QString text;
        // A count of 5 including the terminator reads at most four characters from row 0, column
        // 0, enough for "C01A" or "Bank".
        if (!ScreenDump(text, 5, 0, 0))
            return false;
        found = IsChannelScreen(text, channels32);
        if (!found && !ClickButton(kHomeButton))
            return false;
    }
    // The session is closed before the not-found verdict so that a close failure takes precedence
    // in the result and in the log.
    if (!session.Close())
        return false;
    if (!found) {
        TLOG(kLogError, u"Failed to Force Screen Mode to Normal");
        return false;
    }
    return true;
}

// ---- Display --------------------------------------------------------------------------------

bool ModuleCommandSender::ScreenDump(QString& text, int count, int row, unsigned column)
{
    TLOG(kLogFlow, u"%s(%d, %d, %u)", u"Proteus::ScreenDump", count, row, column);
    if (!m_channel.ReadyToSend(QStringLiteral("Proteus::ScreenDump")))
        return false;
    // These failures are logged even while warnings are suppressed.
    ModuleSysExMessage request(m_channel.GetDeviceId(), CMD_SCREEN_DUMP_REQUEST);
    request.AddByte(kScreenDumpSub);
    // The reply must start with the header for this device id, CMD_SCREEN_DUMP and the same sub
    // byte; kScreenCapacity goes to the exchange alongside that header.
    const ReplyResult result = m_channel.Exchange(
        request, {CMD_SCREEN_DUMP_REQUEST, ModuleReplyHeader(m_channel.GetDeviceId(), CMD_SCREEN_DUMP, kScreenDumpSub),
                  unsigned(kScreenCapacity)});
    if (result.NotSent()) {
        TLOG(kLogError, u"Failed to send Screen Dump command - character count %d, row %d, col %d", count, row, column);
        return false;
    }
    if (!result.Answered()) {
        TLOG(kLogError, u"No response to Screen Dump command - character count %d, row %d, col %d", count, row, column);
        return false;
    }
    // Answered but not Replied: the module sent an error instead of the dump. This is logged as a
    // notice rather than an error.
    if (!result.Replied()) {
        TLOG(kLogNotice, u"Error received for ScreenDump - character count %d, row %d, col %d", count, row, column);
        return false;
    }

    const std::uint8_t* reply = result.Data();
    const unsigned data = ReplyDataBytes(reply, result.Size());
    auto shortReply = [&](std::int64_t needed) {
        TLOG(kLogError, u"Short reply to Screen Dump command - character count %d, row %d, col %d: %u data bytes where %lld are needed",
             count, row, column, data, needed);
        return false;
    };
    using namespace screenreply;
    // The column count and table length are read from the reply's head, so the reply must reach at
    // least kTableAt before either is used.
    if (data < kTableAt)
        return shortReply(std::int64_t(kTableAt));
    const int columns = kColumns.From(reply);
    const int tableLength = kTableLength.From(reply);
    // The count (terminator included) is cut to what the row holds from the
    // column on; the last position is the terminator's.
    const std::int64_t n = std::max<std::int64_t>(1, std::min<std::int64_t>(count, std::int64_t(columns) - column + 1));
    const std::int64_t characters = n - 1;
    const std::size_t rowAt = RowAt(tableLength, row);
    // The last character sits at rowAt + column + characters - 1, so the reply needs that many
    // bytes plus one. An empty read needs no row at all and skips the check.
    if (characters > 0 && std::int64_t(data) < std::int64_t(rowAt) + column + characters)
        return shortReply(std::int64_t(rowAt) + column + characters);
    QString shown;
    for (std::int64_t i = 0; i < characters; ++i) {
        int code = Character(tableLength, row, column + std::size_t(i)).From(reply);
        // Codes below kUserCharacters are indices into the reply's own table of user characters
        // and are replaced by the table's entry. An index at or past the table's length fails the
        // whole dump.
        if (code < kUserCharacters) {
            if (code >= tableLength) {
                TLOG(kLogError, u"Screen Dump reply shows user character %d, which its table of %d lacks", code, tableLength);
                return false;
            }
            code = TableEntry(code).From(reply);
        }
        // Each code, mapped or not, becomes a single UTF-16 unit.
        shown += QChar(char16_t(code));
    }
    // text is written only on success, so every failure leaves the caller's string as it was.
    text = shown;
    return true;
}

bool ModuleCommandSender::FindPreset(const QString& name, int& romId, int& presetNumber)
{
    TLOG(kLogFlow, u"%s(%s)", u"Proteus::FindPreset", name);
    // The outputs are zeroed first, so a preset that is not found reports ROM 0, number 0.
    romId = 0;
    presetNumber = 0;
    // The channel screen's bank field says which bank the module plays from.
    QString bank;
    // bank stays empty when the module cannot report its display, when screen dumps are skipped,
    // when the mode check fails or when the dump fails. An empty bank means every slot is
    // searched.
    if (m_channel.HasCapability(CAP_LCD_INTERROGATION) && !m_module.GetSkipScreenDump() && CheckMode())
        if (!ScreenDump(bank, kBankFieldCount, 0, kBankFieldColumn))
            bank.clear();
    for (const SimmSlot& slot : m_module.Data().hardwareConfig.GetSimms()) {
        // With bank "User " only the slot with simmId 0 is searched. With any other shown bank
        // only slots with a nonzero simmId are searched. The first name match, in slot order and
        // then by index, wins.
        if (bank == kUserBankField ? slot.simmId != 0 : (!bank.isEmpty() && slot.simmId == 0))
            continue;
        for (int i = 0; i < slot.presets; ++i) {
            if (m_module.Data().GetSimmObjectName(OBJECT_PRESET, slot.simmId, i) == name) {
                romId = slot.simmId;
                presetNumber = i;
                return true;
            }
        }
    }
    return false;
}

// ---- Arp pattern ------------------------------------------------------------------------------

bool ModuleCommandSender::ReadArpData(ArpPatternData& data)
{
    TLOG(kLogFlow, u"%s()", u"Proteus::ReadArpData");
    TLOG(kLogOperation, u"Reading Arp Data");
    if (!m_channel.ReadyToSend(QStringLiteral("Proteus::ReadArpData")))
        return false;
    // The total is one step per name character plus one per pattern step, matching the two loops'
    // Step calls.
    StackedProgress progress(m_module.Link(), true, 0, ArpPatternData::kNameLength + ArpPatternData::kSteps, u"%s",
                             LoadResourceString(kStringArpParameters));
    // A value that could not be read is no value: the read stops there and
    // fails rather than hand on what a record held before.
    auto read = [this](ParameterId id, int& value) {
        ParamRecord* record = m_module.FindParameter(id);
        if (!m_module.ParameterRequest(record))
            return false;
        value = record->value;
        return true;
    };
    for (int i = 0; i < ArpPatternData::kNameLength; ++i) {
        int value = 0;
        if (!read(ARP_NAME_CHAR_0 + i, value))
            return false;
        // Each name parameter gives its low 16 bits as one UTF-16 unit.
        data.name[std::size_t(i)] = char16_t(value & 0xFFFF);
        progress.Step();
    }
    // A zero is written one past the characters, ending the name.
    data.name[ArpPatternData::kNameLength] = 0;
    for (int step = 0; step < ArpPatternData::kSteps; ++step) {
        // The edit of the step selector must come before the four reads, because they read the
        // parameters of the step the module has selected. The previous value is kept in the record
        // before the new step number is set.
        ParamRecord* select = m_module.FindParameter(ARP_PATTERN_STEP_SELECT);
        select->previousValue = select->value;
        select->value = step;
        ArpPatternData::Step& s = data.steps[std::size_t(step)];
        if (!m_module.ParameterEdit(select) || !read(ARP_STEP_KEY_OFFSET, s.keyOffset)
            || !read(ARP_STEP_VELOCITY, s.velocity)
            || !read(ARP_STEP_DURATION, s.duration) || !read(ARP_STEP_REPEAT, s.repeat))
            return false;
        progress.Step();
    }
    // Succeeded is reached only when every value was read; each early return leaves the progress
    // without it.
    progress.Succeeded();
    return true;
}

// ---- Copies -------------------------------------------------------------------------------

bool ModuleCommandSender::CopyPreset(int command, int sourceRomId, int sourcePreset, int sourceLayer,
                                     int destinationPreset, int destinationLayer)
{
    TLOG(kLogFlow, u"%s(%d, %d, %d, %d, %d, %d)", u"Proteus::CopyPreset", command, sourceRomId, sourcePreset, sourceLayer,
         destinationPreset, destinationLayer);
    TLOG(kLogOperation, u"Copy Preset (sub-request %d) - %s(%d) to User %s(%d)", command,
         m_module.Data().GetSimmObjectName(OBJECT_PRESET, sourceRomId, sourcePreset), sourceLayer,
         PresetNumberText(destinationPreset), destinationLayer);
    // A command that is not a layer copy drops both layer arguments and goes to the four-argument
    // overload, which rejects anything that is not a preset copy.
    if (!IsLayerCopyCommand(command))
        return CopyPreset(command, sourceRomId, sourcePreset, destinationPreset);
    if (!m_channel.ReadyToSend(QStringLiteral("Proteus::CopyPreset")))
        return false;
    ModuleSysExMessage message(m_channel.GetDeviceId(), command);
    // Field order on the wire: source preset, source layer, destination preset, destination layer,
    // then source ROM id. Unlike the whole-preset copy, no write-delay pause follows.
    message.AddValue14(sourcePreset)
        .AddValue14(sourceLayer)
        .AddValue14(destinationPreset)
        .AddValue14(destinationLayer)
        .AddValue14(sourceRomId);
    if (!m_channel.SendSysEx(message)) {
        TLOG(kLogError, u"Failed to send Copy Preset Layer Request");
        return false;
    }
    return true;
}

bool ModuleCommandSender::CopyPreset(int command, int sourceRomId, int sourcePreset, int destinationPreset)
{
    TLOG(kLogFlow, u"%s(%d, %d, %d, %d)", u"Proteus::CopyPreset", command, sourceRomId, sourcePreset, destinationPreset);
    // Any other byte here would be another command of the module, with these
    // numbers read as its own.
    if (!IsPresetCopyCommand(command) || IsLayerCopyCommand(command)) {
        TLOG(kLogError, u"Refused Copy Preset Request: 0x%02x is not a preset copy command", command);
        return false;
    }
    if (!m_channel.ReadyToSend(QStringLiteral("Proteus::CopyPreset")))
        return false;
    ModuleSysExMessage message(m_channel.GetDeviceId(), command);
    // Field order: source preset, destination preset, then source ROM id; a destination of -1 is
    // the edit buffer.
    message.AddValue14(sourcePreset).AddValue14(destinationPreset).AddValue14(sourceRomId);
    if (!m_channel.SendSysEx(message)) {
        TLOG(kLogError, u"Failed to send Copy Preset Request");
        return false;
    }
    // The module stores a copy before it takes the next request; the edit
    // buffer needs no storing.
    if (destinationPreset != -1)
        m_module.Services().Clock().SleepMs(m_module.GetWriteDelay());
    return true;
}

bool ModuleCommandSender::CopyArp(int destinationArp, int sourceRomId, int sourceArp)
{
    TLOG(kLogFlow, u"%s(%d, %d, %d)", u"Proteus::CopyArp", destinationArp, sourceRomId, sourceArp);
    TLOG(kLogOperation, u"Copy Arp %s to User %d",
         m_module.Data().GetSimmObjectName(OBJECT_ARP, sourceRomId, sourceArp), destinationArp);
    if (!m_channel.ReadyToSend(QStringLiteral("Proteus::CopyArp")))
        return false;
    ModuleSysExMessage message(m_channel.GetDeviceId(), CMD_COPY_ARP);
    // Same field order as a preset copy: source, destination, ROM id. It is always followed by the
    // write-delay pause.
    message.AddValue14(sourceArp).AddValue14(destinationArp).AddValue14(sourceRomId);
    if (!m_channel.SendSysEx(message)) {
        TLOG(kLogError, u"Failed to send Copy Arp Request");
        return false;
    }
    m_module.Services().Clock().SleepMs(m_module.GetWriteDelay());
    return true;
}

bool ModuleCommandSender::CopySetup(int source, int destination)
{
    TLOG(kLogFlow, u"%s(%d, %d)", u"Proteus::CopySetup", source, destination);
    TLOG(kLogOperation, u"Copy Setup %d to %d", source, destination);
    if (!m_channel.ReadyToSend(QStringLiteral("Proteus::CopySetup")))
        return false;
    ModuleSysExMessage message(m_channel.GetDeviceId(), CMD_COPY_SETUP);
    message.AddValue14(source).AddValue14(destination);
    if (!m_channel.SendSysEx(message)) {
        TLOG(kLogError, u"Failed to send Copy Setup Request");
        return false;
    }
    // Only a copy into the edit buffer (-1) is followed by the device-id check below; a copy to a
    // stored setup succeeds as soon as it is sent.
    if (destination != -1)
        return true;

    // The setup now in the edit buffer may have moved the module to another
    // device id. Still answering under the old one: nothing moved.
    {
        // The quiet scope ends before the scan, so warnings raised while looking for the module
        // are shown again.
        ModuleLink::SuppressWarningMessages quiet(m_module.Link()); // no answer is expected when the module has moved
        // An answer to the MASTER_MIDI_ID request under the current id means the module did not
        // move.
        if (m_module.ParameterRequestMayGoUnanswered(m_module.FindParameter(MASTER_MIDI_ID)))
            return true;
    }
    // The module went away (its ports were closed): there is nothing to look for.
    if (!m_channel.IsConnected())
        return false;
    std::vector<std::pair<int, ScannedDevice>> devices;
    bool duplicate = false;
    // The scan failing, several devices sharing an id, and zero or several signature matches each
    // end with their own message box and false.
    if (!m_module.ScanDevices(devices, duplicate)) {
        ShowMessageWith(m_module.Presenter(), nullptr, msgbox::Ok, true, kStringRestoreScanFailed);
        return false;
    }
    if (duplicate) {
        ShowMessageWith(m_module.Presenter(), nullptr, msgbox::Ok, true, kStringRestoreDuplicateIds);
        return false;
    }
    ScannedDevice signature;
    m_module.GetDeviceSignature(signature);
    int found = -1;
    int matches = 0;
    // Every scanned device is compared with the connected module's signature. found keeps the last
    // match, which is used only when the count is exactly one.
    for (const auto& [deviceId, device] : devices) {
        if (device == signature) {
            found = deviceId;
            ++matches;
        }
    }
    if (matches > 1) {
        ShowMessageWith(m_module.Presenter(), nullptr, msgbox::Ok, true, kStringRestoreSeveralMatch);
        return false;
    }
    if (matches == 0) {
        ShowMessageWith(m_module.Presenter(), nullptr, msgbox::Ok, true, kStringRestoreNoneMatch);
        return false;
    }
    // The channel moves to the one matching device's id, so later commands reach the module under
    // its new id.
    return m_channel.SetDeviceId(found);
}

// ---- Randomise and tuning -------------------------------------------------------------------

bool ModuleCommandSender::RandomiseEditBuffer()
{
    TLOG(kLogFlow, u"%s()", u"Proteus::RandomiseEditBuffer");
    TLOG(kLogOperation, u"Randomising Edit Buffer");
    if (!m_channel.ReadyToSend(QStringLiteral("Proteus::RandomiseEditBuffer")))
        return false;
    ModuleSysExMessage message(m_channel.GetDeviceId(), CMD_RANDOMISE);
    message.AddValue14(-1).AddValue14(0);
    if (!m_channel.SendSysEx(message)) {
        TLOG(kLogError, u"Failed to send Randomise Edit Buffer");
        return false;
    }
    // The write-delay pause follows the randomise request, as it does after copies that store into
    // the module.
    m_module.Services().Clock().SleepMs(m_module.GetWriteDelay());
    return true;
}

bool ModuleCommandSender::SendSingleNoteTuningChanges(int tuning, const std::vector<SingleNoteTuningChange>& changes)
{
    TLOG(kLogFlow, u"%s(%d, %d)", u"Proteus::SendSingleNoteTuningChanges", tuning, int(changes.size()));
    if (!m_channel.ReadyToSend(QStringLiteral("Proteus::SendSingleNoteTuningChanges")))
        return false;
    // The count is one data byte: more changes than it can name go out in
    // further messages.
    std::size_t next = 0;
    // A do-while, so an empty change list still sends one message with a count of 0. For example,
    // 300 changes go out as 127, 127 and 46.
    do {
        const std::size_t chunk = std::min<std::size_t>(changes.size() - next, kMaxTuningChangesPerMessage);
        SysExMessage message;
        // A universal real-time header carrying the channel's device id, followed by the tuning
        // sub-ids, the tuning number and this message's change count.
        message.AddByte(kUniversalRealTime).AddByte(m_channel.GetDeviceId()).AddByte(kMidiTuningStandard);
        message.AddByte(kSingleNoteTuningChange);
        message.AddByte(tuning).AddByte(int(chunk));
        for (std::size_t i = next; i < next + chunk; ++i) {
            const SingleNoteTuningChange& change = changes[i];
            // Key and semitone are clamped into 0..127 and the fine bytes are masked to 7 bits, so
            // every data byte stays below 0x80. For example, key 130 becomes 127 and a fine-high
            // of 0x85 becomes 0x05.
            const int key = std::clamp(change.key, 0, 127);
            const int semitone = std::clamp(change.semitone, 0, 127);
            const int fineHigh = change.fineHigh & 0x7F;
            const int fineLow = change.fineLow & 0x7F;
            TLOG(kLogOperation, u"Single Note Change Tuning %d - Key %s Base %s %lf cents", tuning, FormatNoteName(key),
                 FormatNoteName(semitone), (fineHigh * 128 + fineLow) * kCentsPerFineStep);
            message.AddByte(key).AddByte(semitone).AddByte(fineHigh).AddByte(fineLow);
        }
        // A failed send stops the rest, while earlier chunks have already gone out to the module.
        if (!m_channel.SendSysEx(message)) {
            TLOG(kLogError, u"Failed to send Tuning changes");
            return false;
        }
        next += chunk;
    } while (next < changes.size());
    return true;
}
