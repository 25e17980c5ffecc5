// Preset documents against the simulated module in virtual time: a document
// saved from the module loads back without a single edit, a changed value
// goes out as its edit on the right layer, and files that are no preset
// document are refused with a message before anything is sent or written.
#include "../dump/DumpSimTest.h"
#include "../dump/RecordingPresenter.h"

#include "connection/PresetDocument.h"
#include "module/ParameterIds.h"
#include "sim/Fault.h"
#include "sim/Profile.h"
#include "support/ConnectSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace dumptest;

namespace {

// Fixture on the simulated module's dump set-up: it records every edit the editor callback
// receives, together with the layer the cached LAYER_SELECT shows at that moment, and gathers
// every presented message in scope so tests can count them.
class PresetDocumentTest : public DumpSimTest {
protected:
    void SetUp() override
    {
        DumpSimTest::SetUp();
        // The base set-up runs first because it installs its own presenter; installing scope's
        // presenter afterwards makes every later message land in scope.presenter->shown, which the
        // tests count before and after each load or save.
        SetMessagePresenter(scope.presenter); // over the one the connection's set-up installs
    }
    /// Every record handed to the editor, sent as the editor would.
    Proteus::ParameterEditor Editor()
    {
        // The callback notes id, value and the layer shown before forwarding the record to
        // ParameterEdit. Its result is ParameterEdit's result, so a refused send still fails the
        // load, and tests can check which layer each edit was aimed at.
        return [this](ParamRecord* record) {
            edits.push_back({record->id, record->value, LayerShown()});
            return proteus->ParameterEdit(record);
        };
    }
    // Reads the connection's cached LAYER_SELECT record, not the module itself; it gives -1 when
    // no such record exists.
    int LayerShown()
    {
        ParamRecord* r = proteus->FindParameter(LAYER_SELECT);
        return r ? r->value : -1;
    }
    // Reads a value straight from the simulated module by selecting the layer, reading and
    // selecting the earlier layer again, so the module's shown layer is unchanged afterwards. A
    // missing value reads as -9999, a missing layer select as 0.
    int ModuleValueOnLayer(int id, int layer)
    {
        return OnModule([&](sim::Module& m) {
            const int shown = m.parameterValue(LAYER_SELECT).value_or(0);
            m.setParameterValue(LAYER_SELECT, layer);
            const int v = m.parameterValue(id).value_or(-9999);
            m.setParameterValue(LAYER_SELECT, shown);
            return v;
        });
    }
    // Writes straight into the simulated module on the given layer, putting the previously
    // selected layer back, so the connection's cache does not see the change until it asks.
    void SetModuleValueOnLayer(int id, int layer, int value)
    {
        OnModule([&](sim::Module& m) {
            const int shown = m.parameterValue(LAYER_SELECT).value_or(0);
            m.setParameterValue(LAYER_SELECT, layer);
            m.setParameterValue(id, value);
            m.setParameterValue(LAYER_SELECT, shown);
            return 0;
        });
    }
    // A failed open records a test failure but still returns the path, so the load under test then
    // meets a missing or empty file.
    QString Write(const char* name, const QByteArray& text)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
    // Counts over the whole transcript sent so far, so tests compare a count taken before a load
    // with one taken after it rather than using an absolute number.
    std::size_t EditsSent()
    {
        std::size_t n = 0;
        for (const QByteArray& m : ToModule())
            if (m.startsWith(Hex("F0 18 0F 00 55 01 02")) && !m.startsWith(Hex("F0 18 0F 00 55 01 02 02 07")))
                ++n; // parameter edits other than LAYER_SELECT (898 = 02 07)
        return n;
    }

    // One call of the recording editor: the parameter, its value and the layer shown when it was
    // sent.
    struct Edit {
        int id, value, layer;
    };
    PresenterScope scope;
    // Holds the written documents; every path in the tests is built inside it.
    QTemporaryDir dir;
    std::vector<Edit> edits;
};

} // namespace

