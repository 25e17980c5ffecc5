/*
 * Tests the shared XML documents kept by the resources object, namely tooltips, keymaps, mappings
 * and names, together with the setup names kept in the settings store. The fixture supplies
 * resources and StartWith, which loads the given tooltips, keymaps, mappings and names texts in
 * that order. It also supplies Restart, which the tests use as a save and reload, and
 * TakeMessages, which returns the messages shown to the user. The tests check both what the
 * look-ups return and the shape of the XML that stores build. They also check that storing a value
 * already held does not mark a document changed, and that texts read the same after a save and
 * reload.
 */
#include "ResourcesFixture.h"

#include "core/RegistryKey.h"

using SharedDocumentsTest = ResourcesFixture;

namespace {

// Tip 32820 has the string-table text "Reverts to the default value".
constexpr unsigned kTip = 32820;
// The string-table text of kTip. It is what GetTooltipText returns when the setting is 0 or 1, or
// when no Control holds a CDATA text for the ID.
const QString kShortTip = QStringLiteral("Reverts to the default value");

// Number of nodes the XPath selects from the context node. Used to check how many elements the
// stores built.
int Count(const XMLNode& context, QStringView xpath)
{
    std::vector<XMLNode> nodes;
    context.SelectNodes(xpath, nodes);
    return int(nodes.size());
}

// Takes every waiting log line, which empties the queue, and keeps those that contain the text.
// Lines without it are lost, so one call serves one check.
std::vector<QString> WarningsContaining(const QString& text)
{
    std::vector<QString> found;
    for (const QString& line : TheTmpLogStore().TakeWaiting())
        if (line.contains(text))
            found.push_back(line);
    return found;
}

} // namespace

// ---------------------------------------------------------------- Tooltips

