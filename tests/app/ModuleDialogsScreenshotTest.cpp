// Pictures of the backup, restore, options, mappings and bank map dialogs on
// a real X display, under the build folder's screenshots/.
#include "AppDialogTestSupport.h"

#include "app/BackupDlg.h"
#include "app/BankMapDlg.h"
#include "app/MappingsDlg.h"
#include "app/OptionsDlg.h"
#include "app/RestoreDlg.h"
#include "module/Capabilities.h"
#include "module/NameLists.h"
#include "connection/Proteus.h"
#include "support/Screenshots.h"
#include "ui/controls/EditCtrls.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTreeWidgetItem>

using apptest::AppDialogTest;

namespace {

/// The panel naming presets as a module would.
class NamingPanel : public apptest::PanelListener {
public:
    // ROM 0 gives a numbered "Usr:My Sound n". Any other ROM cycles through eight "prefix:name"
    // strings by index % 8, so index 9 gives "Str:Warm Strings".
    QString GetObjectName(int, int romId, int index) override
    {
        static const char* const names[] = {"Pno:Grand Piano", "Str:Warm Strings", "Bas:Fretless", "Org:Drawbar",
                                            "Syn:Saw Lead", "Pad:Glass Pad", "Brs:Section", "Gtr:Nylon"};
        return romId == 0 ? QStringLiteral("Usr:My Sound %1").arg(index) : QString::fromLatin1(names[index % 8]);
    }
};

class ModuleDialogPictures : public AppDialogTest {
protected:
    // Shows and raises the dialog, waits for it to appear and paint, repaints, and waits again
    // before capturing. SaveScreenshot returns the saved path, and an empty path fails the test.
    void Shoot(QDialog& dialog, const QString& name)
    {
        dialog.show();
        dialog.raise();
        QTest::qWait(60);
        dialog.repaint();
        QTest::qWait(30);
        EXPECT_FALSE(SaveScreenshot(&dialog, name).isEmpty()) << name.toStdString();
    }
    void Touch(const QString& path)
    {
        // Creates the parent folders first. Opening write-only then creates an empty file, or
        // truncates an existing one.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    NamingPanel naming;
};

} // namespace

TEST_F(ModuleDialogPictures, EachDialog)
{
    // The naming panel needs the module, and the SIMM set-up matches the mappings tests, so the
    // tree has a "Composer" branch.
    naming.proteus = proteus.get();
    const SimmSlot simms[] = {{.simmId = 4, .presets = 512}, {.simmId = 0, .presets = 128}};
    proteus->hardwareConfig.SetSimms(simms);
    GetSimmNameList()[4] = QStringLiteral("Composer");
    // Without CAP_16_CONTROLLERS, the mappings picture shows the shorter controller list.
    SetCapabilities(CAP_TESTED | CAP_PRESET_DUMPS | CAP_SETUP_DUMPS | CAP_TUNING_DUMPS);

    {
        BackupDlg dialog(QStringLiteral("Backup Module"), &naming, nullptr);
        dialog.NameEdit()->setText(QStringLiteral("Before The Gig"));
        Shoot(dialog, QStringLiteral("backup-dialog"));
    }
    {
        const QDir data(DataFolder());
        // The first backup folder has the same name typed in the backup picture. The second holds
        // only its TabrineBackup.txt. FindBackups must succeed for the list to have content.
        for (const char* f : {"TabrineBackup.txt", "Setup0.sysex", "Preset0.sysex"})
            Touch(data.filePath(QStringLiteral("Before The Gig/") + QLatin1String(f)));
        Touch(data.filePath(QStringLiteral("Studio 2025/TabrineBackup.txt")));
        RestoreDlg dialog(QStringLiteral("Restore Backup"), &naming, nullptr);
        ASSERT_TRUE(dialog.FindBackups());
        Shoot(dialog, QStringLiteral("restore-dialog"));
    }
    {
        OptionsDlg dialog(QStringLiteral("Tabrine Options"), &naming, nullptr);
        dialog.LoadSettings();
        // The field is set after LoadSettings so the stored settings do not override it.
        dialog.screenReaderFriendly = true;
        Shoot(dialog, QStringLiteral("options-dialog"));
    }
    {
        MappingsDlg dialog(QStringLiteral("Mappings Dialog"), &naming, nullptr);
        dialog.SetXML(QStringLiteral(
            "<Mappings><DEVICE ID=\"Settings\"><OBJECT ID=\"Preset\"><MAPPINGS><MAPPING ID=\"Pno\">Piano</MAPPING>"
            "<MAPPING ID=\"Str\">Strings</MAPPING></MAPPINGS><SIMM ID=\"4\" NAME=\"Composer\"><NAMES>"
            "<NAME ID=\"3\">Drawbar Organ</NAME></NAMES></SIMM></OBJECT></DEVICE></Mappings>"));
        // The tree is built before showing, so the Preset branch can be expanded and an entry
        // selected for the picture.
        dialog.Initialise();
        for (int i = 0; i < dialog.Tree()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = dialog.Tree()->topLevelItem(i);
            // "Mappings" sorts before "Simms", so child 0 is "Mappings" and its child 0 is "Pno".
            if (top->text(0) == QStringLiteral("Preset")) {
                dialog.Tree()->expandItem(top);
                dialog.Tree()->expandItem(top->child(0));
                dialog.Tree()->setCurrentItem(top->child(0)->child(0));
            }
        }
        Shoot(dialog, QStringLiteral("mappings-dialog"));
    }
    {
        BankMapDlg dialog(QStringLiteral("Bank Map"), &naming, nullptr);
        // The first 128 entries hold preset numbers and the next 128 hold ROM ids. Programs 1 to 8
        // map to presets 100 to 107 of ROM 4, and every other program i maps to preset i of ROM 0.
        for (int i = 0; i < 128; ++i) {
            dialog.bankMap[size_t(i)] = std::int16_t(i < 8 ? 100 + i : i);
            dialog.bankMap[size_t(128 + i)] = std::int16_t(i < 8 ? 4 : 0);
        }
        Shoot(dialog, QStringLiteral("bankmap-dialog"));
    }
    // Removes the shared name added above so later tests do not see it.
    GetSimmNameList().erase(4);
}
