// The module goes away while an editor opens, on the main panel over the
// simulated module: the editor's batch of requests ends (after the run of
// unanswered requests and one identity request, or at once when the port is
// reported closed), the editor stays closed, the user is told once, and
// Configure MIDI with the same ports connects again once the module is back.
#include "app/ViewFixture.h"

#include "EditorTestSupport.h"
#include "connection/SilenceWatch.h"
#include "core/MessageBox.h"
#include "core/StringIds.h"
#include "editors/EditPopup.h"
#include "editors/EditorPopups.h"
#include "editors/TuningEditPopup.h"
#include "module/ParameterIds.h"
#include "support/ModuleStopper.h"
#include "ui/controls/SelectionPopups.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/framework/LabelCtrl.h"

#include <QCoreApplication>

#include <functional>

#include <gtest/gtest.h>

namespace {

// A message box is modal: while it is shown the program's event loop runs, and
// what the MIDI system posted meanwhile (the closed ports' disconnect) is
// dispatched then, in the middle of the batch that showed it.
class ModalPresenter final : public editortests::ScriptedPresenter {
public:
    int Present(QObject* parent, const QString& text, const QString& caption, unsigned type) override
    {
        QCoreApplication::processEvents();
        if (onPresent)
            onPresent();
        return ScriptedPresenter::Present(parent, text, caption, type);
    }
    /// Runs while the message is shown.
    std::function<void()> onPresent;
};

class ModuleGoneEditorTest : public viewtest::ViewFixture {
protected:
    void SetUp() override {}
    void TearDown() override
    {
        ViewFixture::TearDown();
        SetMessagePresenter(nullptr);
    }
    /// The program's panel and editors over a module of profile, connected.
    void StartOn(const char* profile)
    {
        Start(QByteArray(R"({"base": ")") + profile + R"("})", [](Document& d) {
            auto v = std::make_unique<View>(d);
            v->SetEditorPopups(EditorPopupRows());
            return v;
        });
        presenter = std::make_shared<ModalPresenter>();
        SetMessagePresenter(presenter);
        Connect();
        presenter->texts.clear(); // a first connect says so
    }

    std::shared_ptr<ModalPresenter> presenter;
};

// The module goes away a few requests into an editor's open: it stops
// answering while the preset editor loads its values, or its port is reported
// closed while the arp editor loads its pattern or the tuning editor its tuning.
TEST_F(ModuleGoneEditorTest, AModuleThatGoesAwayWhileAnEditorOpensIsToldOnceAndConfigureMidiConnectsAgain)
{
    struct Row {
        const char* name;
        const char* profile;
        /// The editor's switch, with whatever opens before it already open.
        std::function<PopupSwitchCtrl*()> editorSwitch;
        std::function<QWidget*()> editor;
        sim::Fault fault;
        int afterSent = 5; ///< the messages sent in the open before the module goes
    };
    auto panelSwitch = [this](int item) { return [this, item] { return view->ItemAs<PopupSwitchCtrl>(item); }; };
    auto panelPopup = [this](int slot) { return [this, slot] { return static_cast<QWidget*>(view->GetPopup(slot)); }; };
    auto presetEditor = [this] { return dynamic_cast<EditPopup*>(view->GetPopup(View::EditPopup)); };
    const sim::Fault portClosed = sim::Fault::Disconnect().on(CMD_PARAMETER_REQUEST);
    const Row rows[] = {
        {"preset editor", "minimal", panelSwitch(View::EditPresetItem), panelPopup(View::EditPopup), sim::Fault::Silence()},
        {"arp editor", "full", panelSwitch(View::EditArpItem), panelPopup(View::ArpEditPopup), portClosed},
        {"tuning editor", "full",
         [&] {
             // A preset on a user tuning, whose editor is open.
             link->SleepMs(200);
             link->withDevice([&](sim::Device&) { module->setParameterValue(PRESET_KBD_TUNE, 13); });
             view->ItemAs<PopupSwitchCtrl>(View::EditPresetItem)->Toggle();
             return presetEditor() ? presetEditor()->ChildSwitch(EditPopup::EditTuningItem) : nullptr;
         },
         [&] { return static_cast<QWidget*>(presetEditor()->ChildPopup(QStringLiteral("Tuning"))); },
         sim::Fault::Disconnect(), 1},
    };
    const QString gone = LoadResourceString(kModuleStoppedAnswering);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartOn(row.profile);
        PopupSwitchCtrl* editorSwitch = row.editorSwitch();
        ASSERT_TRUE(editorSwitch && editorSwitch->isEnabled());
        {
            proteustest::ModuleStopper stopper(Connection(), [&] {
                link->withDevice([&](sim::Device&) { module->addFault(row.fault); });
            });
            stopper.Arm({.afterSent = row.afterSent});
            const std::int64_t start = link->NowMs();
            editorSwitch->Toggle();
            ASSERT_TRUE(stopper.Stopped());
            EXPECT_LE(stopper.SentAfterStop(), SilenceWatch::kUnansweredInARow + 1);
            // Not a time-out for every request of the editor: the run's and the identity's.
            EXPECT_LE(link->NowMs() - start, (SilenceWatch::kUnansweredInARow + 2) * 1100);
        }
        EXPECT_FALSE(Connection().IsConnected());
        EXPECT_TRUE(Connection().ConnectGivenUp());
        // The editor, closed with the connection while it loaded, stays closed:
        // it does not open afterwards with what it could not load.
        QWidget* editor = row.editor();
        ASSERT_NE(editor, nullptr);
        EXPECT_FALSE(editor->isVisible());
        EXPECT_FALSE(editorSwitch->IsOn());
        ASSERT_EQ(presenter->texts.size(), 1) << presenter->texts.join(u'\n').toStdString();
        EXPECT_EQ(presenter->texts[0], gone);

        // The module is back (its cable plugged in again): Configure MIDI, OK with the same ports.
        link->withDevice([&](sim::Device&) {
            module->clearFaults();
            module->reconnectAt(module->now());
        });
        document->SetDeviceDialogRunner([](Document::DeviceSettings&) { return true; });
        document->OnConfigureMidi();
        for (int i = 0; i < 200 && !Connection().IsReady(); ++i)
            Connection().PumpMessages();
        ASSERT_TRUE(Connection().IsReady()) << TranscriptText().right(2000).toStdString();
        EXPECT_EQ(presenter->texts.size(), 1) << presenter->texts.join(u'\n').toStdString();

        // Edits reach the module again.
        const std::size_t mark = ToModule().size();
        ParamRecord* channel = Connection().FindParameter(MULTIMODE_BASIC_CHANNEL);
        ASSERT_NE(channel, nullptr);
        ASSERT_TRUE(Connection().LowLevelParameterRequest(channel));
        EXPECT_EQ(ToModule().size(), mark + 1);
    }
}

} // namespace

