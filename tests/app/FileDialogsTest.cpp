// The file dialogs without a display: the file types each offers, the
// description shown for the type picked, the extension a typed name gets, the
// path and type index handed back, and the instrument definition options
// (their enable rules, and their values after OK and after Cancel alike).
#include "app/FileDialogs.h"

#include "core/MessageBox.h"

#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <set>

#include <gtest/gtest.h>

namespace {

class FileDialogsTest : public ::testing::Test {
protected:
    // Clears the script so a later DoModal does not call a lambda whose by-reference captures
    // (this test's dir and dialogs) are gone.
    void TearDown() override { SetFileDialogScript({}); }
    // A fresh folder for each test; QTemporaryDir deletes it and its files when the fixture is
    // destroyed.
    QTemporaryDir dir;
};

} // namespace

TEST(FileTypeStrings, BecomeNameFiltersWithEveryFileForStarDotStar)
{
    EXPECT_EQ(NameFiltersFromTypeString(LoadResourceString(131)),
              (QStringList{QStringLiteral("Preset Files (*.xml)"), QStringLiteral("Sysex Files (*.sysex *.syx)"),
                           QStringLiteral("All Files (*)")}));
    EXPECT_EQ(NameFiltersFromTypeString(LoadResourceString(140)),
              (QStringList{QStringLiteral("Scala Files (*.scl)"), QStringLiteral("All Files (*)")}));
    EXPECT_EQ(NameFiltersFromTypeString(LoadResourceString(299)),
              (QStringList{QStringLiteral("Instrument Files (*.ins)"), QStringLiteral("All Files (*)")}));
    // A worked case: the semicolons inside the description's brackets become spaces, and the
    // closing "||" ends the list without adding an empty filter.
    EXPECT_EQ(NameFiltersFromTypeString(QStringLiteral("Two (*.a;*.b)|*.a;*.b||")),
              (QStringList{QStringLiteral("Two (*.a *.b)")}));
    // An empty type string gives no filters at all, not one empty entry.
    EXPECT_TRUE(NameFiltersFromTypeString(QString()).isEmpty());
}

