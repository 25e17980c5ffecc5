// The mappings dialog over XML texts: the tree it builds for the current
// configuration, its context menu, label and value editing, the groups it
// removes again on OK, and a configuration name that no query could hold.
#include "AppDialogTestSupport.h"

#include "app/MappingsDlg.h"
#include "connection/Proteus.h"
#include "core/GlobalResources.h"
#include "core/XMLDocument.h"
#include "dump/RomDataCache.h"
#include "module/Capabilities.h"
#include "module/NameLists.h"
#include "module/SimmData.h"
#include "module/StackedProgress.h"
#include "ui/controls/EditCtrls.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeWidgetItem>

using apptest::AppDialogTest;

namespace {

// Gives each test a module with two SIMM slots and a name for SIMM id 4, so every kind's "Simms"
// branch in the tree shows a "Composer" entry.
class Mappings : public AppDialogTest {
protected:
    void SetUp() override
    {
        // The base setup runs first because it creates the proteus object that SetSimms is called
        // on.
        AppDialogTest::SetUp();
        const SimmSlot simms[] = {{.simmId = 4, .presets = 512}, {.simmId = 0, .presets = 128}};
        proteus->hardwareConfig.SetSimms(simms);
        GetSimmNameList()[4] = QStringLiteral("Composer");
    }
    // Removes the name that SetUp added before the base teardown runs, so later tests see the
    // shared name list as it was.
    void TearDown() override
    {
        GetSimmNameList().erase(4);
        AppDialogTest::TearDown();
    }

    std::unique_ptr<MappingsDlg> Open(const QString& xml)
    {
        // The XML is set before show so that the tree is built from it. Processing events lets the
        // work queued by showing run before the caller inspects the tree.
        auto dialog = std::make_unique<MappingsDlg>(QStringLiteral("Mappings Dialog"), &panel, nullptr);
        dialog->SetXML(xml);
        dialog->show();
        QCoreApplication::processEvents();
        return dialog;
    }
    /// OK, then the result loaded.
    static XMLDocument Close(MappingsDlg& dialog)
    {
        // OnCommand with IdOk takes the same path as the OK button. A load failure prints the
        // dialog's text, and the document is still returned, empty.
        dialog.OnCommand(cmd::IdOk);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        XMLDocument doc;
        EXPECT_TRUE(doc.Create() && doc.LoadXML(dialog.GetXML())) << dialog.GetXML().toStdString();
        return doc;
    }
    // The XPath is evaluated from the document element, so "//" patterns search the whole
    // document. No match gives 0.
    static int Count(const XMLDocument& doc, const char* xpath)
    {
        std::vector<XMLNode> nodes;
        doc.GetDocumentElement().SelectNodes(QString::fromLatin1(xpath), nodes);
        return int(nodes.size());
    }
    /// The item reached by labels from the root level.
    static QTreeWidgetItem* Find(MappingsDlg& dialog, const QStringList& path)
    {
        // Walks one level per label from the invisible root, taking the first child whose column-0
        // text matches exactly. Any missing label gives nullptr, and an empty path gives the
        // invisible root. For example {"Preset", "Simms", "Composer"} descends three levels.
        QTreeWidgetItem* at = dialog.Tree()->invisibleRootItem();
        for (const QString& label : path) {
            QTreeWidgetItem* next = nullptr;
            for (int i = 0; i < at->childCount() && !next; ++i)
                if (at->child(i)->text(0) == label)
                    next = at->child(i);
            if (!next)
                return nullptr;
            at = next;
        }
        return at;
    }
    static QStringList MenuTexts(MappingsDlg& dialog)
    {
        // The menu is built but never shown. Separators become "-" so tests can compare its
        // layout, and a null menu gives an empty list. Action texts keep their tab and shortcut.
        QStringList texts;
        if (std::unique_ptr<QMenu> menu = dialog.MakeTreeMenu())
            for (QAction* a : menu->actions())
                texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return texts;
    }
    static QStringList Children(QTreeWidgetItem* item)
    {
        QStringList labels;
        // A null item gives an empty list, so Children(Find(...)) on a missing path fails the
        // comparison instead of crashing.
        for (int i = 0; item && i < item->childCount(); ++i)
            labels << item->child(i)->text(0);
        return labels;
    }
};

// A device for "Settings" with no content. The tests show that "Settings" is the fixture's current
// configuration: this device fills the tree, while a "Studio" device alone leaves it empty.
const QString kDeviceOnly = QStringLiteral("<Mappings><DEVICE ID=\"Settings\"/></Mappings>");

} // namespace

