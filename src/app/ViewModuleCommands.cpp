// The panel's commands that work on the module as a whole (bank map,
// instrument definition, effects bank, backup and restore), the view
// commands (Message Log, tooltip mode) and Options, with their enable rules.
// The main window's menu and keys end here (Frame::RunCommand).

#include "app/View.h"

#include "app/BackupDlg.h"
#include "app/BankMapDlg.h"
#include "app/Document.h"
#include "app/FileDialogs.h"
#include "app/OptionsDlg.h"
#include "app/RestoreDlg.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "dump/ByteBlock.h"
#include "dump/OleProps.h"
#include "module/Capabilities.h"
#include "module/ParameterIds.h"
#include "connection/Proteus.h"
#include "ui/controls/LoggerPopup.h"
#include "ui/framework/CommandIds.h"

#include <QDialog>

#include <array>

namespace {

// Message ids passed to ShowMessage: one each for a failed backup, a failed restore, and a search
// that finds no backups before the restore dialog opens.
constexpr unsigned kBackupFailed = 147;
constexpr unsigned kRestoreFailed = 148;
constexpr unsigned kNoBackups = 149;

/// The value a module parameter holds now; nullopt when the module has none.
std::optional<int> ModuleValue(ControlListener& listener, int id)
{
    // GetParameter returns null when the module lacks the parameter. The caller then gets nullopt,
    // which never compares equal to any number.
    if (ParamRecord* record = listener.GetParameter(id))
        return record->value;
    return std::nullopt;
}

} // namespace

int View::TooltipCommand()
{
    const std::uint32_t mode = GetGlobalConfigurations().GetDword(EnableTooltips);
    // Stored modes 0, 1 and 2 map to TooltipsNone plus that mode; for example, mode 1 gives
    // TooltipsNone + 1. Any larger stored value gives 0. OnViewTooltips stores the same offset
    // back.
    return mode <= 2 ? cmd::TooltipsNone + int(mode) : 0;
}

bool View::OnUpdateBankMap()
{
    // The bank map command depends only on the bank map capability, not on whether the device is
    // ready.
    return m_document.GetProteus().HasCapability(CAP_BANK_MAP_DUMPS);
}

bool View::OnUpdateExportFxBank()
{
    if (!IsDeviceReady())
        return false;
    const std::optional<int> bypass = ModuleValue(*this, MASTER_FX_BYPASS);
    const std::optional<int> mode = ModuleValue(*this, MASTER_MIDI_MODE);
    const std::optional<int> channel = ModuleValue(*this, MULTIMODE_FX_CTRL_CHANNEL);
    // Export is enabled only with the master FX bypass at 1, the MIDI mode at 2 and an FX control
    // channel other than -1. A parameter the module lacks is nullopt and fails its test, so export
    // stays disabled.
    return bypass == 1 && mode == 2 && channel && *channel != -1;
}

bool View::OnUpdateBackupRestore()
{
    const Proteus& proteus = m_document.GetProteus();
    // One capability among the four dump kinds is enough to enable both backup and restore.
    for (std::uint32_t flag : {CAP_PRESET_DUMPS, CAP_SETUP_DUMPS, CAP_TUNING_DUMPS, CAP_BANK_MAP_DUMPS})
        if (proteus.HasCapability(flag))
            return true;
    return false;
}

namespace {

int RunDialog(const View::DialogRunner& runner, QDialog& dialog)
{
    // When m_dialogRunner is set, it answers the dialog in place of the modal exec. Its int is
    // read as the dialog's result code.
    return runner ? runner(dialog) : dialog.exec();
}

} // namespace

void View::OnEditBankMap()
{
    Proteus& proteus = m_document.GetProteus();
    // Until the module answers: program i selects preset i of the user bank.
    std::array<std::int16_t, 256> values{};
    // Only entries 0-127 get identity values. Entries 128-255 keep the 0 from
    // value-initialisation.
    for (int i = 0; i < 128; ++i)
        values[size_t(i)] = std::int16_t(i);
    std::array<std::int16_t, 256> read = values;
    // With TestUI on, a failed read still opens the dialog on the identity map; otherwise the
    // command ends.
    if (proteus.GetBankMap(read.data()))
        values = read;
    else if (!GetGlobalConfigurations().GetBool(TestUI))
        return; // the read has reported its own failure
    // A failed read may have left part of its answer behind: the dialog starts
    // from the identity map then, not from a half-read one.

    BankMapDlg dialog(QStringLiteral("Bank Map"), this, window());
    dialog.bankMap = values;
    // SetBankMap is sent only when the dialog is accepted and reports a change. Pressing OK with
    // nothing changed sends nothing.
    if (RunDialog(m_dialogRunner, dialog) == QDialog::Accepted && dialog.changed)
        proteus.SetBankMap(dialog.bankMap.data());
}