TEST_F(PresetDocumentTest, ASavedDocumentLoadsBackWithoutAnEditAndAChangeGoesToItsLayer)
{
    // Layer 2 is given a value other than its default before saving, so the document must carry it
    // under layer 2 rather than under the shown layer 0.
    SetModuleValueOnLayer(LAYER_VOLUME, 2, -9);
    const QString path = dir.filePath(QStringLiteral("pad.xml"));
    OleProps props;
    props.comments = QStringLiteral("A warm pad");
    ASSERT_TRUE(SavePresetDocument(*proteus, path, props));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("<LAYER ID=\"2\">"));
    EXPECT_TRUE(text.contains("<LAYER_VOLUME VALUE=\"-9\""));
    EXPECT_TRUE(text.contains("<TOOLTIP>A warm pad</TOOLTIP>"));
    EXPECT_EQ(LayerShown(), 0); // the layer shown before is shown again

    OleProps read;
    // A document equal to the module's state must load without a single edit reaching the editor
    // or the wire, which is checked against this count.
    const std::size_t before = EditsSent();
    ASSERT_TRUE(LoadPresetDocument(*proteus, Editor(), path, read));
    EXPECT_TRUE(edits.empty());
    EXPECT_EQ(EditsSent(), before);
    EXPECT_EQ(read.comments, QStringLiteral("A warm pad"));

    // The module's layer 2 changes; loading puts the document's value back there only.
    SetModuleValueOnLayer(LAYER_VOLUME, 2, -20);
    ASSERT_TRUE(LoadPresetDocument(*proteus, Editor(), path, read));
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].id, LAYER_VOLUME);
    EXPECT_EQ(edits[0].value, -9);
    // The recorded layer is the one shown while the edit went out, so the loader switched to layer
    // 2 before sending and back to 0 afterwards, as the next checks show.
    EXPECT_EQ(edits[0].layer, 2);
    EXPECT_EQ(ModuleValueOnLayer(LAYER_VOLUME, 2), -9);
    EXPECT_EQ(LayerShown(), 0);
}

TEST_F(PresetDocumentTest, FilesThatAreNoPresetDocumentAreRefusedBeforeAnythingIsSent)
{
    struct Case {
        const char* name;
        QByteArray text;
    };
    // The cases are XML cut off mid-element, a different root element, a document without
    // PRESETARP, a LAYER with ID 7, and an empty file.
    const Case cases[] = {
        {"broken.xml", "<ProteusSettings><PRESET>"},
        {"other.xml", "<?xml version='1.0' ?><Other><PRESET/><PRESETARP/></Other>"},
        {"noarp.xml", "<ProteusSettings><PRESET><LAYER_VOLUME VALUE=\"3\"/></PRESET></ProteusSettings>"},
        {"badlayer.xml", "<ProteusSettings><PRESET><PRESET_CTRL_A VALUE=\"5\"/><LAYER ID=\"7\"/></PRESET>"
                         "<PRESETARP/></ProteusSettings>"},
        {"empty.xml", ""},
    };
    for (const Case& c : cases) {
        const QString path = Write(c.name, c.text);
        // Both counts are taken per case because the fixture lives across all cases; each case
        // must add a message and add nothing to the wire.
        const std::size_t shown = scope.presenter->shown.size();
        const std::size_t sent = ToModule().size();
        OleProps props;
        props.comments = QStringLiteral("kept");
        EXPECT_FALSE(LoadPresetDocument(*proteus, Editor(), path, props)) << c.name;
        EXPECT_GT(scope.presenter->shown.size(), shown) << c.name;
        EXPECT_EQ(ToModule().size(), sent) << c.name;
        EXPECT_TRUE(edits.empty()) << c.name;
        // A refused load leaves the caller's props exactly as passed in.
        EXPECT_EQ(props.comments, QStringLiteral("kept")) << c.name;
    }
}