TEST_F(SharedDocumentsTest, ControlTooltipDependsOnTheSettingAndShowsCrLf)
{
    StartWith("<Proteus><Controls>\n"
              "  <Control ID='32820'><![CDATA[first\nsecond]]></Control>\n"
              "  <Control ID='130'>plain text only</Control>\n"
              "</Controls></Proteus>",
              nullptr, nullptr, nullptr);
    struct Row {
        std::uint32_t setting;
        QString expected;
    };
    // EnableTooltips 0 and 1 give the string-table text. Setting 2 gives the Control's CDATA text,
    // with its newline read back as CR LF.
    for (const Row& row : {Row{0, kShortTip}, Row{1, kShortTip}, Row{2, QStringLiteral("first\r\nsecond")}}) {
        SCOPED_TRACE(row.setting);
        GetGlobalConfigurations().SetDword(EnableTooltips, row.setting);
        EXPECT_EQ(resources->GetTooltipText(kTip), row.expected);
    }
    // A Control without a CDATA section shows the string-table text.
    EXPECT_EQ(resources->GetTooltipText(130), QStringLiteral("Cancels the dialog"));
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(SharedDocumentsTest, StoringControlTooltipsBuildsOnePathAndOneText)
{
    StartWith("<Proteus><Controls><Control ID='130'>plain</Control></Controls></Proteus>", nullptr, nullptr, nullptr);
    GetGlobalConfigurations().SetDword(EnableTooltips, 2);
    const XMLElement root = resources->Document(SharedDocument::Tooltips).GetDocumentElement();

    // The text currently shown changes nothing.
    resources->SetTooltipText(kTip, kShortTip);
    EXPECT_FALSE(resources->IsChanged(SharedDocument::Tooltips));

    resources->SetTooltipText(kTip, QStringLiteral("one\r\ntwo"));
    resources->SetTooltipText(131, QStringLiteral("other"));
    resources->SetTooltipText(kTip, QStringLiteral("three\r\nfour"));
    EXPECT_TRUE(resources->IsChanged(SharedDocument::Tooltips));
    // Two stores for kTip and one for 131 give one Controls element holding three Control
    // elements: 130, 32820 and 131.
    EXPECT_EQ(Count(root, u"./Controls"), 1);
    EXPECT_EQ(Count(root, u"./Controls/Control"), 3);
    EXPECT_EQ(Count(root, u"./Controls/Control[@ID='32820']"), 1);
    const XMLNode control = root.SelectSingleNode(u"./Controls/Control[@ID='32820']");
    // The second store for kTip replaced the first: the Control holds one CDATA child and nothing
    // after it.
    EXPECT_EQ(control.GetFirstChild().GetNodeType(), XMLNodeCDATASection);
    EXPECT_TRUE(control.GetFirstChild().GetNextSibling().IsNull());
    EXPECT_EQ(resources->GetTooltipText(kTip), QStringLiteral("three\r\nfour"));

    // Writing beside plain text adds a CDATA section and keeps the text.
    resources->SetTooltipText(130, QStringLiteral("long"));
    // GetText joins the old plain text and the new CDATA text, "plain" + "long". GetTooltipText
    // reads only the CDATA part.
    EXPECT_EQ(root.SelectSingleNode(u"./Controls/Control[@ID='130']").GetText(), QStringLiteral("plainlong"));
    EXPECT_EQ(resources->GetTooltipText(130), QStringLiteral("long"));

    // Line ends are normalised once: reading and storing the same text again,
    // in either convention, is not a change; nor is it after a save and reload.
    Restart();
    // Restart saves and reloads. Any messages it raised are discarded before the checks.
    TakeMessages();
    for (const QString& same : {QStringLiteral("three\r\nfour"), QStringLiteral("three\nfour")}) {
        resources->SetTooltipText(kTip, same);
        EXPECT_FALSE(resources->IsChanged(SharedDocument::Tooltips));
    }
    EXPECT_EQ(resources->GetTooltipText(kTip), QStringLiteral("three\r\nfour"));
}

TEST_F(SharedDocumentsTest, TooltipTextsSurviveMarkupAndCDataEnds)
{
    StartWith(nullptr, nullptr, nullptr, nullptr);
    GetGlobalConfigurations().SetDword(EnableTooltips, 2);
    // The text holds markup characters and two CDATA end sequences "]]>". A single CDATA section
    // cannot hold those sequences, yet both kinds of tooltip must read back exactly after a
    // reload.
    const QString tricky = QStringLiteral("a <b> & \"c\" ]]> d ]]]]> e");
    resources->SetTooltipText(kTip, tricky);
    resources->SetObjectTooltip(OBJECT_ARP, 3, 4, tricky);
    Restart();
    EXPECT_EQ(resources->GetTooltipText(kTip), tricky);
    EXPECT_EQ(resources->GetObjectTooltip(OBJECT_ARP, 3, 4), tricky);
    // After the reload, storing the same text again must not mark the document changed.
    resources->SetTooltipText(kTip, tricky);
    EXPECT_FALSE(resources->IsChanged(SharedDocument::Tooltips));
}

// A document is read under one rule for encoding names and for which text is
// the declaration, and written under the same rules: whatever a file
// declared, or held first that looks like a declaration, the program's own
// save loads again and reads the same, save after save.
TEST_F(SharedDocumentsTest, ASavedDocumentLoadsAgainWhateverEncodingTheFileNamed)
{
    // Each row is a tooltips file whose first text is a declaration, or looks like one. The rows
    // cover encoding names that are loosely spelled, a name with a percent sign, Latin-1 and
    // Latin-3 with and without a byte-order mark, and instructions whose names only begin with
    // xml.
    const struct {
        const char* name;
        const char* file;
    } rows[] = {
        {"byte-order mark, lenient Latin-1 name", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO 8859-1\"?><Proteus/>"},
        {"byte-order mark, lenient UTF-8 name", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF 8\"?><Proteus/>"},
        {"byte-order mark, name with a percent", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-%8\"?><Proteus/>"},
        {"byte-order mark, Latin-1", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Proteus/>"},
        {"Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Proteus/>"},
        {"Latin-3", "<?xml version=\"1.0\" encoding=\"ISO-8859-3\"?><Proteus/>"},
        {"style sheet naming an encoding", "<?xml-stylesheet href=\"a\" encoding=\"UTF 8\"?><Proteus/>"},
        {"instruction named xmlF", "<?xmlF version=\"1.0\" encoding=\"ISO-8859-3\"?><Proteus/>"},
        {"byte-order mark, instruction named xmluv",
         "\xEF\xBB\xBF<?xmluv rsmon=\"1.0\" encoding=\"ISO 8859-3\"?><Proteus/>"},
    };
    // Setting 2 makes GetTooltipText read the stored CDATA text instead of the string table.
    GetGlobalConfigurations().SetDword(EnableTooltips, 2);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StartWith(row.file, nullptr, nullptr, nullptr);
        ASSERT_TRUE(TakeMessages().empty());
        // A text Latin-1 cannot hold, then three saves for other edits; the
        // other texts Latin-1 holds, so a save may write them in the encoding
        // the file named.
        const QString kept = QStringLiteral("café €");
        resources->SetTooltipText(kTip, kept);
        // Each of the three saves stores a new note and reloads. Both texts must read back, and
        // the file must load with no message, every time.
        for (int save = 1; save <= 3; ++save) {
            const QString note = QStringLiteral("Grüße %1").arg(save);
            resources->SetObjectTooltip(OBJECT_ARP, 3, 4, note);
            Restart();
            EXPECT_TRUE(TakeMessages().empty()) << "the saved file loads again";
            EXPECT_EQ(resources->GetTooltipText(kTip), kept) << "after save " << save;
            EXPECT_EQ(resources->GetObjectTooltip(OBJECT_ARP, 3, 4), note) << "after save " << save;
        }
    }
}

// Notes are stored as SIMMS/SIMM[@ID]/Object[@ID=kind name]/Tooltip[@ID=number]. Kind 7 has no
// name and is stored as Object 'Unknown'.
TEST_F(SharedDocumentsTest, ObjectNotesAreKeyedBySimmKindAndNumber)
{
    StartWith(nullptr, nullptr, nullptr, nullptr);
    GetGlobalConfigurations().SetDword(EnableTooltips, 0); // notes do not depend on it
    resources->SetObjectTooltip(OBJECT_PRESET, 2, 10, QStringLiteral("warm pad"));
    resources->SetObjectTooltip(OBJECT_PRESET, 2, 11, QStringLiteral("bright\r\nlead"));
    resources->SetObjectTooltip(static_cast<ObjectKind>(7), 2, 10, QStringLiteral("odd kind"));
    resources->SetObjectTooltip(OBJECT_RIFF, 5, 10, QStringLiteral("groove"));

    const XMLElement root = resources->Document(SharedDocument::Tooltips).GetDocumentElement();
    EXPECT_EQ(Count(root, u"./SIMMS"), 1);
    // SIMMs 2 and 5 give two SIMM elements. SIMM 2 holds a Preset Object and an Unknown Object.
    EXPECT_EQ(Count(root, u"./SIMMS/SIMM"), 2);
    EXPECT_EQ(Count(root, u"./SIMMS/SIMM[@ID='2']/Object"), 2);
    EXPECT_EQ(Count(root, u"./SIMMS/SIMM[@ID='2']/Object[@ID='Unknown']/Tooltip[@ID='10']"), 1);
    EXPECT_EQ(resources->GetObjectTooltip(OBJECT_PRESET, 2, 11), QStringLiteral("bright\r\nlead"));
    // Reading with kind 9 finds the note stored with kind 7, because both map to Object 'Unknown'.
    EXPECT_EQ(resources->GetObjectTooltip(static_cast<ObjectKind>(9), 2, 10), QStringLiteral("odd kind"));
    // A RIFF note exists only under SIMM 5, so SIMM 2 gives empty text.
    EXPECT_EQ(resources->GetObjectTooltip(OBJECT_RIFF, 2, 10), QString());
    EXPECT_EQ(resources->GetObjectTooltip(OBJECT_RIFF, 5, 10), QStringLiteral("groove"));
}

// ---------------------------------------------------------------- Keymaps

TEST_F(SharedDocumentsTest, KeyMapsListRangesOfTheFirstMatchingInstrument)
{
    // Two SIMMs share ID 3, and the look-up reads the first. A KEY with no KEYHI reads its high
    // key as 0.
    StartWith(nullptr,
              "<KeyMaps>"
              "<SIMM ID='3' NAME='Rom'><INSTRUMENTS>"
              "<INSTRUMENT ID='1' NAME='Piano'><KEY KEYLO='60' KEYHI='72'>C5</KEY><KEY KEYLO='0'>Low</KEY></INSTRUMENT>"
              "<INSTRUMENT ID='2' NAME='Empty'/>"
              "</INSTRUMENTS></SIMM>"
              "<SIMM ID='3' NAME='Second'><INSTRUMENTS><INSTRUMENT ID='1'><KEY KEYLO='1' KEYHI='2'>X</KEY></INSTRUMENT>"
              "</INSTRUMENTS></SIMM>"
              "</KeyMaps>",
              nullptr, nullptr);
    std::vector<KeyRange> keys;
    ASSERT_TRUE(resources->GetKeyMap(3, 1, keys));
    const std::vector<KeyRange> expected = {{60, 72, QStringLiteral("C5")}, {0, 0, QStringLiteral("Low")}};
    EXPECT_EQ(keys, expected);
    // A second look-up adds to the vector, which now holds four ranges.
    ASSERT_TRUE(resources->GetKeyMap(3, 1, keys));
    EXPECT_EQ(keys.size(), 4u); // added to, not replaced
    // Instrument 2 exists but has no keys. The look-up succeeds and adds nothing, so the size is
    // still 4 below.
    EXPECT_TRUE(resources->GetKeyMap(3, 2, keys));
    // An unknown instrument or SIMM returns false and leaves the vector as it was.
    EXPECT_FALSE(resources->GetKeyMap(3, 9, keys));
    EXPECT_FALSE(resources->GetKeyMap(4, 1, keys));
    EXPECT_EQ(keys.size(), 4u);
}

TEST_F(SharedDocumentsTest, KeymapDiagnosticReportsDuplicatesAndSuspiciousRanges)
{
    struct Row {
        const char* name;
        const char* keys; // the KEY elements of one instrument
        const char* expected; // the one line logged, or null for none
    };
    const Row rows[] = {
        {"adjoining same sample", "<KEY KEYLO='60' KEYHI='72'>S</KEY><KEY KEYLO='0' KEYHI='59'>S</KEY>",
         "Keymap: SIMM 3 (Rom), Instrument 1 (Piano) - Key has adjoining samples (60-72 S)  (0-59 S). Could the ranges be "
         "aggregated?"},
        {"overlapping same sample", "<KEY KEYLO='0' KEYHI='60'>S</KEY><KEY KEYLO='60' KEYHI='72'>S</KEY>",
         "Keymap: SIMM 3 (Rom), Instrument 1 (Piano) - Key has overlapping sample (60-72 S)  (0-60 S). Is it a "
         "duplicate?"},
        {"overlapping different samples", "<KEY KEYLO='0' KEYHI='60'>S</KEY><KEY KEYLO='60' KEYHI='72'>T</KEY>", nullptr},
        {"key above range", "<KEY KEYLO='10' KEYHI='128'>S</KEY>",
         "Keymap: SIMM 3 (Rom), Instrument 1 (Piano) Key S has key hi greater than 127"},
        {"key below zero", "<KEY KEYLO='-1' KEYHI='5'>S</KEY>",
         "Keymap: SIMM 3 (Rom), Instrument 1 (Piano) Key S has key lo less than zero"},
        {"reversed range", "<KEY KEYLO='20' KEYHI='10'>S</KEY>",
         "Keymap: SIMM 3 (Rom), Instrument 1 (Piano) Key S has key hi less than key lo"},
        // The highest number a file can hold is compared with the next key
        // without wrapping around.
        {"key hi at the integer limit", "<KEY KEYLO='0' KEYHI='2147483647'>S</KEY><KEY KEYLO='1' KEYHI='2'>T</KEY>",
         "Keymap: SIMM 3 (Rom), Instrument 1 (Piano) Key S has key hi greater than 127"},
    };
    // Each row holds one instrument's KEY elements in a fresh document. Ranges 0-59 and 60-72 with
    // the same sample touch, and 0-60 and 60-72 share key 60. Overlaps between different samples
    // are not reported.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray doc = QByteArray("<KeyMaps><SIMM ID='3' NAME='Rom'><INSTRUMENTS><INSTRUMENT ID='1' NAME='Piano'>") +
                               row.keys + "</INSTRUMENT></INSTRUMENTS></SIMM></KeyMaps>";
        StartWith(nullptr, doc.constData(), nullptr, nullptr);
        // Discards log lines from loading, so only the validation's lines remain.
        TheTmpLogStore().TakeWaiting();
        resources->ValidateKeymaps();
        const std::vector<QString> lines = WarningsContaining(QStringLiteral("Keymap: "));
        if (!row.expected) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        // Each validation line carries the "WARNING: " prefix before its text.
        EXPECT_TRUE(lines[0].contains(QStringLiteral("WARNING: ") + QString::fromUtf8(row.expected)))
            << lines[0].toStdString();
    }

    // Duplicate SIMM ids: one line, and the second SIMM's instruments are
    // examined against the first one's keys.
    StartWith(nullptr,
              "<KeyMaps><SIMM ID='3' NAME='A'><INSTRUMENTS><INSTRUMENT ID='1' NAME='I'>"
              "<KEY KEYLO='0' KEYHI='9'>S</KEY><KEY KEYLO='10' KEYHI='20'>S</KEY></INSTRUMENT></INSTRUMENTS></SIMM>"
              "<SIMM ID='3' NAME='B'><INSTRUMENTS><INSTRUMENT ID='1' NAME='J'/><INSTRUMENT ID='1' NAME='J'/>"
              "</INSTRUMENTS></SIMM></KeyMaps>",
              nullptr, nullptr);
    TheTmpLogStore().TakeWaiting();
    resources->ValidateKeymaps();
    const std::vector<QString> lines = WarningsContaining(QStringLiteral("Keymap: "));
    auto count = [&](const char* text) {
        return std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(QString::fromUtf8(text)); });
    };
    // SIMM B shares ID 3 with A, and both of its instruments are ID 1 named J.
    EXPECT_EQ(count("Keymap: SIMM 3 has duplicate SIMM ID"), 1);
    EXPECT_EQ(count("Keymap: SIMM 3 (B), Instrument 1 has duplicate instrument ID"), 1);
    EXPECT_EQ(count("Keymap: SIMM 3 (B), Instrument 1 (J) has duplicate instrument Name"), 1);
    // Each of B's two J instruments is checked against A's instrument 1 keys, which gives one
    // adjoining line per J.
    EXPECT_EQ(count("(B), Instrument 1 (J) - Key has adjoining samples (10-20 S)  (0-9 S)"), 2);
    // Six lines in all: the five counted above plus A's own adjoining line for instrument I.
    EXPECT_EQ(lines.size(), 6u);
}