TEST_F(Mappings, WithoutTheConfigurationsDeviceTheTreeIsEmpty)
{
    // Only a device for another configuration, so no branch is built. The tooltip entry is still
    // offered, and OK must leave that device and its CONTROLLERS alone without adding a device for
    // "Settings".
    const QString xml = QStringLiteral("<Mappings><DEVICE ID=\"Studio\"><CONTROLLERS/></DEVICE></Mappings>");
    auto dialog = Open(xml);
    EXPECT_EQ(dialog->Tree()->topLevelItemCount(), 0);
    EXPECT_EQ(MenuTexts(*dialog), QStringList{QStringLiteral("Edit Tooltip...\tShift+F2")});
    EXPECT_FALSE(dialog->ValueEdit()->isEnabled());
    const XMLDocument doc = Close(*dialog);
    EXPECT_EQ(Count(doc, "//DEVICE"), 1);
    EXPECT_EQ(Count(doc, "//DEVICE[@ID='Studio']/CONTROLLERS"), 1);

    // Text that cannot be loaded gives an empty tree and comes back as it was.
    auto broken = Open(QStringLiteral("<Mappings><DEVICE"));
    EXPECT_EQ(broken->Tree()->topLevelItemCount(), 0);
    // Close is not used here because loading this text would fail. GetXML still returns the
    // unparsable input character for character.
    broken->OnCommand(cmd::IdOk);
    EXPECT_EQ(broken->GetXML(), QStringLiteral("<Mappings><DEVICE"));
}

TEST_F(Mappings, TheTreeShowsKindsRomsAndControllersSortedAtTheRootOnly)
{
    // All kinds plus the 16-controller capability. The roots come out alphabetical, with
    // "Controllers" placed among the kind names.
    SetCapabilities(apptest::kAllKinds | CAP_16_CONTROLLERS);
    auto dialog = Open(kDeviceOnly);
    QStringList roots;
    for (int i = 0; i < dialog->Tree()->topLevelItemCount(); ++i)
        roots << dialog->Tree()->topLevelItem(i)->text(0);
    EXPECT_EQ(roots, (QStringList{"Arp", "Controllers", "Demo", "Instrument", "Preset", "Riff", "Setup"}));
    EXPECT_EQ(Children(Find(*dialog, {"Preset"})), (QStringList{"Mappings", "Simms"}));
    EXPECT_EQ(Children(Find(*dialog, {"Preset", "Simms"})), QStringList{"Composer"});
    EXPECT_EQ(Children(Find(*dialog, {"Preset", "Simms", "Composer"})), (QStringList{"Mappings", "Names"}));
    // Controllers keep the module's order.
    const QStringList controllers = Children(Find(*dialog, {"Controllers"}));
    // 19 labels: "A" at index 0 and "P" at index 15, then FS1 to FS3. If the list were sorted
    // alphabetically, "FS1" would come before "P", so this order shows the module's order is kept.
    ASSERT_EQ(controllers.size(), 19);
    EXPECT_EQ(controllers.first(), QStringLiteral("A"));
    EXPECT_EQ(controllers.mid(15), (QStringList{"P", "FS1", "FS2", "FS3"}));
}

