// The panel's copy, export, dump and send commands against the simulated
// module, their dialogs answered by a script as a user would: what the dialog
// chose reaches the module, the files written hold what the module holds,
// byte for byte, Cancel sends and writes nothing, and files of the wrong kind
// are refused with a message before anything is sent.
#include "AppDialogTestSupport.h"
#include "ViewFixture.h"

#include "app/FileDialogs.h"
#include "app/QtMessagePresenter.h"
#include "app/Frame.h"
#include "app/SelectionDialogs.h"
#include "core/MessageBox.h"
#include "core/ObjectKind.h"
#include "core/Settings.h"
#include "dump/ByteBlock.h"
#include "dump/LayerChooser.h"
#include "dump/OleProps.h"
#include "module/Capabilities.h"
#include "module/ParameterIds.h"
#include "sim/DumpHandlers.h"
#include "sim/Fault.h"
#include "sim/SysExHex.h"
#include "ui/controls/ObjectSelectCtrl.h"
#include "ui/controls/SwitchCtrl.h"
#include "ui/framework/CommandIds.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>

namespace {

using Messages = std::vector<QByteArray>;

/// Records every box; answers from a list, else Yes to a question and OK to the rest.
std::shared_ptr<apptest::ScriptedPresenter> AnsweringPresenter()
{
    // A fresh presenter is made for each fixture instance, so recorded texts and answers never
    // carry over between tests.
    auto presenter = std::make_shared<apptest::ScriptedPresenter>();
    presenter->questionAnswer = msgbox::IdYes;
    return presenter;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // A missing file reads as empty bytes; tests that need to know whether a file exists check
    // with QFileInfo::exists as well.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray Joined(const Messages& messages)
{
    // Concatenates messages so that whole files and sets of messages can be compared byte for
    // byte.
    QByteArray out;
    for (const QByteArray& m : messages)
        out += m;
    return out;
}

/// The messages of a .syx file's bytes.
Messages Split(const QByteArray& bytes)
{
    return sim::SplitSysEx(bytes);
}

bool Contains(const Messages& messages, const QByteArray& message)
{
    // Only an exact match of a whole message counts; a prefix does not.
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

/// A module message F0 18 0F 00 55 command, then each value as two 7-bit bytes, F7.
QByteArray Request(int command, std::initializer_list<int> values, int subCode = -1)
{
    // Each value becomes a low 7-bit byte, then the next 7 bits. For example, Request(0x20, {3, 5,
    // 4}) gives F0 18 0F 00 55 20 03 00 05 00 04 00 F7. The value 300 becomes 2C 02, and -1
    // becomes 7F 7F.
    QByteArray m = sim::Hex("F0 18 0F 00 55");
    m.append(char(command));
    if (subCode >= 0)
        m.append(char(subCode));
    for (int v : values)
        m.append(char(v & 0x7F)).append(char((v >> 7) & 0x7F));
    m.append(char(0xF7));
    return m;
}

/// The same messages with the preset dump sub-codes of the other protocol.
Messages WithSubCodes(Messages messages, int header, int data)
{
    // Index 6 is the byte after the command, where Request puts the sub-code. The first message
    // takes the header code and each later one takes the data code.
    for (std::size_t i = 0; i < messages.size(); ++i)
        messages[i][6] = char(i == 0 ? header : data);
    return messages;
}

class DocumentCommands : public viewtest::ViewFixture {
protected:
    void SetUp() override
    {
        // The presenter is set before Connect, so the notice shown on first connect is recorded
        // and can then be cleared.
        Start(R"({"base": "full"})");
        SetMessagePresenter(presenter);
        Connect();
        presenter->texts.clear(); // the first-connect notice
        // The remembered SysEx file is set to a known name. Tests check that dialogs offer it and
        // that only a successful command replaces it.
        GetGlobalConfigurations().SetString(SysexFile, QStringLiteral("earlier.sysex"));
    }
    void TearDown() override
    {
        // The global configuration and dialog hooks outlive the fixture, so they are reset before
        // the next test starts.
        SetFileDialogScript({});
        SetMessagePresenter(nullptr);
        GetGlobalConfigurations().SetBool(TestUI, false);
        ViewFixture::TearDown();
    }

    /// The next selection dialog of type D: started as the user sees it,
    /// changed by choose, then closed with OK (or Cancel).
    template <class D>
    void AnswerDialog(std::function<void(D&)> choose, bool ok = true)
    {
        // Replaces the view's dialog runner for every dialog that follows, not just the next one,
        // and counts each run. A dialog of another type is rejected, so the command stops instead
        // of going on with the wrong dialog.
        view->SetDialogRunner([this, choose, ok](QDialog& d) {
            ++dialogs;
            auto* dialog = dynamic_cast<D*>(&d);
            EXPECT_NE(dialog, nullptr) << "another dialog opened";
            if (!dialog)
                return int(QDialog::Rejected);
            // Showing the dialog and processing events lets it set itself up as on screen before
            // choose changes its controls.
            dialog->show();
            QCoreApplication::processEvents();
            if (choose)
                choose(*dialog);
            // Closing goes through the dialog's own command handler, so its OK path, including any
            // check that sets the result, runs as a click would.
            dialog->OnCommand(ok ? cmd::IdOk : cmd::IdCancel);
            return dialog->result();
        });
    }
    /// The next file dialogs choose path (or are cancelled when path is empty).
    void NextFile(const QString& path)
    {
        SetFileDialogScript([this, path](FileDialogBase& d) {
            ++fileDialogs;
            // Records the name the dialog offers before anything is chosen. value(0) gives an
            // empty name when no file is preselected.
            offered = QFileInfo(d.selectedFiles().value(0)).fileName();
            if (path.isEmpty())
                return int(QDialog::Rejected);
            d.Choose(path);
            return int(QDialog::Accepted);
        });
    }
    QString Path(const QString& name) { return folder->filePath(name); }
    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = Path(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    Messages Capture(const QString& name) { return Split(ReadAll(QDir(sim::CapturesFolder()).filePath(name))); }
    Messages Stored(int simm, int preset)
    {
        // Reads the preset through withDevice, the way this fixture reaches the simulated module.
        return link->withDevice([&](sim::Device&) { return sim::StoredPreset(*module, simm, preset); });
    }
    /// A parameter's value (of layer, -1 the preset's) in a whole preset's messages, as the module reads it.
    std::optional<sim::PresetDumpValue> InDump(const Messages& messages, int id, int layer)
    {
        return link->withDevice([&](sim::Device&) { return sim::FindPresetDumpValue(*module, messages, id, layer); });
    }
    QString ModuleName(int simm, int preset)
    {
        return link->withDevice([&](sim::Device&) {
            return QString::fromLatin1(module->objectName(sim::ObjectKind::Preset, simm, preset).value_or("?"));
        });
    }
    /// The module's last reply that begins with prefix.
    QByteArray LastReply(const QByteArray& prefix)
    {
        // Settling first lets replies still in transit reach the transcript. The scan goes from
        // the newest reply backwards. An empty result means no reply matched, which the export
        // test asserts against.
        link->settle();
        const Messages replies = link->withDevice([](sim::Device& d) { return d.transcript().fromModule(); });
        for (auto it = replies.rbegin(); it != replies.rend(); ++it)
            if (it->startsWith(prefix))
                return *it;
        return {};
    }
    OleProps PropertiesOf(const QString& path)
    {
        ByteBlockList blocks;
        OleProps props;
        // Reads the file back with the same reader the commands use; only the properties are kept.
        EXPECT_TRUE(Connection().ReadSysExFile(path, blocks, props));
        return props;
    }
    QString SysExSetting() { return GetGlobalConfigurations().GetString(SysexFile); }

    std::shared_ptr<apptest::ScriptedPresenter> presenter = AnsweringPresenter();
    // Reset by each test that loops over cases, since AnswerDialog keeps adding to it.
    int dialogs = 0;
    int fileDialogs = 0;
    // Left by NextFile as the file name the last file dialog offered.
    QString offered;
};

// ------------------------------------------------------------------------ enable rules

TEST(DocumentCommandStates, LoadSaveCopyAndImportNeedTheModuleExportAndSendItsSysExDumps)
{
    miditest::TestEnvironment env;
    auto backend = std::make_shared<LoopbackBackend>();
    auto device = backend->AddDevice(QStringLiteral("Proteus"));
    struct Case {
        const char* name;
        bool ready;
        std::uint32_t caps;
        bool loadSaveCopyImport, exportSend;
    };
    // Load, save, copy and import follow readiness alone. Export and send follow CAP_SYSEX_DUMPS
    // alone, even when not ready. CAP_PRESET_DUMPS by itself enables neither.
    const Case cases[] = {
        {"not ready, nothing", false, 0, false, false},
        {"not ready, SysEx dumps", false, CAP_SYSEX_DUMPS, false, true},
        {"ready, nothing", true, 0, true, false},
        {"ready, whole preset dumps only", true, CAP_PRESET_DUMPS, true, false},
        {"ready, SysEx dumps", true, CAP_SYSEX_DUMPS | CAP_PRESET_DUMPS, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetGlobalConfigurations().SetBool(TestUI, c.ready);
        // A fresh document and frame for each case. Capabilities are set after the frame is built
        // and before the command states are updated.
        Document document(backend);
        Frame frame(document);
        document.GetProteus().SetCapabilities(c.caps);
        frame.UpdateCommandStates();
        for (int id : {cmd::FileLoad, cmd::FileSave, cmd::FileSaveAs, cmd::CopyData, cmd::ImportData}) {
            ASSERT_NE(frame.Action(id), nullptr) << id;
            EXPECT_EQ(frame.Action(id)->isEnabled(), c.loadSaveCopyImport) << id;
        }
        for (int id : {cmd::ExportData, cmd::SendData}) {
            ASSERT_NE(frame.Action(id), nullptr) << id;
            EXPECT_EQ(frame.Action(id)->isEnabled(), c.exportSend) << id;
        }
    }
    // TestUI is a global setting, so it is cleared before any later test runs.
    GetGlobalConfigurations().SetBool(TestUI, false);
}

TEST_F(DocumentCommands, AModuleWithoutSectionDumpsCannotExportOrSend)
{
    EXPECT_TRUE(view->CanExportOrSendData());
    // Restarting on the "mid" base keeps copy, import, load and save available, but the module it
    // gives cannot export or send.
    Start(R"({"base": "mid"})");
    Connect();
    EXPECT_TRUE(view->CanCopyOrImportData());
    EXPECT_TRUE(view->CanLoadOrSave());
    EXPECT_FALSE(view->CanExportOrSendData());
}

// ------------------------------------------------------------------------ Copy Data

TEST_F(DocumentCommands, CopySendsTheCopyTheDialogChoseThenTakesTheNameAndReloads)
{
    struct Case {
        const char* what;
        const char* copy;        // the copy list's entry
        const char* sourceLayer; // the layer lists' entries; null: left as they open
        const char* destinationLayer;
        int sourceRom, sourcePreset, destination;
        QByteArray expected;
        bool nameCopied;
    };
    // Copy requests send the source preset, the destination, then the source ROM; layer copies add
    // zero-based layer indexes. For example, "Layer 2" into "Layer 4" gives {17, 1, 7, 3, 9}, and
    // "All Layers" gives -1. Preset 300 does not exist, so its copy brings no name.
    const Case cases[] = {
        {"a whole ROM preset", "Preset", nullptr, nullptr, 4, 3, 5, Request(0x20, {3, 5, 4}), true},
        {"the user preset's FX", "Preset FX", nullptr, nullptr, 0, 9, 6, Request(0x23, {9, 6, 0}), false},
        {"layer 2's filter into layer 4", "Layer Filter", "Layer 2", "Layer 4", 9, 17, 7, Request(0x27, {17, 1, 7, 3, 9}),
         false},
        {"every layer's cords", "Layer Cords", "All Layers", "Layer 1", 9, 17, 7, Request(0x2A, {17, -1, 7, 0, 9}), false},
        {"a preset the module does not have", "Preset", nullptr, nullptr, 9, 300, 8, Request(0x20, {300, 8, 9}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The two names must differ; otherwise the name check could not tell a copied name from an
        // unchanged one.
        const QString before = ModuleName(0, c.destination);
        const QString sourceName = ModuleName(c.sourceRom, c.sourcePreset);
        ASSERT_NE(before, sourceName);
        AnswerDialog<CopyPresetDlg>([&](CopyPresetDlg& d) {
            d.CopyList()->setCurrentIndex(d.CopyList()->findText(QString::fromLatin1(c.copy)));
            if (c.sourceLayer)
                d.SourceLayerList()->setCurrentIndex(d.SourceLayerList()->findText(QString::fromLatin1(c.sourceLayer)));
            if (c.destinationLayer)
                d.DestinationLayerList()->setCurrentIndex(
                    d.DestinationLayerList()->findText(QString::fromLatin1(c.destinationLayer)));
            EXPECT_TRUE(d.SourceSelector()->OnPopupSelect(OBJECT_PRESET, c.sourceRom, c.sourcePreset));
            EXPECT_TRUE(d.DestinationSelector()->OnPopupSelect(OBJECT_PRESET, 0, c.destination));
        });
        const size_t mark = ToModule().size();
        view->OnEditCopyData();
        EXPECT_EQ(dialogs, 1);
        // Reset so the next case's count starts from zero.
        dialogs = 0;
        const Messages sent = Since(mark);
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(sent.front().toHex(' '), c.expected.toHex(' '));
        // The listeners reload the current preset: the basic channel goes out as it is.
        const ParamRecord* channel = Connection().FindParameter(MULTIMODE_BASIC_CHANNEL);
        ASSERT_NE(channel, nullptr);
        EXPECT_TRUE(Contains(sent, viewtest::EditMessage(MULTIMODE_BASIC_CHANNEL, channel->value)));
        // The destination's name is the module's: a whole preset brings its own along.
        const QString now = ModuleName(0, c.destination);
        EXPECT_EQ(now, c.nameCopied ? sourceName : before);
        // The name the connection holds must agree with the module's, so the reload has to take
        // the new name.
        EXPECT_EQ(Connection().GetSimmObjectName(OBJECT_PRESET, 0, c.destination).trimmed(), now.trimmed());
        EXPECT_TRUE(presenter->texts.isEmpty()) << presenter->texts.join('\n').toStdString();
    }
}

TEST_F(DocumentCommands, CancelledCopySendsNothing)
{
    // A destination is chosen but the dialog is cancelled, so nothing may reach the module.
    AnswerDialog<CopyPresetDlg>([](CopyPresetDlg& d) { d.DestinationSelector()->OnPopupSelect(OBJECT_PRESET, 0, 5); },
                                false);
    const size_t mark = ToModule().size();
    view->OnEditCopyData();
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(Since(mark).empty());
}

TEST_F(DocumentCommands, TheCopyDialogOpensOnTheCurrentPresetAsAWholePresetCopy)
{
    ParamRecord* current = view->GetParameter(MULTIMODE_PRESET);
    ASSERT_NE(current, nullptr);
    current->romId = 4;
    current->value = 33;
    // Cancelled, so only the dialog's opening state is checked. The source is the current preset,
    // ROM 4 number 33; the destination is the same number in the user bank, ROM 0.
    AnswerDialog<CopyPresetDlg>(
        [](CopyPresetDlg& d) {
            EXPECT_EQ(d.m_copyCommand, 0x20);
            EXPECT_EQ(d.Record(COPY_PRESET_SRC_BUTTON)->romId, 4);
            EXPECT_EQ(d.Record(COPY_PRESET_SRC_BUTTON)->value, 33);
            EXPECT_EQ(d.Record(COPY_PRESET_DST_BUTTON)->romId, 0);
            EXPECT_EQ(d.Record(COPY_PRESET_DST_BUTTON)->value, 33);
        },
        false);
    view->OnEditCopyData();
    EXPECT_EQ(dialogs, 1);
}

// ------------------------------------------------------------------------ Export Data

TEST_F(DocumentCommands, TheDumpAndExportDialogsOpenOnTheCurrentPreset)
{
    ParamRecord* current = view->GetParameter(MULTIMODE_PRESET);
    ASSERT_NE(current, nullptr);
    current->romId = 9;
    current->value = 41;
    view->SetPresetFile(Path(QStringLiteral("current.sysex")));
    // Filter 2 is the SysEx filter, as the save test's choice by extension shows, so saving goes
    // through the dump path.
    view->SetPresetFilter(2);
    presenter->answers = {msgbox::IdNo}; // not the edit buffer: a preset is chosen
    AnswerDialog<DumpDlg>(
        [](DumpDlg& d) {
            EXPECT_EQ(d.Record(DUMP_PRESET_BUTTON)->romId, 9);
            EXPECT_EQ(d.Record(DUMP_PRESET_BUTTON)->value, 41);
        },
        false);
    view->OnFileSave();
    AnswerDialog<ExportDataDlg>(
        [](ExportDataDlg& d) {
            EXPECT_EQ(d.Record(EXPORT_PRESET_BUTTON)->romId, 9);
            EXPECT_EQ(d.Record(EXPORT_PRESET_BUTTON)->value, 41);
            // The export dialog opens on sub-request 2, the whole-preset code that requests with
            // 0x02 carry.
            EXPECT_EQ(d.m_subRequest, 2);
        },
        false);
    view->OnEditExportData();
    EXPECT_EQ(dialogs, 2);
}


TEST_F(DocumentCommands, ExportWritesTheFileTheDialogNamedWithWhatTheModuleSent)
{
    struct Case {
        const char* what;
        std::function<void(ExportDataDlg&)> choose;
        int rom, preset;
        QByteArray request;
        // The file's bytes: the module's stored preset in the protocol asked
        // for, or (empty) the module's reply that begins with replyPrefix
        // (the section of the preset and layer asked for).
        std::function<Messages()> expected;
        QByteArray replyPrefix;
    };
    // Requests give the preset number before the ROM. The sub-codes are 0x02 for a closed-loop
    // whole preset, 0x04 for open loop (the switch is clicked off), and 0x13 and 0x22 for the
    // sections chosen. A section file is the module's reply, command 0x10 with the same sub-code
    // and numbers.
    const Case cases[] = {
        {"a real ROM preset, closed loop", {}, 4, 0, Request(0x11, {0, 4}, 0x02),
         [this] { return Capture(QStringLiteral("cs-rom4-preset-0000.syx")); }, {}},
        // The a2k capture, which the module keeps in its own layout.
        {"a real user preset, open loop",
         [](ExportDataDlg& d) { QTest::mouseClick(d.ClosedLoopSwitch(), Qt::LeftButton); }, 0, 0, Request(0x11, {0, 0}, 0x04),
         [this] { return WithSubCodes(Stored(0, 0), 0x03, 0x04); }, {}},
        {"a generated ROM preset", {}, 9, 40, Request(0x11, {40, 9}, 0x02),
         [this] { return Stored(9, 40); }, {}},
        {"a preset section",
         [](ExportDataDlg& d) { d.SectionList()->setCurrentIndex(d.SectionList()->findText(QStringLiteral("Preset FX"))); },
         4, 7, Request(0x11, {7, 4}, 0x13), {}, sim::Hex("F0 18 0F 00 55 10 13 07 00")},
        {"layer 3's filter",
         [](ExportDataDlg& d) {
             d.SectionList()->setCurrentIndex(d.SectionList()->findText(QStringLiteral("Layer Filter")));
             d.LayerList()->setCurrentIndex(d.LayerList()->findText(QStringLiteral("Layer 3")));
         },
         0, 2, Request(0x11, {2, 2, 0}, 0x22), {}, sim::Hex("F0 18 0F 00 55 10 22 02 00 02 00")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = Path(QStringLiteral("export%1.sysex").arg(++n));
        AnswerDialog<ExportDataDlg>([&](ExportDataDlg& d) {
            if (c.choose)
                c.choose(d);
            EXPECT_TRUE(d.Selector()->OnPopupSelect(OBJECT_PRESET, c.rom, c.preset));
        });
        NextFile(path);
        const size_t mark = ToModule().size();
        view->OnEditExportData();
        EXPECT_EQ(dialogs, 1);
        dialogs = 0;
        // The file dialog offers the file name of the remembered SysEx setting.
        EXPECT_EQ(offered, QStringLiteral("earlier.sysex"));
        const Messages sent = Since(mark);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front().toHex(' '), c.request.toHex(' '));
        const QByteArray expected = c.expected ? Joined(c.expected()) : LastReply(c.replyPrefix);
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(ReadAll(path).toHex(' '), expected.toHex(' '));
        EXPECT_EQ(PropertiesOf(path).title, Connection().GetSimmObjectName(OBJECT_PRESET, c.rom, c.preset).trimmed());
        EXPECT_EQ(SysExSetting(), path);
        EXPECT_TRUE(presenter->texts.isEmpty()) << presenter->texts.join('\n').toStdString();
        // The setting is restored so the next case again checks the offered name.
        GetGlobalConfigurations().SetString(SysexFile, QStringLiteral("earlier.sysex"));
    }
}

TEST_F(DocumentCommands, ExportCancelledOrFailedWritesNothing)
{
    struct Case {
        const char* what;
        bool dialogOk;
        bool fileOk;
        bool silentModule;
        bool asked;      // whether the module was asked for the dump
        int fileDialogs; // whether the file dialog opened
    };
    // The request goes out before the file dialog opens: a cancelled file dialog still asked the
    // module, and a silent module means the file dialog never opens.
    const Case cases[] = {
        {"the export dialog cancelled", false, true, false, false, 0},
        {"the file dialog cancelled", true, false, false, true, 1},
        {"the module does not answer", true, true, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fileDialogs = 0;
        const QString path = Path(QStringLiteral("never.sysex"));
        if (c.silentModule)
            link->withDevice([&](sim::Device&) { module->addFault(sim::Fault::Silence().on(0x11)); });
        AnswerDialog<ExportDataDlg>([](ExportDataDlg& d) { d.Selector()->OnPopupSelect(OBJECT_PRESET, 4, 0); },
                                    c.dialogOk);
        NextFile(c.fileOk ? path : QString());
        const size_t mark = ToModule().size();
        view->OnEditExportData();
        // Cleared right after the command so the silence does not affect later cases or requests.
        link->withDevice([&](sim::Device&) { module->clearFaults(); });
        EXPECT_EQ(!Since(mark).empty(), c.asked);
        EXPECT_EQ(fileDialogs, c.fileDialogs);
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(SysExSetting(), QStringLiteral("earlier.sysex"));
    }
}

TEST_F(DocumentCommands, WithoutAModuleInTestModeExportOpensTheFileDialogAndOverwritesNothing)
{
    const QString path = WriteFile(QStringLiteral("kept.sysex"), Joined(Capture(QStringLiteral("a2k-user-preset-0000.syx"))));
    const QByteArray before = ReadAll(path);
    ASSERT_FALSE(before.isEmpty());
    Disconnect();
    // With the module disconnected and TestUI set, export still reaches the file dialog, but the
    // existing file must keep its bytes.
    GetGlobalConfigurations().SetBool(TestUI, true);
    AnswerDialog<ExportDataDlg>({});
    NextFile(path);
    view->OnEditExportData();
    EXPECT_EQ(fileDialogs, 1);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(SysExSetting(), QStringLiteral("earlier.sysex"));
}

// ------------------------------------------------------------------------ Dump Preset (Save as SysEx)

TEST_F(DocumentCommands, SaveAsSysExDumpsTheEditBufferOrTheChosenPresetToTheCurrentFile)
{
    struct Case {
        const char* what;
        int answer; // to "save the edit buffer?"
        int rom, preset;
        const char* capture; // the module's preset is this real capture, kept as it is; null: what it holds
    };
    // A Yes answer dumps the edit buffer without the dump dialog, and its request carries preset
    // -1 as 7F 7F. A No answer opens the dump dialog on the chosen preset.
    const Case cases[] = {
        {"the edit buffer", msgbox::IdYes, 0, -1, nullptr},
        {"a real ROM preset", msgbox::IdNo, 4, 0, "cs-rom4-preset-0000.syx"},
        {"a real user preset, kept in the module's layout", msgbox::IdNo, 0, 0, nullptr},
        {"a generated user preset", msgbox::IdNo, 0, 77, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = Path(QStringLiteral("dump%1.sysex").arg(++n));
        view->SetPresetFile(path);
        view->SetPresetFilter(2);
        presenter->answers = {c.answer};
        AnswerDialog<DumpDlg>([&](DumpDlg& d) { EXPECT_TRUE(d.Selector()->OnPopupSelect(OBJECT_PRESET, c.rom, c.preset)); });
        const size_t mark = ToModule().size();
        view->OnFileSave();
        EXPECT_EQ(dialogs, c.answer == msgbox::IdNo ? 1 : 0);
        dialogs = 0;
        // The presenter records every box, so the one text is the edit-buffer question; any
        // further box would be a failure notice.
        ASSERT_EQ(presenter->texts.size(), 1) << presenter->texts.join('\n').toStdString();
        presenter->texts.clear();
        const Messages sent = Since(mark);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front().toHex(' '), Request(0x11, {c.preset, c.rom}, 0x02).toHex(' '));
        const Messages expected = c.capture ? Capture(QString::fromLatin1(c.capture)) : Stored(c.rom, c.preset);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(ReadAll(path).toHex(' '), Joined(expected).toHex(' '));
        // A stored preset is titled by its name; the edit buffer by the editor, absent here.
        EXPECT_EQ(PropertiesOf(path).title,
                  c.preset == -1 ? QString() : Connection().GetSimmObjectName(OBJECT_PRESET, c.rom, c.preset).trimmed());
        EXPECT_EQ(GetGlobalConfigurations().GetString(PresetFile), path);
    }
}

TEST_F(DocumentCommands, ACancelledDumpDialogSavesNothing)
{
    const QString path = Path(QStringLiteral("kept.sysex"));
    // Set to an XML name so it can be seen that a cancelled dump leaves it untouched.
    GetGlobalConfigurations().SetString(PresetFile, QStringLiteral("earlier.xml"));
    view->SetPresetFile(path);
    view->SetPresetFilter(2);
    presenter->answers = {msgbox::IdNo};
    AnswerDialog<DumpDlg>({}, false);
    const size_t mark = ToModule().size();
    view->OnFileSave();
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(Since(mark).empty());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(GetGlobalConfigurations().GetString(PresetFile), QStringLiteral("earlier.xml"));
}

TEST_F(DocumentCommands, AFailedDumpLeavesTheFileAsItWas)
{
    const QString path = WriteFile(QStringLiteral("old.sysex"), Joined(Capture(QStringLiteral("a2k-user-preset-0000.syx"))));
    const QByteArray before = ReadAll(path);
    view->SetPresetFile(path);
    view->SetPresetFilter(2);
    presenter->answers = {msgbox::IdYes};
    // The module stays silent to dump requests, so the save fails after the edit-buffer question.
    link->withDevice([&](sim::Device&) { module->addFault(sim::Fault::Silence().on(0x11)); });
    view->OnFileSave();
    EXPECT_EQ(ReadAll(path), before);
    // At least the question plus a failure message.
    EXPECT_GE(presenter->texts.size(), 2) << "the failure is told";
}

// A save on a module that lacks something: what cannot be written is told and
// leaves the last file remembered as it was; what is written is remembered.
TEST_F(DocumentCommands, SaveOnAModuleThatLacksSomethingTellsTheFailureAndRemembersOnlyWrittenFiles)
{
    // Start replaces the module, so the presenter is set again and the connection is made again,
    // as SetUp does.
    Start(R"({"base": "minimal"})");
    SetMessagePresenter(presenter);
    Connect();
    struct Case {
        const char* name;
        const char* file;
        std::optional<sim::Fault> fault;
        bool written;
        const char* told; // in the one failure message; null: no message
    };
    // The failure message has to name what is missing: the dump capability, or LAYER_FILT_Q when
    // reads of that parameter go unanswered. A document without arps is still written.
    const Case cases[] = {
        {"SysEx without preset dumps", "edit.sysex", {}, false, "the module does not perform preset dumps"},
        {"document without arps", "edit.xml", {}, true, nullptr},
        {"document with a value unanswered", "unanswered.xml",
         sim::Fault::Silence().on(0x02).forSubject(LAYER_FILT_Q), false, "LAYER_FILT_Q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(QString::fromLatin1(c.file));
        // Reset for each case, so the check after the save shows whether this case changed it.
        GetGlobalConfigurations().SetString(PresetFile, QStringLiteral("earlier.xml"));
        view->SetPresetFile(path);
        view->SetPresetFilter(path.endsWith(QLatin1String(".sysex")) ? 2 : 1);
        if (c.fault)
            link->withDevice([&](sim::Device&) { module->addFault(*c.fault); });
        presenter->texts.clear();
        presenter->answers = {msgbox::IdYes}; // the edit buffer
        view->OnFileSave();
        EXPECT_EQ(QFileInfo::exists(path), c.written);
        EXPECT_EQ(GetGlobalConfigurations().GetString(PresetFile), c.written ? path : QStringLiteral("earlier.xml"));
        // Filtering on "Failed to" leaves the edit-buffer question out of the count.
        const QStringList failures = presenter->texts.filter(QStringLiteral("Failed to"));
        if (c.told) {
            ASSERT_EQ(failures.size(), 1) << presenter->texts.join(u'\n').toStdString();
            EXPECT_TRUE(failures[0].contains(QLatin1String(c.told))) << failures[0].toStdString();
        } else {
            EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
        }
    }
}

// ------------------------------------------------------------------------ Import Data and Send Data

TEST_F(DocumentCommands, ImportRenumbersIntoTheEditBufferAndSendStoresWhereTheFileSays)
{
    struct Case {
        const char* what;
        bool import;
        const char* capture;
        int filePreset;   // the preset number written into the file's header; -2 as captured
        int storedAt;     // the module's preset that takes it (-1 the edit buffer)
        bool ownLayout;   // the file has the module's layout, which keeps it as it is
    };
    // filePreset rewrites the number in the first message's header, and -1 in storedAt means the
    // edit buffer. Files in the module's own layout are stored byte for byte; the others are
    // compared by selected values.
    const Case cases[] = {
        {"import a closed-loop dump", true, "a2k-user-preset-0000.syx", -2, -1, false},
        {"import an open-loop dump", true, "p2k-init-open-loop.syx", -2, -1, false},
        {"import a dump of the edit buffer", true, "cs-rom4-preset-0512-numbered-edit-buffer.syx", -2, -1, true},
        {"send a user preset", false, "a2k-user-preset-0000.syx", 21, 21, false},
        {"send an open-loop dump", false, "p2k-init-open-loop.syx", 3, 3, false},
        {"send a dump of the module's layout", false, "cs-rom4-preset-0000.syx", 4, 4, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Messages file = Capture(QString::fromLatin1(c.capture));
        ASSERT_FALSE(file.empty());
        if (c.filePreset != -2) {
            // Header bytes 7 and 8 hold the preset as a 7-bit pair; for example, 21 becomes 15 00.
            file[0][7] = char(c.filePreset & 0x7F);
            file[0][8] = char((c.filePreset >> 7) & 0x7F);
        }
        const QString path = WriteFile(QStringLiteral("in%1.syx").arg(++n), Joined(file));
        NextFile(path);
        ParamRecord* select = Connection().FindParameter(PRESET_SELECT);
        ASSERT_NE(select, nullptr);
        const int selected = select->value;
        const std::size_t uploads =
            link->withDevice([&](sim::Device&) { return sim::Dumps(*module).acceptedUploads.size(); });
        const size_t mark = ToModule().size();
        if (c.import)
            view->OnEditImportData();
        else
            view->OnEditSendData();
        EXPECT_EQ(offered, QStringLiteral("earlier.sysex"));
        EXPECT_TRUE(presenter->texts.isEmpty()) << presenter->texts.join('\n').toStdString();

        // What the module took: the file in the closed-loop form, renumbered
        // to the edit buffer by an import, as it is by a send.
        link->SleepMs(100);
        ASSERT_EQ(link->withDevice([&](sim::Device&) { return sim::Dumps(*module).acceptedUploads.size(); }), uploads + 1);
        // The module takes the closed-loop form with header code 0x01 and data code 0x02. An
        // import also turns the number into 7F 7F for the edit buffer and zeroes the two bytes
        // before the header's final F7.
        Messages expected = WithSubCodes(file, 0x01, 0x02);
        if (c.import) {
            expected[0][7] = expected[0][8] = char(0x7F);
            expected[0][expected[0].size() - 3] = expected[0][expected[0].size() - 2] = 0;
        }
        const Messages taken =
            link->withDevice([&](sim::Device&) { return sim::Dumps(*module).acceptedUploads.back(); });
        EXPECT_EQ(Joined(taken).toHex(' '), Joined(expected).toHex(' '));
        // The module keeps it in its own layout: a file of another one by its
        // values, each under its parameter.
        const Messages stored = Stored(0, c.storedAt);
        if (c.ownLayout) {
            EXPECT_EQ(Joined(stored).toHex(' '), Joined(expected).toHex(' '));
        }
        // Whichever layout the file had, these preset and layer values must land under the same
        // parameters.
        for (const auto& [id, layer] : {std::pair{PRESET_NAME_CHAR_0, -1}, std::pair{PRESET_RIFF, -1},
                                        std::pair{PRESET_FX_A_ALGORITHM, -1}, std::pair{LAYER_INSTRUMENT, 2},
                                        std::pair{LAYER_VOLUME, 1}}) {
            SCOPED_TRACE(id);
            const std::optional<sim::PresetDumpValue> kept = InDump(stored, id, layer);
            const std::optional<sim::PresetDumpValue> sent = InDump(expected, id, layer);
            ASSERT_TRUE(kept && sent);
            EXPECT_EQ(kept->value, sent->value);
        }

        // Then the preset selection is sent again, so everything showing it asks anew.
        EXPECT_TRUE(Contains(Since(mark), viewtest::EditMessage(PRESET_SELECT, -1)));
        EXPECT_EQ(select->previousValue, selected);
        EXPECT_EQ(SysExSetting(), path);
        GetGlobalConfigurations().SetString(SysexFile, QStringLiteral("earlier.sysex"));
    }
}

TEST_F(DocumentCommands, ASectionIsImportedIntoTheEditBufferOnTheLayerChosenAndSentAsItIs)
{
    struct Case {
        const char* what;
        bool import;
        int subRequest;
        std::optional<int> layer; // the layer chooser's answer
        bool asked;               // whether the layer is asked for
        bool sent;
    };
    const Case cases[] = {
        {"import a preset section", true, 0x13, {}, false, true},
        {"import a layer section onto layer 4", true, 0x22, 3, true, true},
        {"import a layer section, the layer not chosen", true, 0x22, {}, true, false},
        {"send a layer section", false, 0x22, {}, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A section of ROM preset 4:7 (layer 2 for a layer section), as Export Data writes it.
        ByteBlockList section;
        // Downloads ROM 4 preset 7 with layer argument 1, then writes it as Export Data would. The
        // file is compared whole against one section upload.
        ASSERT_TRUE(Connection().DownloadPreset(c.subRequest, 4, 7, 1, false, section));
        const QString path = Path(QStringLiteral("section%1.sysex").arg(++n));
        ASSERT_TRUE(Connection().WriteSysExFile(path, section, OleProps()));
        const QByteArray file = ReadAll(path);
        int asked = 0;
        // Counts the questions. An empty answer leaves the layer unchosen, which stops the import
        // before anything is sent.
        SetLayerChooser([&](const QString&) {
            ++asked;
            return c.layer;
        });
        NextFile(path);
        const std::size_t uploads = link->withDevice([&](sim::Device&) { return sim::Dumps(*module).sectionUploads.size(); });
        const size_t mark = ToModule().size();
        if (c.import)
            view->OnEditImportData();
        else
            view->OnEditSendData();
        SetLayerChooser(nullptr);
        EXPECT_EQ(asked, c.asked ? 1 : 0);
        EXPECT_TRUE(presenter->texts.isEmpty()) << presenter->texts.join('\n').toStdString();
        const Messages sections = link->withDevice([&](sim::Device&) { return sim::Dumps(*module).sectionUploads; });
        if (!c.sent) {
            EXPECT_TRUE(Since(mark).empty());
            EXPECT_EQ(sections.size(), uploads);
            EXPECT_EQ(SysExSetting(), QStringLiteral("earlier.sysex"));
            continue;
        }
        ASSERT_EQ(sections.size(), uploads + 1);
        QByteArray expected = file;
        if (c.import) {
            // An import renumbers the section to the edit buffer, and for a chosen layer rewrites
            // byte 9 and clears byte 10. For example, answer 3 gives 03 00, which is layer 4. A
            // send keeps the file as it is.
            expected[7] = expected[8] = char(0x7F); // the edit buffer
            if (c.layer) {
                expected[9] = char(*c.layer);
                expected[10] = 0;
            }
        }
        EXPECT_EQ(sections.back().toHex(' '), expected.toHex(' '));
        EXPECT_TRUE(Contains(Since(mark), viewtest::EditMessage(PRESET_SELECT, -1)));
        EXPECT_EQ(SysExSetting(), path);
        GetGlobalConfigurations().SetString(SysexFile, QStringLiteral("earlier.sysex"));
    }
}

TEST_F(DocumentCommands, AFileThatIsNoPresetDumpIsRefusedWithAMessageAndNothingIsSent)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        QStringList boxes;
    };
    // The same refusal text follows for every kind of wrong file, empty files included.
    const QString notADump = QStringLiteral("Failed to upload sysex dump file with File is not a previously saved Proteus dump file");
    const Case cases[] = {
        {"an arp pattern", Joined(Capture(QStringLiteral("xl7-arp-0000.syx"))), {notADump}},
        {"a setup", Joined(Capture(QStringLiteral("a2k-setup.syx"))), {notADump}},
        {"no SysEx at all", QByteArray("not a dump\n"), {notADump}},
        {"an empty file", QByteArray(), {notADump}},
        // Asked whether to go on with the whole messages (Yes), then refused.
        {"a preset cut short", Joined(Capture(QStringLiteral("a2k-user-preset-0000.syx"))).left(900),
         {QStringLiteral("File contains an incomplete SysEx. Try sending anyway?"),
          QStringLiteral("Failed to upload preset with 732 data bytes in the dump where its header announces 1492")}},
    };
    const struct {
        const char* name;
        void (View::*run)();
    } commands[] = {{"import", &View::OnEditImportData}, {"send", &View::OnEditSendData}, {"load", &View::OnFileLoad}};
    // Load must not take the bad file as the preset file, so this name has to survive each case.
    view->SetPresetFile(QStringLiteral("earlier.xml"));
    for (const auto& command : commands) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(command.name) + ": " + c.what);
            // The same file name is overwritten for each command and case.
            const QString path = WriteFile(QStringLiteral("bad.sysex"), c.bytes);
            NextFile(path);
            presenter->texts.clear();
            const size_t mark = ToModule().size();
            (view.get()->*command.run)();
            EXPECT_TRUE(Since(mark).empty()) << TranscriptText().right(400).toStdString();
            // The exact list of boxes. For the short preset, the presenter's default Yes answers
            // the question, and the refusal follows.
            EXPECT_EQ(presenter->texts, c.boxes);
            EXPECT_EQ(SysExSetting(), QStringLiteral("earlier.sysex"));
            EXPECT_EQ(view->GetPresetFile(), QStringLiteral("earlier.xml"));
        }
    }
}

TEST_F(DocumentCommands, EnterOnASendAnywayQuestionAnswersNoAndSendsNothing)
{
    // A whole preset dump with damage around it: a Yes would send the dump.
    const QByteArray dump = Joined(Capture(QStringLiteral("a2k-user-preset-0000.syx")));
    const struct {
        const char* what;
        QByteArray bytes;
        QString question;
    } cases[] = {
        {"a text with an end byte before the dump", QByteArray("saved by hand \xF7\n") + dump,
         QStringLiteral("File contains an end block with no start. Try sending anyway?")},
        {"a message cut short before the dump", QByteArray("\xF0\x01\x02", 3) + dump,
         QStringLiteral("File contains a start block with no end. Try sending anyway?")},
        {"a message cut short after the dump", dump + QByteArray("\xF0\x01\x02", 3),
         QStringLiteral("File contains an incomplete SysEx. Try sending anyway?")},
    };
    // The boxes the program shows, answered by the Enter key alone.
    SetMessagePresenter(std::make_shared<QtMessagePresenter>());
    QStringList asked;
    QStringList defaults;
    QTimer enter;
    enter.setInterval(5);
    // Polls every 5 ms while the box runs its own event loop. It records the text and whether No
    // is the default, then presses Return, which takes the default.
    QObject::connect(&enter, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        asked << box->text();
        defaults << (box->defaultButton() == box->button(QMessageBox::No) ? QStringLiteral("No") : QStringLiteral("other"));
        QTest::keyClick(box, Qt::Key_Return);
    });
    enter.start();
    view->SetPresetFile(QStringLiteral("earlier.xml"));
    // The question differs by where the damage lies, but each one has to default to No, so nothing
    // is sent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = WriteFile(QStringLiteral("damaged.sysex"), c.bytes);
        NextFile(path);
        asked.clear();
        defaults.clear();
        const size_t mark = ToModule().size();
        view->OnFileLoad();
        EXPECT_TRUE(Since(mark).empty()) << TranscriptText().right(400).toStdString();
        ASSERT_FALSE(asked.isEmpty());
        EXPECT_EQ(asked.front(), c.question);
        EXPECT_EQ(defaults.front(), QStringLiteral("No"));
        EXPECT_EQ(view->GetPresetFile(), QStringLiteral("earlier.xml"));
    }
}

TEST_F(DocumentCommands, CancelledImportOrSendSendsNothing)
{
    for (bool import : {true, false}) {
        SCOPED_TRACE(import ? "import" : "send");
        // An empty path cancels the file dialog, so neither command reads a file or sends
        // anything.
        NextFile(QString());
        fileDialogs = 0;
        const size_t mark = ToModule().size();
        if (import)
            view->OnEditImportData();
        else
            view->OnEditSendData();
        EXPECT_EQ(fileDialogs, 1);
        EXPECT_TRUE(Since(mark).empty());
        EXPECT_EQ(SysExSetting(), QStringLiteral("earlier.sysex"));
    }
}

// A file dialog opens in the folder of the file remembered last; with no
// folder remembered, in the data folder, not the program's working folder.
TEST_F(DocumentCommands, FileDialogsWithNoRememberedFolderStartInTheDataFolder)
{
    // The test is only meaningful if the data folder differs from the working folder.
    const QString dataFolder = QDir(style->GetDataFilePath(true, QString())).absolutePath();
    ASSERT_NE(dataFolder, QDir::currentPath());
    // Created so the third row's folder exists; the remembered file in it does not have to exist.
    QDir().mkpath(Path(QStringLiteral("kept")));
    const struct {
        const char* what;
        QString remembered;
        QString folder;
    } rows[] = {
        {"nothing remembered", QString(), dataFolder},
        {"a name without a folder", QStringLiteral("earlier.sysex"), dataFolder},
        {"a file in a folder", Path(QStringLiteral("kept/earlier.sysex")), QDir(Path(QStringLiteral("kept"))).absolutePath()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        GetGlobalConfigurations().SetString(SysexFile, row.remembered);
        QString opened;
        // Records the folder the dialog opened in and cancels, so the import stops there.
        SetFileDialogScript([&](FileDialogBase& d) {
            opened = d.directory().absolutePath();
            return int(QDialog::Rejected);
        });
        view->OnEditImportData();
        EXPECT_EQ(opened, row.folder);
    }
    // The preset files' dialog alike, with no preset file remembered.
    QString opened;
    SetFileDialogScript([&](FileDialogBase& d) {
        opened = d.directory().absolutePath();
        return int(QDialog::Rejected);
    });
    // The preset file dialog is opened by load, with no preset file set in this fixture.
    view->OnFileLoad();
    EXPECT_EQ(opened, dataFolder);
}

} // namespace
