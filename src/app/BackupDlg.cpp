/*
 * Asks for a backup's name and which kinds of data to back up, then checks the choice against the
 * data folder before the dialog closes. The backupfiles helpers give each kind's capability bits
 * and first file name, find the data folder, look for a file without regard to case and check a
 * backup name. The constructor binds one switch per kind to its own record in m_records. OnOK
 * reads those records and fills the folder and per-kind flags only after every check has passed.
 */
#include "app/BackupDlg.h"

#include "ui_BackupDlg.h"

#include "core/GlobalResources.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "module/Capabilities.h"
#include "module/ModuleChannel.h"
#include "ui/controls/EditCtrls.h"
#include "ui/controls/SwitchCtrl.h"

#include <QDir>
#include <QFileInfo>

namespace {
// String-table entry: the question before a backup overwrites another.
constexpr unsigned kOverwriteBackup = 150;
} // namespace

namespace backupfiles {

std::uint32_t KindCapability(int kind)
{
    static constexpr std::uint32_t caps[kKinds] = {CAP_SETUP_DUMPS, CAP_PRESET_DUMPS, CAP_ARPS_AND_BEATS,
                                                   CAP_TUNING_DUMPS, CAP_BANK_MAP_DUMPS};
    // A kind outside 0..kKinds-1 gives 0.
    return kind >= 0 && kind < kKinds ? caps[kind] : 0;
}

QString FirstFileName(int kind)
{
    // The names the backup writes; they are looked for without regard to case.
    static const char16_t* const names[kKinds] = {u"Setup0.sysex", u"Preset0.sysex", u"Arp0.sysex", u"Tuning0.sysex",
                                                  u"BankMap.sysex"};
    return kind >= 0 && kind < kKinds ? QString::fromUtf16(names[kind]) : QString();
}

QString DataFolder()
{
    GlobalResources* resources = TheGlobalResources();
    return resources ? resources->GetDataFilePath(true, QString()) : QString();
}

bool HoldsFile(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    // The exact name is tried first. Otherwise every entry, hidden and system ones included, is
    // compared without regard to case, so "setup0.SYSEX" matches "Setup0.sysex". A folder that
    // does not exist lists nothing and gives false.
    if (QFileInfo(dir.filePath(name)).isFile())
        return true;
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString BackupNameProblem(const QString& name)
{
    // A name of blanks only counts as empty. An empty result from this function means the name is
    // accepted.
    if (name.trimmed().isEmpty())
        return QStringLiteral("Please enter a name for the backup.");
    if (name.contains(QChar('/')) || name.contains(QChar('\\')))
        return QStringLiteral("The name of a backup cannot hold \"/\" or \"\\\": it names one folder inside "
                              "the data folder.");
    // "." and ".." would name the data folder itself or its parent rather than a folder inside it.
    if (name == QStringLiteral(".") || name == QStringLiteral(".."))
        return QStringLiteral("\"%1\" cannot name a backup: it names one folder inside the data folder.").arg(name);
    if (name.startsWith(QChar('.')))
        return QStringLiteral("The name of a backup cannot begin with \".\": such folders are hidden and are not "
                              "offered for restore.");
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("The name of a backup cannot hold control characters.");
    return {};
}

std::uint32_t ModuleCapabilities(ControlListener* listener)
{
    if (ModuleChannel* channel = listener ? listener->GetChannel() : nullptr)
        return channel->GetCapabilities();
    // Without a listener or a channel, the capabilities come from the stored configuration's
    // Capabilities value.
    return GetGlobalConfigurations().GetDword(Capabilities);
}

} // namespace backupfiles

using namespace backupfiles;

BackupDlg::BackupDlg(const QString& title, ControlListener* parent, QWidget* parentWnd)
    : ModalDialog(title, 175, parent, parentWnd), m_ui(std::make_unique<Ui::BackupDlg>())
{
    m_ui->setupUi(this);
    InitialiseDialog();
    SetOwnTooltipId(20025);
    setWindowTitle(title);

    // The name edit carries its tooltip and no parameter.
    m_name = ItemAs<EditCtrl>(1189);
    m_name->SetOwner(this);
    m_name->SetControlWindow(m_name);
    m_name->SetToolTipId(20026);
    AddControl(m_name);

    // Setups stay enabled whatever the module says (the backup itself skips
    // them without the capability); each other kind needs its capability.
    const std::uint32_t caps = ModuleCapabilities(this);
    for (int kind = 0; kind < kKinds; ++kind) {
        ParamRecord& r = m_records[size_t(kind)];
        r = ParamRecord(QStringLiteral("BACKUP_SWITCH_%1").arg(kind + 1), kSwitchIds[kind], 0);
        r.maximum = 1;
        r.readOnly = false;
        // A kind counts as supported only when every bit of its capability is set.
        const bool has = (caps & KindCapability(kind)) == KindCapability(kind);
        r.value = has ? 1 : 0;
        LitButtonCtrl* s = ItemAs<LitButtonCtrl>(kSwitchIds[kind]);
        m_switches[size_t(kind)] = s;
        s->SetOwner(this);
        s->BindParameter(nullptr, 0, &r);
        s->Setup(2, 0);
        s->SetState(has);
        s->setEnabled(kind == 0 || has);
        AddControl(s);
    }
}

BackupDlg::~BackupDlg()
{
    ForgetControls();
}

// Every edit is accepted with no further work; OnOK reads the records' values when it runs.
bool BackupDlg::EditParameter(ParamRecord*)
{
    return true;
}

// The checks run in a fixed order: the name, at least one kind, the data folder, a file in the
// way, then an earlier backup. Each refusal returns and leaves the dialog open.
void BackupDlg::OnOK()
{
    const QString name = m_name->text();
    if (const QString problem = BackupNameProblem(name); !problem.isEmpty()) {
        ShowMessage(this, msgbox::Ok | msgbox::IconWarning, false, kPlainText, problem);
        m_name->setFocus();
        return;
    }
    bool any = false;
    for (const ParamRecord& r : m_records)
        any = any || r.value != 0;
    if (!any) {
        // A backup of nothing would be refused by the backup itself.
        ShowMessage(this, msgbox::Ok | msgbox::IconWarning, false, kPlainText,
                    QStringLiteral("There is nothing to back up: switch on at least one kind of data."));
        return;
    }
    const QString data = DataFolder();
    if (data.isEmpty()) {
        ShowMessage(this, msgbox::Ok | msgbox::IconWarning, false, kPlainText,
                    QStringLiteral("There is no data folder (\"Tabrine\" in your Documents folder) to hold a "
                                   "backup, so no backup can be made."));
        return;
    }
    const QString path = QDir(data).filePath(name);
    // A folder of that name is acceptable; only something that is not a folder blocks the name.
    if (QFileInfo(path).exists() && !QFileInfo(path).isDir()) {
        ShowMessage(this, msgbox::Ok | msgbox::IconWarning, false, kPlainText,
                    QStringLiteral("The data folder already holds a file named \"%1\". Please choose another name "
                                   "for the backup.").arg(name));
        return;
    }
    // A folder that already holds the report file is taken as an earlier backup, and only Yes to
    // the overwrite question goes on. Otherwise the folder is made here.
    if (HoldsFile(path, QString::fromUtf16(kReportName))) {
        if (ShowMessage(this, msgbox::YesNo | msgbox::IconQuestion, false, kOverwriteBackup) != msgbox::IdYes)
            return;
    } else {
        QDir().mkpath(path); // a folder that cannot be made fails the backup, which says so
    }
    // These fields are written only on this path, after every check has passed.
    folder = path;
    setups = m_records[0].value != 0;
    presets = m_records[1].value != 0;
    arps = m_records[2].value != 0;
    tunings = m_records[3].value != 0;
    bankMap = m_records[4].value != 0;
    ModalDialog::OnOK();
}