TEST_F(Mappings, OkOnABareDeviceLeavesTheControllersAndNoEmptyGroups)
{
    struct Case {
        std::uint32_t caps;
        int controllers;
    };
    // The controller count follows the capability: 19 with CAP_16_CONTROLLERS and 15 without it.
    for (const Case c : {Case{apptest::kAllKinds | CAP_16_CONTROLLERS, 19}, Case{apptest::kAllKinds, 15}}) {
        SetCapabilities(c.caps);
        auto dialog = Open(kDeviceOnly);
        // OK on a bare device writes a CONTROLLERS list with each controller's default label, such
        // as 'Decay/Rls' for F. No OBJECT is written, because no kind has any entries.
        const XMLDocument doc = Close(*dialog);
        EXPECT_EQ(Count(doc, "//DEVICE/CONTROLLERS/CONTROLLER"), c.controllers);
        EXPECT_EQ(Count(doc, "//OBJECT"), 0);
        EXPECT_EQ(Count(doc, "//CONTROLLER[@ID='F'][.='Decay/Rls']"), 1);
        // Controller M exists only in the 19-controller set.
        EXPECT_EQ(Count(doc, "//CONTROLLER[@ID='M']"), c.controllers == 19 ? 1 : 0);

        // Reopening finds them again: no duplicates, a user's label kept.
        const QString again = doc.GetXML().replace(QStringLiteral(">Tone<"), QStringLiteral(">Brightness<"));
        auto reopened = Open(again);
        const XMLDocument second = Close(*reopened);
        // The count is unchanged after the second OK, so the dialog reused the existing CONTROLLER
        // elements rather than appending defaults again. The check on A shows the user's text was
        // not reset.
        EXPECT_EQ(Count(second, "//CONTROLLER"), c.controllers);
        EXPECT_EQ(Count(second, "//CONTROLLER[@ID='A'][.='Brightness']"), 1);
    }
}

TEST_F(Mappings, MenuItemsFollowTheSelectedItem)
{
    // The menu depends only on the current item. Groups that cannot take entries, and controllers,
    // get just the tooltip entry.
    auto dialog = Open(kDeviceOnly);
    const QString tip = QStringLiteral("Edit Tooltip...\tShift+F2");
    EXPECT_EQ(MenuTexts(*dialog), QStringList{tip}); // nothing selected
    struct Case {
        QStringList path;
        QStringList menu;
    };
    const Case cases[] = {
        {{"Preset"}, {tip}},
        {{"Preset", "Mappings"}, {"Add New Mapping", "-", tip}},
        {{"Preset", "Simms"}, {tip}},
        {{"Preset", "Simms", "Composer", "Names"}, {"Add New Name", "-", tip}},
        {{"Controllers", "B"}, {tip}},
    };
    for (const Case& c : cases) {
        QTreeWidgetItem* item = Find(*dialog, c.path);
        ASSERT_TRUE(item) << c.path.join('/').toStdString();
        dialog->Tree()->setCurrentItem(item);
        EXPECT_EQ(MenuTexts(*dialog), c.menu) << c.path.join('/').toStdString();
    }
    // Adding a mapping makes the new item current, which is why the next menu offers "Delete
    // Mapping" rather than "Add New Mapping".
    dialog->Tree()->setCurrentItem(Find(*dialog, {"Preset", "Mappings"}));
    dialog->OnTreeCommand(MappingsDlg::AddMappingCommand);
    EXPECT_EQ(MenuTexts(*dialog), (QStringList{"Delete Mapping", "-", tip}));
    // Each kind has its own Simms/Composer/Names branch, so this Names group belongs to Arp, not
    // to the Preset branch used above.
    dialog->Tree()->setCurrentItem(Find(*dialog, {"Arp", "Simms", "Composer", "Names"}));
    dialog->OnTreeCommand(MappingsDlg::AddNameCommand);
    EXPECT_EQ(MenuTexts(*dialog), (QStringList{"Delete Name", "-", tip}));
}

TEST_F(Mappings, ANewNameTakesTheSmallestFreeNumber)
{
    // The existing name IDs are 0, 1 and 3. The smallest non-negative number not among them is 2.
    const QString xml = QStringLiteral(
        "<Mappings><DEVICE ID=\"Settings\"><OBJECT ID=\"Preset\"><SIMM ID=\"4\" NAME=\"Composer\"><NAMES>"
        "<NAME ID=\"0\">Grand</NAME><NAME ID=\"1\">Upright</NAME><NAME ID=\"3\">Rhodes</NAME>"
        "</NAMES></SIMM></OBJECT></DEVICE></Mappings>");
    auto dialog = Open(xml);
    QTreeWidgetItem* names = Find(*dialog, {"Preset", "Simms", "Composer", "Names"});
    ASSERT_TRUE(names);
    EXPECT_EQ(Children(names), (QStringList{"0", "1", "3"}));
    dialog->Tree()->setCurrentItem(names);
    // The new name is inserted in numeric order between 1 and 3, becomes current, and enables the
    // value box.
    dialog->OnTreeCommand(MappingsDlg::AddNameCommand);
    EXPECT_EQ(Children(names), (QStringList{"0", "1", "2", "3"}));
    EXPECT_EQ(dialog->Tree()->currentItem()->text(0), QStringLiteral("2"));
    EXPECT_TRUE(dialog->ValueEdit()->isEnabled());
    // The new entry's value starts empty, so the typed text is the whole value that Close finds.
    QTest::keyClicks(dialog->ValueEdit(), QStringLiteral("Wurli"));
    const XMLDocument doc = Close(*dialog);
    EXPECT_EQ(Count(doc, "//SIMM[@ID='4']/NAMES/NAME"), 4);
    EXPECT_EQ(Count(doc, "//NAME[@ID='2'][.='Wurli']"), 1);
}