namespace {

class ReconnectTest : public ModuleGoneEditorTest {
protected:
    /// The port is lost; meanwhile (may be empty) runs on the module before it
    /// comes back; then Configure MIDI with the same ports connects again.
    /// What the user was told since is in presenter->texts.
    void LoseThePortAndConfigureMidi(const std::function<void()>& meanwhile)
    {
        Connection().ClosePort();
        QCoreApplication::processEvents();
        link->withDevice([&](sim::Device&) {
            if (meanwhile)
                meanwhile();
            module->reconnectAt(module->now());
        });
        presenter->texts.clear();
        document->SetDeviceDialogRunner([](Document::DeviceSettings&) { return true; });
        document->OnConfigureMidi();
        for (int i = 0; i < 200 && !Connection().IsReady(); ++i)
            Connection().PumpMessages();
        ASSERT_TRUE(Connection().IsReady());
        QCoreApplication::processEvents();
    }
};

} // namespace

// The tuning editor was closed with a tuning edited and not applied, the
// preset editor with an edit not saved; the module restarts (its edit buffer
// back on an equal-tempered preset) and Configure MIDI connects again.
// Nothing the user edited changed: no editor asks anything. When the editor asks later (before a preset change), it
// shows the tuning its changes were made on, by name and by values.
TEST_F(ReconnectTest, AReconnectAsksNoQuestionAndTheTuningsNameAndValuesStayTogether)
{
    StartOn("full");
    link->SleepMs(200);
    link->withDevice([&](sim::Device&) { module->setParameterValue(PRESET_KBD_TUNE, 13); });
    view->ItemAs<PopupSwitchCtrl>(View::EditPresetItem)->Toggle();
    auto* editor = dynamic_cast<EditPopup*>(view->GetPopup(View::EditPopup));
    ASSERT_NE(editor, nullptr);
    editor->ChildSwitch(EditPopup::EditTuningItem)->Toggle();
    auto* tuning = dynamic_cast<TuningEditPopup*>(editor->ChildPopup(QStringLiteral("Tuning")));
    ASSERT_TRUE(tuning && tuning->isVisible());
    ASSERT_EQ(tuning->TuningNumber(), 13);
    const QString name = tuning->NameLabel()->text();
    tuning->KeySlider(0)->SetPosition(-1);
    ASSERT_TRUE(tuning->IsModified());
    const TuningSet edited = tuning->Table();
    // The preset edited too, and not saved.
    ParamRecord* volume = Connection().FindParameter(LAYER_VOLUME);
    volume->previousValue = volume->value;
    volume->value = volume->value == -3 ? -4 : -3;
    ASSERT_TRUE(editor->EditParameter(volume));
    ASSERT_TRUE(editor->IsModified());
    editor->ChildSwitch(EditPopup::EditTuningItem)->Toggle();
    view->ItemAs<PopupSwitchCtrl>(View::EditPresetItem)->Toggle();
    ASSERT_FALSE(tuning->isVisible());

    // The module restarts: the connection ends, and the module comes back
    // with its edit buffer on a preset of equal temperament.
    LoseThePortAndConfigureMidi([&] { module->setParameterValue(PRESET_KBD_TUNE, 0); });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(presenter->texts.isEmpty()) << presenter->texts.join(u'\n').toStdString();
    EXPECT_FALSE(tuning->isVisible());

    // Another preset: the tuning editor asks first, showing the tuning it holds.
    bool asked = false;
    presenter->onPresent = [&] {
        asked = true;
        EXPECT_TRUE(tuning->isVisible());
        EXPECT_EQ(tuning->NameLabel()->text(), name);
        EXPECT_EQ(tuning->Table().entries, edited.entries);
    };
    presenter->answers = {msgbox::IdCancel};
    ParamRecord* preset = view->GetParameter(MULTIMODE_PRESET);
    ASSERT_NE(preset, nullptr);
    preset->previousValue = preset->value;
    preset->value = preset->value + 1;
    EXPECT_FALSE(view->EditParameter(preset));
    preset->SwapWithPrevious();
    EXPECT_TRUE(asked);
    presenter->onPresent = nullptr;
}