void View::OnViewMessageLog()
{
    QWidget* log = FindPopup(QStringLiteral("Message Log"));
    // With no popup of that name the command does nothing. Otherwise it toggles the log, and raise
    // puts a newly shown log above other windows.
    if (!log)
        return;
    if (log->isVisible()) {
        log->hide();
    } else {
        log->show();
        log->raise();
    }
}

void View::OnViewTooltips(int command)
{
    // Commands outside the tooltip range are ignored. The stored value is the offset from
    // TooltipsNone, the same form TooltipCommand reads back.
    if (command < cmd::TooltipsNone || command > cmd::TooltipsLong)
        return;
    GetGlobalConfigurations().SetDword(EnableTooltips, std::uint32_t(command - cmd::TooltipsNone));
}

void View::OnSaveInstrumentDefinition()
{
    Proteus& proteus = m_document.GetProteus();
    // The dialog gets the arps-and-beats and sysex-dump capability flags and starts with the
    // module's name. The name left in the dialog is the one the file is written with.
    SonarFileDlg dialog(QString(), proteus.HasCapability(CAP_ARPS_AND_BEATS), proteus.HasCapability(CAP_SYSEX_DUMPS),
                        window());
    dialog.deviceName = proteus.GetModuleName();
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    OnWaiting();
    proteus.WriteInstrumentDefinitionFile(dialog.GetPathName(), dialog.deviceName, dialog.onlyUniqueUserPresets,
                                          dialog.includeNoCategory, dialog.insertKeyMap, dialog.includeBeatsTriggers);
}

void View::OnExportFxBank()
{
    Proteus& proteus = m_document.GetProteus();
    // The dialog is given the stored SysexFile setting.
    SysexFileDlg dialog(false, GetGlobalConfigurations().GetString(SysexFile), window());
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    ByteBlockList blocks;
    // The file is written only if the FX bank blocks were built; a failed build ends the command
    // without a message here.
    if (proteus.CreateFXSysexBank(blocks))
        proteus.WriteSysExFile(dialog.GetPathName(), blocks, OleProps());
}

void View::OnBackupModule()
{
    BackupDlg dialog(QStringLiteral("Backup Module"), this, window());
    if (RunDialog(m_dialogRunner, dialog) != QDialog::Accepted)
        return;
    // The second argument is true here and false in OnRestoreBackup; otherwise both calls pass the
    // same folder and five selections from their dialogs.
    if (!m_document.GetProteus().BackupModule(dialog.folder, true, dialog.setups, dialog.presets, dialog.arps,
                                              dialog.tunings, dialog.bankMap))
        ShowMessage(this, msgbox::Ok, true, kBackupFailed);
}

void View::OnRestoreBackup()
{
    RestoreDlg dialog(QStringLiteral("Restore Backup"), this, window());
    // Backups are searched for before the dialog is shown. If none are found, a message is shown
    // and the dialog never opens.
    if (!dialog.FindBackups()) {
        ShowMessage(this, msgbox::Ok, false, kNoBackups);
        return;
    }
    if (RunDialog(m_dialogRunner, dialog) != QDialog::Accepted)
        return;
    if (!m_document.GetProteus().BackupModule(dialog.folder, false, dialog.setups, dialog.presets, dialog.arps,
                                              dialog.tunings, dialog.bankMap))
        ShowMessage(this, msgbox::Ok, true, kRestoreFailed);
}

void View::OnOptions()
{
    OptionsDlg dialog(QStringLiteral("Tabrine Options"), this, window());
    // Settings go into the dialog first and are stored back only on Accept. A cancelled dialog
    // stores nothing.
    dialog.LoadSettings();
    if (RunDialog(m_dialogRunner, dialog) == QDialog::Accepted)
        dialog.StoreSettings();
}