// ---------------------------------------------------------------- Mappings

TEST_F(SharedDocumentsTest, MappingLookUpsFollowTheConfigurationName)
{
    // Mappings are read from the DEVICE whose ID is the configuration name. The Settings device
    // holds duplicate 'Pno' mappings and duplicate 'A' controllers.
    StartWith(nullptr, nullptr,
              "<Mappings>"
              "<DEVICE ID='Studio'><OBJECT ID='Preset'><MAPPING ID='Pno'>Studio piano</MAPPING></OBJECT></DEVICE>"
              "<DEVICE ID='Settings'>"
              "<OBJECT ID='Preset'><MAPPING ID='Pno'>Piano</MAPPING><MAPPING ID='Pno'>Second</MAPPING>"
              "<MAPPING ID='Gtr'>Guitar</MAPPING>"
              "<SIMM ID='2'><MAPPINGS><MAPPING ID='Str'>Strings</MAPPING></MAPPINGS>"
              "<NAMES><NAME ID='5'>Five</NAME><NAME ID='6'></NAME></NAMES></SIMM></OBJECT>"
              "<CONTROLLERS><CONTROLLER ID='A'>Mod wheel</CONTROLLER><CONTROLLER ID='A'>Dup</CONTROLLER></CONTROLLERS>"
              "</DEVICE>"
              "<DEVICE ID=\"it's\"><CONTROLLERS/></DEVICE>"
              "</Mappings>",
              nullptr);
    std::map<QString, QString> map;
    EXPECT_TRUE(resources->GetObjectMappings(QStringLiteral("Settings"), QStringLiteral("Preset"), map));
    const std::map<QString, QString> objectWide = {{QStringLiteral("Gtr"), QStringLiteral("Guitar")},
                                                   {QStringLiteral("Pno"), QStringLiteral("Piano")}};
    // Only the direct MAPPING children are read, and the first 'Pno' wins, so "Second" and the
    // SIMM's mappings are left out.
    EXPECT_EQ(map, objectWide);

    map.clear();
    EXPECT_TRUE(resources->GetSimmMappings(QStringLiteral("Settings"), QStringLiteral("Preset"), 2, map));
    EXPECT_EQ(map, (std::map<QString, QString>{{QStringLiteral("Str"), QStringLiteral("Strings")}}));
    map.clear();
    // SIMM 3 has no element. The call still succeeds and adds nothing.
    EXPECT_TRUE(resources->GetSimmMappings(QStringLiteral("Settings"), QStringLiteral("Preset"), 3, map));
    // An unknown device also succeeds with nothing added, so the map cleared earlier stays empty.
    EXPECT_TRUE(resources->GetObjectMappings(QStringLiteral("Nobody"), QStringLiteral("Preset"), map));
    EXPECT_TRUE(map.empty());

    QString name = QStringLiteral("unchanged");
    // Name 7 does not exist. The call returns false and leaves the output string untouched.
    EXPECT_FALSE(resources->GetMappedObjectName(QStringLiteral("Settings"), QStringLiteral("Preset"), 2, 7, name));
    EXPECT_EQ(name, QStringLiteral("unchanged"));
    EXPECT_TRUE(resources->GetMappedObjectName(QStringLiteral("Settings"), QStringLiteral("Preset"), 2, 5, name));
    EXPECT_EQ(name, QStringLiteral("Five"));
    // An empty NAME element is found and gives empty text.
    EXPECT_TRUE(resources->GetMappedObjectName(QStringLiteral("Settings"), QStringLiteral("Preset"), 2, 6, name));
    EXPECT_EQ(name, QString());

    map.clear();
    EXPECT_TRUE(resources->GetControllerNames(QStringLiteral("Settings"), map));
    EXPECT_EQ(map, (std::map<QString, QString>{{QStringLiteral("A"), QStringLiteral("Mod wheel")}}));
    // A device with an empty CONTROLLERS element succeeds. Studio has no CONTROLLERS element and
    // fails.
    EXPECT_TRUE(resources->GetControllerNames(QStringLiteral("it's"), map));
    EXPECT_FALSE(resources->GetControllerNames(QStringLiteral("Studio"), map));
    // A name that would widen a pasted query finds nothing.
    EXPECT_FALSE(resources->GetControllerNames(QStringLiteral("x' or @ID='Settings"), map));
    EXPECT_TRUE(TakeMessages().empty());
}