// A file of arbitrary bytes is refused with the report's source line in
// printable text: each byte that is no text, control character or line break
// shows as an escape, never as garbled characters or extra lines.
TEST_F(PresetDocumentTest, TheSourceTextOfABinaryFilesReportIsPrintable)
{
    // Because 167 is odd, i*167+91 modulo 256 takes each of the 256 byte values once in the first
    // 256 steps, so all values appear; '\n' becomes 0x0B so the noise adds no line break of its
    // own.
    QByteArray noise;
    for (int i = 0; i < 300; ++i)
        noise.append(char((i * 167 + 91) % 256 == '\n' ? 0x0B : (i * 167 + 91) % 256));
    const struct {
        const char* name;
        QByteArray text;
        const char* shows; // in the source text
    } rows[] = {
        {"noise.bin", "\x02\xEF\xBB" + noise, "\\x02\\xEF\\xBB"},
        {"controls.xml", "<ProteusSettings>\n<PRESET a=\"\x01\x0B\x0C\r\xC2\x85\xE2\x80\xA8\xEF\xBF\xBD caf\xC3\xA9\"</x>\n",
         "\\x01\\x0B\\x0C\\x0D\\x85\\u2028\\uFFFD caf\xC3\xA9"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = Write(row.name, row.text);
        const std::size_t shown = scope.presenter->shown.size();
        OleProps props;
        EXPECT_FALSE(LoadPresetDocument(*proteus, Editor(), path, props));
        ASSERT_GT(scope.presenter->shown.size(), shown);
        const QString message = scope.presenter->shown.back().text;
        // The source line is the part of the message between these two markers; 14 is the length
        // of "\nSource Text: ".
        const qsizetype from = message.indexOf(QStringLiteral("\nSource Text: "));
        const qsizetype to = message.indexOf(QStringLiteral("\nURL: "));
        ASSERT_TRUE(from >= 0 && to > from) << message.toStdString();
        const QString source = message.mid(from + 14, to - from - 14);
        EXPECT_TRUE(source.contains(QString::fromUtf8(row.shows))) << source.toStdString();
        // Each character must be a tab or printable, not a line or paragraph separator, and not
        // U+FFFD, so the report can neither garble nor break lines.
        for (const QChar c : source) {
            const bool printable = c == u'\t'
                || (c.isPrint() && c.category() != QChar::Separator_Line && c.category() != QChar::Separator_Paragraph
                    && c != QChar::ReplacementCharacter);
            EXPECT_TRUE(printable) << "U+" << std::hex << unsigned(c.unicode());
        }
    }
}

TEST_F(PresetDocumentTest, AValueTheModuleDoesNotAnswerFailsTheSaveAndWritesNothing)
{
    const QString path = dir.filePath(QStringLiteral("never.xml"));
    // Parameter requests (command 0x02) for LAYER_FILT_Q go unanswered, so exactly one value of
    // the save never arrives.
    AddFault(sim::Fault::Silence().on(0x02).forSubject(LAYER_FILT_Q));
    OleProps props;
    EXPECT_FALSE(SavePresetDocument(*proteus, path, props));
    // The save fails before the file is created, not with a partly written document.
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_FALSE(scope.presenter->shown.empty());
    EXPECT_TRUE(scope.presenter->shown.back().text.contains(QStringLiteral("LAYER_FILT_Q")));
}

// A document value the module does not take (the editor refuses it, or the
// send fails on a lost connection) leaves the cached record as it was, and
// the module too; a value the module takes lands in the cache.
TEST_F(PresetDocumentTest, AValueTheModuleDoesNotTakeLeavesTheCacheAsItWas)
{
    const QString path = dir.filePath(QStringLiteral("ctrl.xml"));
    OnModule([](sim::Module& m) {
        m.setParameterValue(PRESET_CTRL_A, 5);
        return 0;
    });
    OleProps props;
    // The document holds 5; the module then gets 9, and ParameterRequest brings 9 into the cache,
    // so loading the document must send an edit.
    ASSERT_TRUE(SavePresetDocument(*proteus, path, props));
    OnModule([](sim::Module& m) {
        m.setParameterValue(PRESET_CTRL_A, 9);
        return 0;
    });
    ParamRecord* cached = proteus->PresetParameters.Find(PRESET_CTRL_A);
    ASSERT_NE(cached, nullptr);
    ASSERT_TRUE(proteus->ParameterRequest(cached));
    ASSERT_EQ(cached->value, 9);
    // A copy, so the checks compare against the record's state before the loads even though cached
    // is changed in place.
    const ParamRecord before = *cached;

    const struct {
        const char* name;
        Proteus::ParameterEditor editor;
    } rows[] = {
        {"refused", [](ParamRecord*) { return false; }},
        {"send fails", [this](ParamRecord* record) {
             proteus->SetConnected(false);
             return proteus->ParameterEdit(record);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The result is left unchecked; only what the load did to the cache and the module matters
        // here.
        LoadPresetDocument(*proteus, row.editor, path, props);
        // Reconnects so the next row and the final load can send again.
        proteus->SetConnected(true);
        EXPECT_EQ(cached->value, before.value);
        EXPECT_EQ(cached->previousValue, before.previousValue);
        EXPECT_EQ(cached->romId, before.romId);
        EXPECT_EQ(OnModule([](sim::Module& m) { return m.parameterValue(PRESET_CTRL_A).value_or(-1); }), 9);
    }

    // With the recording editor the edit goes out, and both the cache and the module now hold the
    // document's 5.
    ASSERT_TRUE(LoadPresetDocument(*proteus, Editor(), path, props));
    EXPECT_EQ(cached->value, 5);
    EXPECT_EQ(OnModule([](sim::Module& m) { return m.parameterValue(PRESET_CTRL_A).value_or(-1); }), 5);
}

// A module without arps has no preset arp settings: the document is saved
// without asking for them, and loads back without an edit.
TEST_F(PresetDocumentTest, AModuleWithoutArpsSavesAndLoadsBackWhatItHas)
{
    const std::optional<sim::Profile> minimal = sim::Profile::load(QStringLiteral("minimal"));
    ASSERT_TRUE(minimal);
    // StartDumps sets the connection up again with the minimal profile, so the presenter must be
    // installed once more after it.
    StartDumps({.profileJson = R"({"base": "minimal"})"}, proteustest::CapabilitiesOf(*minimal));
    SetMessagePresenter(scope.presenter);
    SetModuleValueOnLayer(LAYER_VOLUME, 1, -7);
    const QString path = dir.filePath(QStringLiteral("lean.xml"));
    OleProps props;
    ASSERT_TRUE(SavePresetDocument(*proteus, path, props))
        << (scope.presenter->shown.empty() ? std::string() : scope.presenter->shown.back().text.toStdString());
    // A parameter request is 10 bytes with the 14-bit id low byte at [7] and high byte at [8];
    // high 0x08 and low 0x01 to 0x13 are ids 1025 to 1043, and none of them may have been asked.
    for (const QByteArray& m : ToModule())
        EXPECT_FALSE(m.startsWith(Hex("F0 18 0F 00 55 02 01")) && m.size() == 10 && uchar(m[8]) == 0x08
                     && uchar(m[7]) >= 0x01 && uchar(m[7]) <= 0x13)
            << "a preset arp setting was asked: " << m.toHex(' ').toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("<LAYER_VOLUME VALUE=\"-7\"")) << text.toStdString();
    EXPECT_FALSE(text.contains("PRESET_ARP_STATUS"));

    OleProps read;
    const std::size_t before = EditsSent();
    ASSERT_TRUE(LoadPresetDocument(*proteus, Editor(), path, read));
    EXPECT_TRUE(edits.empty());
    EXPECT_EQ(EditsSent(), before);
    // No message of any kind was shown during save or load.
    EXPECT_TRUE(scope.presenter->shown.empty()) << scope.presenter->shown.back().text.toStdString();
}