// The preset editor holds an edit not saved (Layer Volume -3, on the first
// layer or on the third) when the port is lost; Configure MIDI connects again
// without a question. A module that still holds the edit has it offered for
// saving before the next preset change, with the editor's layer selected
// again; a module that was restarted meanwhile (its edit buffer back on the
// stored preset) has nothing to offer, and the preset changes at once.
TEST_F(ReconnectTest, AnEditTheModuleStillHoldsIsOfferedBeforeTheNextPresetChangeAndARestartedModulesIsNot)
{
    struct Row {
        const char* name;
        int layer;
        bool restarted;
    };
    const Row rows[] = {{"held, first layer", 0, false},
                        {"held, third layer", 2, false},
                        {"restarted, first layer", 0, true},
                        {"restarted, third layer", 2, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartOn("minimal");
        view->ItemAs<PopupSwitchCtrl>(View::EditPresetItem)->Toggle();
        auto* editor = dynamic_cast<EditPopup*>(view->GetPopup(View::EditPopup));
        ASSERT_NE(editor, nullptr);
        if (row.layer != 0) {
            ParamRecord* layer = editor->GetParameter(LAYER_SELECT);
            layer->previousValue = layer->value;
            layer->value = row.layer;
            ASSERT_TRUE(editor->EditParameter(layer));
        }
        auto* volume = editor->ItemAs<TrackerCtrl>(1050);
        ASSERT_NE(volume, nullptr);
        const int stored = volume->Value();
        ASSERT_NE(stored, -3);
        volume->SetPosition(-3);
        ASSERT_TRUE(editor->IsModified());
        link->SleepMs(50);
        const std::vector<int> place =
            link->withDevice([&](sim::Device&) { return module->currentPlace(LAYER_VOLUME); });
        ASSERT_EQ(link->withDevice([&](sim::Device&) { return module->parameterValueAt(LAYER_VOLUME, place); }), -3);

        LoseThePortAndConfigureMidi([&] {
            if (row.restarted) {
                module->setParameterValueAt(LAYER_VOLUME, place, stored);
                module->setParameterValue(LAYER_SELECT, 0);
            }
        });
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(presenter->texts.isEmpty()) << presenter->texts.join(u'\n').toStdString();
        if (!row.restarted) {
            EXPECT_EQ(editor->GetParameter(LAYER_SELECT)->value, row.layer);
        }

        // The next preset change on the panel.
        presenter->answers = {msgbox::IdCancel};
        ParamRecord* preset = view->GetParameter(MULTIMODE_PRESET);
        ASSERT_NE(preset, nullptr);
        const ParamRecord before = *preset;
        preset->previousValue = preset->value;
        preset->value = preset->value + 1;
        const bool changed = view->EditParameter(preset);
        if (row.restarted) {
            EXPECT_TRUE(changed);
            EXPECT_TRUE(presenter->texts.isEmpty()) << presenter->texts.join(u'\n').toStdString();
        } else {
            EXPECT_FALSE(changed);
            EXPECT_EQ(presenter->texts, QStringList{QStringLiteral("Do you want to save the current settings to the module?")});
            EXPECT_TRUE(editor->IsModified());
            preset->CopyValues(before);
        }
    }
}