// The command line may name a configuration with quotes or brackets in it;
// every Mappings look-up by that name still finds its own DEVICE and only it.
TEST_F(SharedDocumentsTest, ConfigurationNamesWithQuotesFindTheirOwnDevice)
{
    // The devices' IDs contain an apostrophe or brackets. The look-ups must match these IDs
    // exactly, and no other device.
    StartWith(nullptr, nullptr,
              "<Mappings>"
              "<DEVICE ID=\"Tom's Studio\"><OBJECT ID='Preset'><MAPPING ID='Pno'>Tom piano</MAPPING>"
              "<SIMM ID='2'><MAPPINGS><MAPPING ID='Str'>Tom strings</MAPPING></MAPPINGS>"
              "<NAMES><NAME ID='5'>Tom five</NAME></NAMES></SIMM></OBJECT>"
              "<CONTROLLERS><CONTROLLER ID='B'>Tom breath</CONTROLLER></CONTROLLERS></DEVICE>"
              "<DEVICE ID='Rig [2]'><CONTROLLERS><CONTROLLER ID='C'>Rig pedal</CONTROLLER></CONTROLLERS></DEVICE>"
              "<DEVICE ID='Settings'><OBJECT ID='Preset'><MAPPING ID='Pno'>Piano</MAPPING></OBJECT>"
              "<CONTROLLERS><CONTROLLER ID='A'>Mod wheel</CONTROLLER></CONTROLLERS></DEVICE>"
              "</Mappings>",
              nullptr);
    struct Case {
        QString name;
        QString controller, controllerLabel; // empty: no controllers
        QString objectMapping;               // the 'Pno' mapping, empty when none
    };
    const Case cases[] = {
        {QStringLiteral("Tom's Studio"), QStringLiteral("B"), QStringLiteral("Tom breath"), QStringLiteral("Tom piano")},
        {QStringLiteral("Rig [2]"), QStringLiteral("C"), QStringLiteral("Rig pedal"), QString()},
        {QStringLiteral("x' or @ID='Settings"), QString(), QString(), QString()},
        {QStringLiteral("Tom's"), QString(), QString(), QString()},
    };
    for (const Case& c : cases) {
        // The name goes the program's way: kept by the settings, read back from them.
        ASSERT_TRUE(IsValidConfigurationName(c.name)) << c.name.toStdString();
        GetGlobalConfigurations().SetKeyName(c.name);
        const QString device = GetGlobalConfigurations().KeyName();
        ASSERT_EQ(device, c.name);

        std::map<QString, QString> controllers;
        // Only a device with controllers returns true. The query-like name and "Tom's" match no
        // DEVICE, so they find nothing.
        EXPECT_EQ(resources->GetControllerNames(device, controllers), !c.controller.isEmpty()) << c.name.toStdString();
        if (!c.controller.isEmpty()) {
            EXPECT_EQ(controllers, (std::map<QString, QString>{{c.controller, c.controllerLabel}}));
        }

        std::map<QString, QString> objects;
        // Object mappings succeed even for a missing device. The 'Pno' entry shows which device
        // was read.
        EXPECT_TRUE(resources->GetObjectMappings(device, QStringLiteral("Preset"), objects));
        EXPECT_EQ(objects.count(QStringLiteral("Pno")) ? objects[QStringLiteral("Pno")] : QString(), c.objectMapping)
            << c.name.toStdString();

        const bool tom = c.name == QStringLiteral("Tom's Studio");
        std::map<QString, QString> simm;
        // Only Tom's device has SIMM 2 mappings and NAME 5.
        EXPECT_TRUE(resources->GetSimmMappings(device, QStringLiteral("Preset"), 2, simm));
        EXPECT_EQ(simm.size(), tom ? 1u : 0u) << c.name.toStdString();
        QString name;
        EXPECT_EQ(resources->GetMappedObjectName(device, QStringLiteral("Preset"), 2, 5, name), tom);
        if (tom) {
            EXPECT_EQ(name, QStringLiteral("Tom five"));
        }
    }
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(SharedDocumentsTest, MappingsTextEditsReplaceTheDocumentOnlyWhenTheyParse)
{
    // Before StartWith, the Mappings document is the built-in empty one.
    EXPECT_EQ(resources->GetMappingsXML(), QStringLiteral("<?xml version='1.0' ?><Mappings></Mappings>"));
    const char* original = "<Mappings><DEVICE ID='Settings'/></Mappings>";
    StartWith(nullptr, nullptr, original, nullptr);

    // The edited text does not parse. A message is shown, the loaded document stays, and it is not
    // marked changed.
    EXPECT_FALSE(resources->SetMappingsXML(QStringLiteral("<Mappings><DEVICE></Mappings>")));
    const std::vector<QString> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Failed to load edited MAPPINGS document. Parse Error. ")));
    EXPECT_FALSE(resources->IsChanged(SharedDocument::Mappings));
    EXPECT_FALSE(resources->GetMappingsXML().isEmpty());
    EXPECT_FALSE(resources->Document(SharedDocument::Mappings).GetDocumentElement().IsNull());

    // Handing back the unchanged text still counts as an edit.
    ASSERT_TRUE(resources->SetMappingsXML(resources->GetMappingsXML()));
    EXPECT_TRUE(resources->IsChanged(SharedDocument::Mappings));
    // Shutdown writes the document out with double-quoted attributes, no declaration and a
    // trailing newline.
    resources->Shutdown();
    EXPECT_EQ(Read(DataFile(QStringLiteral("Mappings.xml"))), QByteArray("<Mappings><DEVICE ID=\"Settings\"/></Mappings>\n"));
}

// ---------------------------------------------------------------- Names

TEST_F(SharedDocumentsTest, FunctionNamesAreStoredOncePerValue)
{
    // The default document counts as changed; start from a saved one.
    resources->Initialise();
    // The default document counts as changed, so it is saved and reloaded first.
    Restart();
    std::map<int, QString> names;
    // A fresh names document has no FILTER_NAME function.
    EXPECT_FALSE(resources->GetFunctionNames(QStringLiteral("FILTER_NAME"), names));

    EXPECT_TRUE(resources->SetFunctionName(QStringLiteral("FILTER_NAME"), 12, QStringLiteral("Low pass")));
    EXPECT_TRUE(resources->SetFunctionName(QStringLiteral("FILTER_NAME"), 3, QStringLiteral("Band")));
    EXPECT_TRUE(resources->SetFunctionName(QStringLiteral("it's \"quoted\""), 1, QStringLiteral("Odd tag")));
    EXPECT_TRUE(resources->IsChanged(SharedDocument::Names));
    const XMLElement root = resources->Document(SharedDocument::Names).GetDocumentElement();
    EXPECT_EQ(Count(root, u"./FUNCTIONS"), 1);
    // IDs 12 and 3 share one FILTER_NAME FUNCTION element. The quoted tag has its own, which gives
    // two.
    EXPECT_EQ(Count(root, u"./FUNCTIONS/FUNCTION"), 2);
    EXPECT_EQ(Count(root, u"./FUNCTIONS/FUNCTION[@ID='FILTER_NAME']/NAME[@ID='12']"), 1);

    EXPECT_TRUE(resources->GetFunctionNames(QStringLiteral("FILTER_NAME"), names));
    EXPECT_EQ(names, (std::map<int, QString>{{3, QStringLiteral("Band")}, {12, QStringLiteral("Low pass")}}));
    names.clear();
    EXPECT_TRUE(resources->GetFunctionNames(QStringLiteral("it's \"quoted\""), names));
    EXPECT_EQ(names[1], QStringLiteral("Odd tag"));

    // Storing what is stored is no change.
    Restart();
    // After the reload, storing the same value returns true but leaves the document unchanged.
    EXPECT_TRUE(resources->SetFunctionName(QStringLiteral("FILTER_NAME"), 12, QStringLiteral("Low pass")));
    EXPECT_FALSE(resources->IsChanged(SharedDocument::Names));
}

TEST_F(SharedDocumentsTest, NamesAndMappingsReadTheSameAfterASaveAndReload)
{
    // A carriage return written as a character reference in the user's file
    // is one too.
    StartWith(nullptr, nullptr, nullptr,
              "<Proteus><FUNCTIONS><FUNCTION ID='LFO'><NAME ID='5'>h&#13;i</NAME></FUNCTION></FUNCTIONS></Proteus>");
    ASSERT_TRUE(resources->SetMappingsXML(
        QStringLiteral("<Mappings><DEVICE ID='Settings'><OBJECT ID='PRESET'><MAPPING ID='x'>a&#13;b</MAPPING>"
                       "</OBJECT></DEVICE></Mappings>")));
    std::map<QString, QString> mappingsBefore;
    resources->GetObjectMappings(QStringLiteral("Settings"), QStringLiteral("PRESET"), mappingsBefore);
    ASSERT_EQ(mappingsBefore.size(), 1u);
    // Line ends of every kind, plus leading and trailing spaces. Whatever is read before the save
    // must be read after the reload.
    const std::map<int, QString> given = {{1, QStringLiteral("a\rb")}, {2, QStringLiteral("c\r\nd")},
                                          {3, QStringLiteral("e\nf")}, {4, QStringLiteral(" g ")}};
    for (const auto& [id, name] : given)
        ASSERT_TRUE(resources->SetFunctionName(QStringLiteral("LFO"), id, name));
    std::map<int, QString> before;
    ASSERT_TRUE(resources->GetFunctionNames(QStringLiteral("LFO"), before));
    Restart();
    std::map<int, QString> after;
    ASSERT_TRUE(resources->GetFunctionNames(QStringLiteral("LFO"), after));
    EXPECT_EQ(after, before);
    // Four ids are given here and the file already had id 5, so five names in all.
    EXPECT_EQ(after.size(), 5u);
    std::map<QString, QString> mappingsAfter;
    resources->GetObjectMappings(QStringLiteral("Settings"), QStringLiteral("PRESET"), mappingsAfter);
    EXPECT_EQ(mappingsAfter, mappingsBefore);
    // Storing a name again with other line ends is no change.
    for (const auto& [id, name] : given)
        ASSERT_TRUE(resources->SetFunctionName(QStringLiteral("LFO"), id, name));
    EXPECT_FALSE(resources->IsChanged(SharedDocument::Names));
}

TEST_F(SharedDocumentsTest, DuplicateNamesReadAndRewriteTheFirst)
{
    StartWith(nullptr, nullptr, nullptr,
              "<Proteus><FUNCTIONS><FUNCTION ID='LFO'><NAME ID='3'>First</NAME><NAME ID='3'>Second</NAME>"
              "</FUNCTION></FUNCTIONS></Proteus>");
    std::map<int, QString> names;
    // With duplicate IDs, the look-up reads the first NAME.
    ASSERT_TRUE(resources->GetFunctionNames(QStringLiteral("LFO"), names));
    EXPECT_EQ(names[3], QStringLiteral("First"));
    EXPECT_TRUE(resources->SetFunctionName(QStringLiteral("LFO"), 3, QStringLiteral("New")));
    const XMLElement list = resources->Document(SharedDocument::Names).GetDocumentElement().SelectSingleNode(
        u"./FUNCTIONS/FUNCTION");
    std::vector<XMLNode> entries;
    list.SelectNodes(u"./NAME", entries);
    ASSERT_EQ(entries.size(), 2u);
    // The store rewrites that same first NAME. The second stays as it was.
    EXPECT_EQ(entries[0].GetText(), QStringLiteral("New"));
    EXPECT_EQ(entries[1].GetText(), QStringLiteral("Second"));
}

TEST_F(SharedDocumentsTest, StoringANameRewritesTheEntryTheLookUpReads)
{
    // IDs the look-up reads as numbers though written otherwise; a missing ID reads as 0.
    StartWith(nullptr, nullptr, nullptr,
              "<Proteus><FUNCTIONS><FUNCTION ID='LFO'><NAME ID='07'>Seven</NAME><NAME>Zero</NAME>"
              "</FUNCTION></FUNCTIONS></Proteus>");
    // '07' reads as 7 and a NAME with no ID reads as 0. Storing 7 and 0 rewrites those two
    // entries, so the count stays at 2.
    EXPECT_TRUE(resources->SetFunctionName(QStringLiteral("LFO"), 7, QStringLiteral("New seven")));
    EXPECT_TRUE(resources->SetFunctionName(QStringLiteral("LFO"), 0, QStringLiteral("New zero")));
    std::map<int, QString> names;
    ASSERT_TRUE(resources->GetFunctionNames(QStringLiteral("LFO"), names));
    EXPECT_EQ(names, (std::map<int, QString>{{0, QStringLiteral("New zero")}, {7, QStringLiteral("New seven")}}));
    EXPECT_EQ(Count(resources->Document(SharedDocument::Names).GetDocumentElement(), u"./FUNCTIONS/FUNCTION/NAME"), 2);
}

TEST_F(SharedDocumentsTest, NamesWithoutADocumentOrRoot)
{
    std::map<int, QString> names;
    // No document: reads fail, writes succeed and store nothing.
    EXPECT_FALSE(resources->GetFunctionNames(QStringLiteral("LFO"), names));
    EXPECT_TRUE(resources->SetFunctionName(QStringLiteral("LFO"), 1, QStringLiteral("x")));
    // No root: one report however many calls.
    StartWith(nullptr, nullptr, nullptr, "<Proteus>");
    TakeMessages();
    // Five reads and five writes together raise a single message.
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(resources->GetFunctionNames(QStringLiteral("LFO"), names));
        EXPECT_TRUE(resources->SetFunctionName(QStringLiteral("LFO"), i, QStringLiteral("x")));
    }
    const std::vector<QString> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Failed to get root element of NAMES document")));
    // None of the writes changed the document.
    EXPECT_FALSE(resources->IsChanged(SharedDocument::Names));
}