TEST_F(Mappings, ValuesAndLabelsAreEditedInPlace)
{
    const QString xml = QStringLiteral(
        "<Mappings><DEVICE ID=\"Settings\"><OBJECT ID=\"Preset\"><MAPPINGS><MAPPING ID=\"Pno\">Piano</MAPPING>"
        "</MAPPINGS><SIMM ID=\"4\" NAME=\"Composer\"><NAMES><NAME ID=\"7\">Strings</NAME></NAMES></SIMM></OBJECT>"
        "</DEVICE></Mappings>");
    auto dialog = Open(xml);
    QTreeWidgetItem* mapping = Find(*dialog, {"Preset", "Mappings", "Pno"});
    QTreeWidgetItem* name = Find(*dialog, {"Preset", "Simms", "Composer", "Names", "7"});
    ASSERT_TRUE(mapping && name);

    // A group disables and empties the value box; a mapping shows its text.
    dialog->Tree()->setCurrentItem(mapping);
    EXPECT_EQ(dialog->ValueEdit()->text(), QStringLiteral("Piano"));
    // Moving to the group disables and clears the box. Moving back refills it before the edit.
    dialog->Tree()->setCurrentItem(mapping->parent());
    EXPECT_FALSE(dialog->ValueEdit()->isEnabled());
    EXPECT_TRUE(dialog->ValueEdit()->text().isEmpty());
    dialog->Tree()->setCurrentItem(mapping);
    // Selecting everything first makes the typing replace "Piano" rather than insert into it.
    dialog->ValueEdit()->selectAll();
    QTest::keyClicks(dialog->ValueEdit(), QStringLiteral("Grand Piano"));

    // Only mapping and name labels can be edited; a name's label takes digits only.
    EXPECT_FALSE(dialog->CanEditLabel(mapping->parent()));
    EXPECT_FALSE(dialog->CanEditLabel(Find(*dialog, {"Controllers", "A"})));
    // A mapping label is not restricted to digits, so a dot is accepted.
    EXPECT_TRUE(dialog->EndLabelEdit(mapping, QStringLiteral("Pno.")));
    dialog->Tree()->setCurrentItem(name);
    // editItem opens the tree's own in-place editor. findChild then finds the line edit that the
    // tree created for it.
    dialog->Tree()->editItem(name);
    auto* editor = dialog->Tree()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    editor->selectAll();
    // The editor drops the letters as they are typed, so "x1y2" arrives as "12".
    QTest::keyClicks(editor, QStringLiteral("x1y2"));
    EXPECT_EQ(editor->text(), QStringLiteral("12"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The Return key commits the edit, and processing events lets that commit reach the item.
    QCoreApplication::processEvents();
    EXPECT_EQ(name->text(0), QStringLiteral("12"));
    // A label with letters is refused, and the name keeps 12, as the saved document confirms.
    EXPECT_FALSE(dialog->EndLabelEdit(name, QStringLiteral("twelve")));
    EXPECT_FALSE(dialog->EndLabelEdit(name, QString())); // an emptied label changes nothing

    // The renamed mapping keeps its edited value without leaving a second MAPPING behind. The
    // renumbered name keeps its text.
    const XMLDocument doc = Close(*dialog);
    EXPECT_EQ(Count(doc, "//MAPPING[@ID='Pno.'][.='Grand Piano']"), 1);
    EXPECT_EQ(Count(doc, "//MAPPING"), 1);
    EXPECT_EQ(Count(doc, "//NAME[@ID='12'][.='Strings']"), 1);
}

TEST_F(Mappings, DeletingTheLastEntriesRemovesTheEmptyGroupsOnOk)
{
    // Riff's Composer SIMM holds a single name. The Studio device's Arp MAPPINGS holds only
    // whitespace.
    const QString xml = QStringLiteral(
        "<Mappings><DEVICE ID=\"Settings\"><OBJECT ID=\"Riff\"><SIMM ID=\"4\" NAME=\"Composer\"><NAMES>"
        "<NAME ID=\"1\">Groove</NAME></NAMES></SIMM></OBJECT></DEVICE>"
        "<DEVICE ID=\"Studio\"><OBJECT ID=\"Arp\"><MAPPINGS>  </MAPPINGS></OBJECT><CONTROLLERS/></DEVICE></Mappings>");
    auto dialog = Open(xml);
    QTreeWidgetItem* name = Find(*dialog, {"Riff", "Simms", "Composer", "Names", "1"});
    ASSERT_TRUE(name);
    dialog->Tree()->setCurrentItem(name);
    // Deleting the only name removes its item at once. The now-empty groups stay in the document
    // until OK.
    dialog->OnTreeCommand(MappingsDlg::DeleteNameCommand);
    EXPECT_FALSE(Find(*dialog, {"Riff", "Simms", "Composer", "Names", "1"}));
    // After OK no OBJECT or SIMM is left: neither the Riff group emptied by the delete nor
    // Studio's whitespace-only group on the other device. Both DEVICE elements remain, and so does
    // Studio's empty CONTROLLERS.
    const XMLDocument doc = Close(*dialog);
    EXPECT_EQ(Count(doc, "//OBJECT"), 0);
    EXPECT_EQ(Count(doc, "//SIMM"), 0);
    EXPECT_EQ(Count(doc, "//DEVICE"), 2);
    EXPECT_EQ(Count(doc, "//DEVICE[@ID='Studio']/CONTROLLERS"), 1);
}

TEST_F(Mappings, AConfigurationNameWithQuotesFindsItsDevice)
{
    // One name contains an apostrophe and the other double quotes. An XPath string literal cannot
    // contain the quote character that delimits it, so neither name can be put in a literal with
    // both kinds of quote.
    for (const QString& configuration : {QStringLiteral("Bob's Studio"), QStringLiteral("The \"Big\" Rig")}) {
        GetGlobalConfigurations().SetKeyName(configuration);
        XMLDocument source;
        ASSERT_TRUE(source.Create() && source.LoadXML(u"<Mappings/>"));
        // The devices are built with SetAttribute, so the XML library escapes the quotes in the
        // ID.
        XMLElement device = source.CreateElement(u"DEVICE");
        device.SetAttribute(u"ID", configuration);
        XMLElement root = source.GetDocumentElement();
        root.AppendChild(device);
        XMLElement other = source.CreateElement(u"DEVICE");
        other.SetAttribute(u"ID", QStringLiteral("Settings"));
        root.AppendChild(other);

        auto dialog = Open(source.GetXML());
        // Seven roots show the configuration's own device was found, not the "Settings" device
        // that follows it.
        EXPECT_EQ(dialog->Tree()->topLevelItemCount(), 7) << configuration.toStdString();
        const XMLDocument doc = Close(*dialog);
        std::vector<XMLNode> devices;
        // The devices stay in their original order. Only the configuration's device gains its
        // CONTROLLERS, and "Settings" stays empty, so the dialog did not fall back to it.
        doc.GetDocumentElement().GetChildNodes(devices);
        ASSERT_EQ(devices.size(), 2u);
        std::vector<XMLNode> filled, empty;
        devices[0].GetChildNodes(filled);
        devices[1].GetChildNodes(empty);
        EXPECT_EQ(XMLElement(devices[0]).GetAttribute(u"ID"), configuration);
        EXPECT_EQ(filled.size(), 1u); // its CONTROLLERS
        EXPECT_TRUE(empty.empty());
    }
}

TEST_F(Mappings, ARightClickActsOnTheSelectedItemNotTheOneUnderTheCursor)
{
    auto dialog = Open(kDeviceOnly);
    QTreeWidgetItem* mappings = Find(*dialog, {"Preset", "Mappings"});
    QTreeWidgetItem* other = Find(*dialog, {"Arp"});
    ASSERT_TRUE(mappings && other);
    // The current item is "Mappings", while the click below lands on "Arp".
    dialog->Tree()->setCurrentItem(mappings);

    QStringList shown;
    // The timer is queued before the event is sent and fires once the popup is active. It records
    // the non-separator texts, then triggers the first action with Return, which also closes the
    // menu.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                shown << a->text();
        menu->setActiveAction(menu->actions().first());
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // The centre of Arp's row, in viewport coordinates. The global position is mapped from the
    // same point.
    const QPoint at = dialog->Tree()->visualItemRect(other).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, dialog->Tree()->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(dialog->Tree()->viewport(), &click);

    EXPECT_EQ(shown, (QStringList{"Add New Mapping", "Edit Tooltip...\tShift+F2"}));
    // The action added "New Item" under the selected "Mappings" group. Arp's children are
    // unchanged.
    EXPECT_EQ(Children(mappings), QStringList{"New Item"});
    EXPECT_EQ(other->childCount(), 2); // "Mappings" and "Simms", as before
}

TEST_F(Mappings, AnEditedObjectMappingRenamesWhatTheRomCacheLoads)
{
    // The names the ROM cache gives two presets of the Composer ROM ("CMP Preset 000").
    auto romNames = [this] {
        // A ROM entry for SIMM 4 is read through the cache for two presets. Trimming removes any
        // padding that would spoil the comparisons.
        TPtr<_SimmData> rom(new _SimmData(4, 2, 0, 0, 0, 0, 0, 1));
        StackedProgress progress(proteus.get(), false, 0, 0, u"");
        EXPECT_TRUE(RomDataCache(*proteus).LoadObjectNames(progress, rom, OBJECT_PRESET, 4, 2));
        return QStringList{rom->GetName(OBJECT_PRESET, 0).trimmed(), rom->GetName(OBJECT_PRESET, 1).trimmed()};
    };
    // An older file keeps an object mapping straight in its OBJECT: it still counts.
    ASSERT_TRUE(TheGlobalResources()->SetMappingsXML(QStringLiteral(
        "<Mappings><DEVICE ID=\"Settings\"><OBJECT ID=\"Preset\"><MAPPING ID=\"CMP\">Comp</MAPPING></OBJECT>"
        "</DEVICE></Mappings>")));
    // The mapping from "CMP" to "Comp" turns "CMP Preset 000" into "Comp Preset 000".
    EXPECT_EQ(romNames(), (QStringList{"Comp Preset 000", "Comp Preset 001"}));

    // The dialog shows that mapping among the kind's; its value is changed and a new one added.
    auto dialog = Open(TheGlobalResources()->GetMappingsXML());
    // The mapping that sat directly in OBJECT appears under the kind's "Mappings" group.
    QTreeWidgetItem* old = Find(*dialog, {"Preset", "Mappings", "CMP"});
    ASSERT_TRUE(old);
    dialog->Tree()->setCurrentItem(old);
    dialog->ValueEdit()->selectAll();
    QTest::keyClicks(dialog->ValueEdit(), QStringLiteral("Big"));
    // The add command acts on the group, so the group is made current first. The new item then
    // becomes current.
    dialog->Tree()->setCurrentItem(old->parent());
    dialog->OnTreeCommand(MappingsDlg::AddMappingCommand);
    ASSERT_TRUE(dialog->EndLabelEdit(dialog->Tree()->currentItem(), QStringLiteral("Preset")));
    // The new mapping's value starts empty, so it becomes exactly "Patch".
    QTest::keyClicks(dialog->ValueEdit(), QStringLiteral("Patch"));
    // OK is sent directly rather than through Close, because the result also has to reach the
    // global resources.
    dialog->OnCommand(cmd::IdOk);
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    // Storing the text makes the next cache load use the edited mappings.
    ASSERT_TRUE(TheGlobalResources()->SetMappingsXML(dialog->GetXML()));

    // "CMP" maps to "Big" and "Preset" maps to "Patch", so "CMP Preset 000" becomes "Big Patch
    // 000".
    EXPECT_EQ(romNames(), (QStringList{"Big Patch 000", "Big Patch 001"}));
    XMLDocument doc;
    ASSERT_TRUE(doc.Create() && doc.LoadXML(dialog->GetXML()));
    // The saved form moves the older direct mapping into MAPPINGS next to the new one and leaves
    // none directly under OBJECT.
    EXPECT_EQ(Count(doc, "//OBJECT[@ID='Preset']/MAPPINGS/MAPPING"), 2);
    EXPECT_EQ(Count(doc, "//OBJECT[@ID='Preset']/MAPPING"), 0);
}