TEST_F(FileDialogsTest, ModesAndFileTypesOfEachDialog)
{
    FileDlg openPreset(true, QString(), nullptr);
    EXPECT_EQ(openPreset.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(openPreset.fileMode(), QFileDialog::ExistingFile);
    // The later tests find the "treeView" child, which is a widget of Qt's own dialog, not of a
    // native one.
    EXPECT_TRUE(openPreset.testOption(QFileDialog::DontUseNativeDialog));
    // Three filters, the same ones the first type string gives above.
    EXPECT_EQ(openPreset.nameFilters().size(), 3);
    FileDlg savePreset(false, QString(), nullptr);
    EXPECT_EQ(savePreset.acceptMode(), QFileDialog::AcceptSave);
    // A save dialog keeps Qt's question before it overwrites an existing file.
    EXPECT_FALSE(savePreset.testOption(QFileDialog::DontConfirmOverwrite));
    SysexFileDlg sysex(false, QString(), nullptr);
    EXPECT_EQ(sysex.nameFilters().value(0), QStringLiteral("Sysex Files (*.sysex *.syx)"));
    ScalaFileDlg scala(QString(), nullptr);
    EXPECT_TRUE(scala.IsOpenDialog());
    EXPECT_EQ(scala.fileMode(), QFileDialog::ExistingFile);
    SonarFileDlg sonar(QString(), true, true, nullptr);
    // The instrument definition dialog only saves.
    EXPECT_FALSE(sonar.IsOpenDialog());
    EXPECT_EQ(sonar.nameFilters().value(0), QStringLiteral("Instrument Files (*.ins)"));
}

TEST_F(FileDialogsTest, DescriptionFollowsTheFileTypePicked)
{
    struct Case {
        const char* dialog;
        // Indexes are 1-based: for the preset dialog, 1 is its first type and 3 its last.
        int type; // 0: as the dialog starts
        unsigned text;
    };
    // Picking type 1 gives the text the dialog starts with. The preset dialog's second type shares
    // its text with the SysEx dialog's start. The last type of all three dialogs shares one text.
    const Case cases[] = {
        {"preset", 0, 134}, {"preset", 2, 138}, {"preset", 3, 141}, {"preset", 1, 134},
        {"sysex", 0, 138},  {"sysex", 2, 141},  {"sysex", 1, 138},
        {"scala", 0, 137},  {"scala", 2, 141},  {"scala", 1, 137},
    };
    for (const Case& c : cases) {
        std::unique_ptr<FileDialogBase> dlg;
        if (QLatin1String(c.dialog) == QLatin1String("preset"))
            dlg = std::make_unique<FileDlg>(true, QString(), nullptr);
        else if (QLatin1String(c.dialog) == QLatin1String("sysex"))
            dlg = std::make_unique<SysexFileDlg>(true, QString(), nullptr);
        else
            dlg = std::make_unique<ScalaFileDlg>(QString(), nullptr);
        // Type 0 skips the selection, so the text checked is the starting one.
        if (c.type)
            dlg->SelectFileType(c.type);
        EXPECT_EQ(dlg->DescriptionText(), LoadResourceString(c.text)) << c.dialog << " type " << c.type;
    }
    EXPECT_TRUE(LoadResourceString(137).endsWith(QStringLiteral("https://www.huygens-fokker.org/scala/")));
    SonarFileDlg sonar(QString(), true, true, nullptr);
    // The instrument definition dialog has no description text.
    EXPECT_TRUE(sonar.DescriptionText().isEmpty());
}

TEST_F(FileDialogsTest, TypedNameGetsTheExtensionOfTheTypePicked)
{
    struct Case {
        int type;
        const char* typed;
        const char* expected;
    };
    // Preset dialog: the XML type, the SysEx type, and every file (the dialog's own "xml").
    const Case cases[] = {{1, "bass", "bass.xml"},
                          {2, "bass", "bass.sysex"},
                          {3, "bass", "bass.xml"},
                          {2, "bass.xml", "bass.xml"},
                          {2, "lead.SYSEX", "lead.SYSEX"}};
    for (const Case& c : cases) {
        FileDlg dlg(false, QString(), nullptr);
        // DoModal runs this script instead of showing the dialog. Choose sets the path and the
        // type as a user would, and the script's return value becomes DoModal's result.
        SetFileDialogScript([&](FileDialogBase& d) {
            d.Choose(dir.filePath(QLatin1String(c.typed)), c.type);
            return int(QDialog::Accepted);
        });
        // ASSERT ends the test here, because the path checks below mean nothing without an accept.
        ASSERT_EQ(dlg.DoModal(), QDialog::Accepted);
        // Worked: type 2 and "bass" give "bass.sysex". "bass.xml" already has an extension and
        // keeps it under type 2. "lead.SYSEX" is kept as typed, with its case unchanged.
        EXPECT_EQ(dlg.GetPathName(), dir.filePath(QLatin1String(c.expected))) << c.type << " " << c.typed;
        // The index handed back is the one chosen, on the same 1-based count.
        EXPECT_EQ(dlg.GetFilterIndex(), c.type);
    }
    // The dialogs that start with a point in their default extension.
    SysexFileDlg sysex(false, QString(), nullptr);
    // The suffix is given without its point, as QFileDialog's defaultSuffix expects.
    EXPECT_EQ(sysex.CurrentDefaultSuffix(), QStringLiteral("sysex"));
    sysex.SelectFileType(2);
    // The last type does not change the suffix the SysEx dialog adds.
    EXPECT_EQ(sysex.CurrentDefaultSuffix(), QStringLiteral("sysex"));
    SonarFileDlg sonar(QString(), false, false, nullptr);
    EXPECT_EQ(sonar.CurrentDefaultSuffix(), QStringLiteral("ins"));
    // An open dialog takes the path as chosen.
    ScalaFileDlg scala(QString(), nullptr);
    SetFileDialogScript([&](FileDialogBase& d) {
        d.Choose(dir.filePath(QStringLiteral("scale")));
        return int(QDialog::Accepted);
    });
    ASSERT_EQ(scala.DoModal(), QDialog::Accepted);
    // No ".scl" is added to a name chosen in an open dialog.
    EXPECT_EQ(scala.GetPathName(), dir.filePath(QStringLiteral("scale")));
}

TEST_F(FileDialogsTest, RealDialogAddsTheTypeExtensionToATypedName)
{
    // Qt's own dialog, not run: the name typed into it and the type picked.
    FileDlg dlg(false, dir.filePath(QStringLiteral("first.xml")), nullptr);
    // A starting path makes the dialog open in that path's folder.
    EXPECT_EQ(dlg.directory().absolutePath(), QDir(dir.path()).absolutePath());
    dlg.SelectFileType(2);
    dlg.selectFile(QStringLiteral("pad"));
    // QFileDialog in save mode adds its defaultSuffix to a name without one, so SelectFileType
    // must have set that suffix to "sysex".
    EXPECT_EQ(dlg.selectedFiles().value(0), QDir(dir.path()).absoluteFilePath(QStringLiteral("pad.sysex")));
}

TEST_F(FileDialogsTest, CancelGivesNoPath)
{
    // A path is chosen, but the dialog is cancelled: the path must not come through.
    SetFileDialogScript([&](FileDialogBase& d) {
        d.Choose(dir.filePath(QStringLiteral("x.sysex")));
        return int(QDialog::Rejected);
    });
    SysexFileDlg dlg(true, QString(), nullptr);
    EXPECT_EQ(dlg.DoModal(), QDialog::Rejected);
    EXPECT_TRUE(dlg.GetPathName().isEmpty());
}

TEST_F(FileDialogsTest, SonarOptionsEnableRules)
{
    struct Case {
        bool sysexDumps;
        bool arpsAndBeats;
        bool keyMapChecked;
        bool keyMapEnabled;
        bool beatsVisible;
        // The rows show the rules: the key map box is enabled only with SysEx dumps; the beats box
        // shows only with arpeggios and beats, and is enabled only while the key map box is
        // checked.
        bool beatsEnabled; ///< looked at only while the box is shown
    };
    const Case cases[] = {
        {false, false, false, false, false, false},
        {false, true, false, false, true, false},
        {true, false, true, true, false, false},
        {true, true, true, true, true, true},
        {true, true, false, true, true, false},
    };
    for (const Case& c : cases) {
        SonarFileDlg dlg(QString(), c.arpsAndBeats, c.sysexDumps, nullptr);
        dlg.insertKeyMap = true; // asked for, but only a module with SysEx dumps can have it
        // The one row with dumps but the key map not wanted turns the request off. Rows without
        // dumps keep it on, to show the box still opens unchecked there.
        if (!c.keyMapChecked && c.sysexDumps)
            dlg.insertKeyMap = false;
        // The boxes are checked as they stand when the dialog would be shown; the script then
        // cancels.
        SetFileDialogScript([&](FileDialogBase&) {
            EXPECT_EQ(dlg.InsertKeyMapBox()->isChecked(), c.keyMapChecked);
            EXPECT_EQ(dlg.InsertKeyMapBox()->isEnabled(), c.keyMapEnabled);
            EXPECT_EQ(!dlg.BeatsTriggersBox()->isHidden(), c.beatsVisible);
            if (c.beatsVisible) {
                EXPECT_EQ(dlg.BeatsTriggersBox()->isEnabled(), c.beatsEnabled);
            }
            return int(QDialog::Rejected);
        });
        // The result is not needed, because the checks run inside the script.
        dlg.DoModal();
    }
    // Clicking "Insert Keymap Data" runs the rules again.
    SonarFileDlg dlg(QString(), true, true, nullptr);
    SetFileDialogScript([&](FileDialogBase&) {
        // Nothing has set insertKeyMap, so the key map box opens unchecked and the beats box
        // disabled.
        EXPECT_FALSE(dlg.BeatsTriggersBox()->isEnabled());
        dlg.InsertKeyMapBox()->click();
        EXPECT_TRUE(dlg.BeatsTriggersBox()->isEnabled());
        dlg.InsertKeyMapBox()->click();
        EXPECT_FALSE(dlg.BeatsTriggersBox()->isEnabled());
        return int(QDialog::Rejected);
    });
    dlg.DoModal();
}

TEST_F(FileDialogsTest, SonarOptionsAreReadBackAfterOkAndAfterCancel)
{
    // The same edits are made under OK and under Cancel, and the same values must come back either
    // way.
    for (int result : {int(QDialog::Accepted), int(QDialog::Rejected)}) {
        SonarFileDlg dlg(QString(), true, true, nullptr);
        dlg.deviceName = QStringLiteral("Proteus 2000");
        SetFileDialogScript([&](FileDialogBase& d) {
            // The starting states: unique names on, the no-category option off.
            EXPECT_TRUE(dlg.UniqueNamesBox()->isChecked());
            EXPECT_FALSE(dlg.NoCategoryBox()->isChecked());
            EXPECT_EQ(dlg.DeviceNameEdit()->text(), QStringLiteral("Proteus 2000"));
            dlg.UniqueNamesBox()->setChecked(false);
            dlg.NoCategoryBox()->setChecked(true);
            // The key map box starts unchecked, so this click turns it on, which also enables the
            // beats box.
            dlg.InsertKeyMapBox()->click();
            dlg.BeatsTriggersBox()->setChecked(true);
            dlg.DeviceNameEdit()->setText(QStringLiteral("P2K"));
            d.Choose(dir.filePath(QStringLiteral("proteus")));
            return result;
        });
        EXPECT_EQ(dlg.DoModal(), result);
        // These fields hold the edited values even after Cancel; only the path depends on the
        // result.
        EXPECT_FALSE(dlg.onlyUniqueUserPresets);
        EXPECT_TRUE(dlg.includeNoCategory);
        EXPECT_TRUE(dlg.insertKeyMap);
        EXPECT_TRUE(dlg.includeBeatsTriggers);
        EXPECT_EQ(dlg.deviceName, QStringLiteral("P2K"));
        // Only an accepted dialog gives a path, and it gets ".ins" added: "proteus" becomes
        // "proteus.ins".
        EXPECT_EQ(dlg.GetPathName(),
                  result == QDialog::Accepted ? dir.filePath(QStringLiteral("proteus.ins")) : QString());
    }
}

TEST_F(FileDialogsTest, DialogRunByTheUserHandsBackWhatWasAccepted)
{
    // The dialog as the user meets it (opened without blocking): a typed name
    // and OK; the instrument options are read back when it closes.
    SysexFileDlg save(false, QString(), nullptr);
    save.setDirectory(dir.path());
    // open() shows the dialog and returns at once, unlike exec(), so the test can keep working on
    // it.
    save.open();
    save.selectFile(QStringLiteral("setup"));
    // The fresh folder has no "setup.sysex", so accepting raises no overwrite question.
    QMetaObject::invokeMethod(&save, "accept"); // as the OK button does
    EXPECT_EQ(save.result(), QDialog::Accepted);
    // The first type's suffix is added to the typed name.
    EXPECT_EQ(save.GetPathName(), QDir(dir.path()).absoluteFilePath(QStringLiteral("setup.sysex")));
    // The first type reports index 1.
    EXPECT_EQ(save.GetFilterIndex(), 1);

    SonarFileDlg sonar(QString(), true, true, nullptr);
    sonar.deviceName = QStringLiteral("Audity");
    sonar.open();
    sonar.NoCategoryBox()->setChecked(true);
    // Cancelled with no script in place: the options are still read back from the widgets as the
    // dialog closes.
    sonar.reject();
    EXPECT_TRUE(sonar.GetPathName().isEmpty());
    EXPECT_TRUE(sonar.includeNoCategory);
    // The name edit was not touched, so the name given before opening comes back.
    EXPECT_EQ(sonar.deviceName, QStringLiteral("Audity"));
}

namespace {

// The names the dialog's file list shows once its folder has been read.
std::set<QString> ShownNames(QFileDialog& dlg)
{
    // "treeView" is the object name of the detail list in Qt's own dialog.
    const QTreeView* view = dlg.findChild<QTreeView*>(QStringLiteral("treeView"));
    std::set<QString> names;
    // An empty set makes a QTRY_COMPARE keep polling until it times out, rather than crash.
    if (!view)
        return names;
    // The root index is the folder shown, so its rows are the files listed.
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
        names.insert(view->model()->index(row, 0, root).data().toString());
    return names;
}

} // namespace

TEST_F(FileDialogsTest, SysexTypesShowTheSyxFilesTheProgramReads)
{
    // Both SysEx extensions, plus two other files that a SysEx filter must hide.
    for (const char* name : {"bass.syx", "lead.sysex", "song.mid", "pad.xml"}) {
        QFile f(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\xF0\xF7", 2);
    }
    const std::set<QString> sysexFiles{QStringLiteral("bass.syx"), QStringLiteral("lead.sysex")};
    {
        // Starting on an existing file opens the dialog in its folder.
        SysexFileDlg dlg(true, dir.filePath(QStringLiteral("lead.sysex")), nullptr);
        dlg.show();
        // QTRY_COMPARE polls, because the file system model fills the list after the dialog is
        // shown.
        QTRY_COMPARE(ShownNames(dlg), sysexFiles);
    }
    {
        FileDlg dlg(true, dir.filePath(QStringLiteral("pad.xml")), nullptr);
        dlg.show();
        // The preset dialog's first type lists only the .xml file.
        QTRY_COMPARE(ShownNames(dlg), std::set<QString>{QStringLiteral("pad.xml")});
        dlg.SelectFileType(2);
        // Switching to the second type refilters the list to the SysEx files.
        QTRY_COMPARE(ShownNames(dlg), sysexFiles);
        EXPECT_EQ(dlg.DescriptionText(), LoadResourceString(138));
    }
}

TEST_F(FileDialogsTest, DetailColumnsAreShownWhole)
{
    QFile f(dir.filePath(QStringLiteral("a-rather-long-preset-name-for-the-list.sysex")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Starts in the folder of the one file created.
    SysexFileDlg dlg(true, f.fileName(), nullptr);
    dlg.show();
    // Waits until the list holds that file, so the columns have content to size against.
    QTRY_COMPARE(ShownNames(dlg).size(), std::size_t(1));
    QTreeView* view = dlg.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr);
    // Lets any column resizing queued after the list filled take effect before the sizes are read.
    QCoreApplication::processEvents();
    const QHeaderView* header = view->header();
    // Column 0, the name, is left out; only the detail columns are checked.
    for (int column = 1; column < header->count(); ++column) {
        SCOPED_TRACE(column);
        if (header->isSectionHidden(column))
            continue;
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            const QString text = view->model()->index(row, column, root).data().toString();
            // A margin of 4 pixels beyond the text's width is required, so text that only just
            // fits still fails.
            EXPECT_GT(header->sectionSize(column), view->fontMetrics().horizontalAdvance(text) + 4)
                << "the text fits: " << text.toStdString();
        }
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << "the heading fits";
        // The column's right edge must lie within the viewport, so it can be read without
        // scrolling sideways.
        EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column), view->viewport()->width())
            << "inside the list";
    }
}