// ---------------------------------------------------------------- setup names

namespace {

// Counts the writes that reach the store.
class CountingStore : public platform::SettingsStore {
public:
    // Every call is forwarded to an in-memory store.
    std::shared_ptr<platform::SettingsStore> inner = platform::MakeMemorySettingsStore();
    // Counts only WriteValue calls, so a test can see whether a store reached the settings.
    int writes = 0;
    bool CreateKey(const QString& p) override { return inner->CreateKey(p); }
    bool KeyExists(const QString& p) override { return inner->KeyExists(p); }
    std::optional<platform::StoredValue> ReadValue(const QString& p, const QString& n) override { return inner->ReadValue(p, n); }
    bool WriteValue(const QString& p, const QString& n, const platform::StoredValue& v) override
    {
        ++writes;
        return inner->WriteValue(p, n, v);
    }
    bool DeleteValue(const QString& p, const QString& n) override { return inner->DeleteValue(p, n); }
    QStringList ValueNames(const QString& p) override { return inner->ValueNames(p); }
    QStringList SubKeys(const QString& p) override { return inner->SubKeys(p); }
    bool DeleteKey(const QString& p) override { return inner->DeleteKey(p); }
};

} // namespace

TEST_F(SharedDocumentsTest, SetupNamesLiveUnderTheConfigurationsSetupsKey)
{
    // The counting store is made current before the key name is set, so every setup-name write
    // passes through it.
    auto store = std::make_shared<CountingStore>();
    platform::SetCurrentSettingsStore(store);
    GetGlobalConfigurations().SetKeyName(QStringLiteral("Studio"));
    EXPECT_TRUE(resources->SetSetupName(5, QStringLiteral("Live set")));
    EXPECT_TRUE(resources->SetSetupName(0, QStringLiteral("Default")));
    // Setup names are kept as values under the configuration's key plus "\Setups", named by their
    // number.
    EXPECT_EQ(RegistryKey(QStringLiteral("Software\\Brimcote Limited\\Tabrine\\Studio\\Setups"), false)
                  .ReadString(QStringLiteral("5"), QString(), false),
              QStringLiteral("Live set"));

    const int writes = store->writes;
    // Storing the name already held writes nothing to the store.
    EXPECT_TRUE(resources->SetSetupName(5, QStringLiteral("Live set")));
    EXPECT_EQ(store->writes, writes);

    // Values named by hand: leading digits count, no digits is 0, the first wins.
    RegistryKey key(QStringLiteral("Software\\Brimcote Limited\\Tabrine\\Studio\\Setups"), false);
    // "7th" reads as 7 from its leading digits. "none" has no digits and reads as 0, where
    // "Default" is already held and wins.
    key.WriteString(QStringLiteral("7th"), QStringLiteral("Seven"));
    key.WriteString(QStringLiteral("none"), QStringLiteral("Zero again"));
    std::map<int, QString> names;
    EXPECT_TRUE(resources->GetSetupNames(names));
    EXPECT_EQ(names, (std::map<int, QString>{{0, QStringLiteral("Default")}, {5, QStringLiteral("Live set")},
                                             {7, QStringLiteral("Seven")}}));

    // The Settings configuration has no Setups values.
    GetGlobalConfigurations().SetKeyName(QStringLiteral("Settings"));
    names.clear();
    EXPECT_TRUE(resources->GetSetupNames(names));
    EXPECT_TRUE(names.empty());
}

TEST_F(SharedDocumentsTest, WithNoConfigurationOpenSetupNamesAreNotStored)
{
    // A refused configuration name opens no key: setup names must not go to a
    // key shared by every configuration.
    platform::SetCurrentSettingsStore(platform::MakeMemorySettingsStore());
    // A name with a slash is refused, which leaves the configuration with no key path.
    GetGlobalConfigurations().SetKeyName(QStringLiteral("bad/name"));
    ASSERT_EQ(GetGlobalConfigurations().KeyPath(), QString());
    // The store returns true but writes nothing.
    EXPECT_TRUE(resources->SetSetupName(5, QStringLiteral("Live set")));
    std::map<int, QString> names;
    EXPECT_TRUE(resources->GetSetupNames(names));
    EXPECT_TRUE(names.empty());
    // Nothing may land in a Setups key at the store's top.
    EXPECT_FALSE(platform::CurrentSettingsStore().KeyExists(QStringLiteral("Setups")));
    const QStringList top = platform::CurrentSettingsStore().SubKeys(QString());
    // At most the Software key, created by other settings, may exist at the top.
    EXPECT_TRUE(top.isEmpty() || top == QStringList{QStringLiteral("Software")}) << top.join(u',').toStdString();
    EXPECT_FALSE(RegistryKey(QString(), true).IsOpen()) << "the top of the store is no key";
    // Puts the global configuration back to its default name for the tests that follow.
    GetGlobalConfigurations().SetKeyName(QStringLiteral("Settings"));
}
