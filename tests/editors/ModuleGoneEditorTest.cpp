// The module goes away while an editor opens, on the main panel over the
// simulated module: the editor's batch of requests ends (after the run of
// unanswered requests and one identity request, or at once when the port is
// reported closed), the editor stays closed, the user is told once, and
// Configure MIDI with the same ports connects again once the module is back.
// A question or dialog an editor has on screen when the module goes closes as
// its Cancel would, and the main window takes input again.
#include "app/ViewFixture.h"

#include "EditorTestSupport.h"
#include "app/Frame.h"
#include "app/QtMessagePresenter.h"
#include "app/SelectionDialogs.h"
#include "connection/SilenceWatch.h"
#include "core/MessageBox.h"
#include "core/StringIds.h"
#include "editors/ArpEditPopup.h"
#include "editors/EditPopup.h"
#include "editors/EditorPopups.h"
#include "editors/TuningEditPopup.h"
#include "module/ParameterIds.h"
#include "support/ModuleStopper.h"
#include "ui/controls/ButtonCtrl.h"
#include "ui/controls/LoggerPopup.h"
#include "ui/controls/SelectionPopups.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/framework/CommandIds.h"
#include "ui/framework/LabelCtrl.h"
#include "ui/framework/UndoRedo.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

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

namespace {

// Tells of each modal dialog and message box of the program as the program
// shows it and as it hides it.
class ModalWatch final : public QObject {
public:
    std::function<void(QDialog*)> shown;
    std::function<void(QDialog*)> hidden;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool show = event->type() == QEvent::Show;
        if ((show || event->type() == QEvent::Hide) && !event->spontaneous())
            if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow() && dialog->isModal())
                if (const auto& call = show ? shown : hidden)
                    call(dialog);
        return false;
    }
};

QString HistoryText(const UndoRedo& history)
{
    QStringList steps;
    for (const ParamRecord& r : history.UndoHistory())
        steps << QStringLiteral("%1=%2").arg(r.id).arg(r.value);
    return steps.join(u' ') + QStringLiteral(" | redo %1").arg(history.RedoHistory().size());
}

// The program's main window and panel with its editors over the simulated
// module, its questions shown as real message boxes.
class QuestionAtLossTest : public viewtest::ViewFixture {
protected:
    void SetUp() override {}
    void TearDown() override
    {
        QCoreApplication::instance()->removeEventFilter(&watch);
        SetMessagePresenter(nullptr);
        frame.reset();
        ViewFixture::TearDown();
    }
    void StartOn(const char* profile)
    {
        QCoreApplication::instance()->removeEventFilter(&watch);
        SetMessagePresenter(nullptr);
        frame.reset();
        Start(QByteArray(R"({"base": ")") + profile + R"("})");
        frame = MainWindowWithEditors();
        panel = frame->GetView();
        frame->show();
        Connect();
        auto presenter = std::make_shared<QtMessagePresenter>();
        presenter->SetMainWindow(frame.get());
        SetMessagePresenter(presenter);
        QCoreApplication::instance()->installEventFilter(&watch);
    }
    EditPopup* PresetEditor() { return dynamic_cast<EditPopup*>(panel->GetPopup(View::EditPopup)); }
    TuningEditPopup* TuningEditor()
    {
        return PresetEditor() ? dynamic_cast<TuningEditPopup*>(PresetEditor()->ChildPopup(QStringLiteral("Tuning")))
                              : nullptr;
    }
    /// Another preset on the main panel, as its selector would choose it; a
    /// refused change leaves the record as it was.
    void ChangePreset()
    {
        ParamRecord* preset = panel->GetParameter(MULTIMODE_PRESET);
        ASSERT_NE(preset, nullptr);
        preset->previousValue = preset->value;
        preset->value = preset->value + 1;
        if (!panel->EditParameter(preset))
            preset->SwapWithPrevious();
    }

    ModalWatch watch;
    std::unique_ptr<Frame> frame;
    View* panel = nullptr;
};

} // namespace

// The module goes away (its ports end) while a question or dialog an editor
// asked is on screen: the question closes as its Cancel would, the user is
// told of the loss once, the main window takes a key again, and the editor
// keeps its values and its undo history; nothing reaches the module.
TEST_F(QuestionAtLossTest, AQuestionOpenWhenTheModuleGoesClosesAsCancelAndTheEditorKeepsItsWork)
{
    const QString tuningQuestion = QStringLiteral("Do you want to save the tuning changes?");
    auto box = [](QDialog* d) { return qobject_cast<QMessageBox*>(d); };
    auto textIs = [box](const QString& text, bool withCancel) {
        return [box, text, withCancel](QDialog* d) {
            return box(d) && box(d)->text() == text && (box(d)->button(QMessageBox::Cancel) != nullptr) == withCancel;
        };
    };
    // The preset editor open, Layer Volume edited and not saved.
    auto presetEdited = [this] {
        panel->ItemAs<PopupSwitchCtrl>(View::EditPresetItem)->Toggle();
        ASSERT_TRUE(PresetEditor() && PresetEditor()->isVisible());
        auto* volume = PresetEditor()->ItemAs<TrackerCtrl>(1050);
        volume->SetPosition(volume->Value() == -3 ? -4 : -3);
        ASSERT_TRUE(PresetEditor()->IsModified());
    };
    auto presetWork = [this] {
        return QString::number(PresetEditor()->ItemAs<TrackerCtrl>(1050)->Value()) + u' '
               + HistoryText(*PresetEditor());
    };
    auto apply = [this] { PresetEditor()->ItemAs<ButtonCtrl>(EditPopup::ApplyItem)->OnClicked(); };
    // The tuning editor open on user tuning 13, its first key moved and not applied.
    auto tuningEdited = [this] {
        link->SleepMs(200);
        link->withDevice([&](sim::Device&) { module->setParameterValue(PRESET_KBD_TUNE, 13); });
        panel->ItemAs<PopupSwitchCtrl>(View::EditPresetItem)->Toggle();
        ASSERT_NE(PresetEditor(), nullptr);
        PresetEditor()->ChildSwitch(EditPopup::EditTuningItem)->Toggle();
        ASSERT_TRUE(TuningEditor() && TuningEditor()->isVisible());
        ASSERT_EQ(TuningEditor()->TuningNumber(), 13);
        TuningEditor()->KeySlider(0)->SetPosition(-1);
        ASSERT_TRUE(TuningEditor()->IsModified());
    };
    auto tuningWork = [this] {
        QStringList keys;
        for (const Tuning& t : TuningEditor()->Table().entries)
            keys << QStringLiteral("%1.%2").arg(t.semitone).arg(t.fine);
        return QString::number(TuningEditor()->TuningNumber()) + u' ' + keys.join(u',') + u' ' + HistoryText(*TuningEditor());
    };
    auto arp = [this] { return dynamic_cast<ArpEditPopup*>(panel->GetPopup(View::ArpEditPopup)); };

    struct Row {
        const char* name;
        const char* profile;
        std::function<void()> prepare;            ///< the editor open with work not saved
        std::function<QString()> work;            ///< the editor's values and undo history
        std::function<void()> ask;                ///< what the user does that brings the question
        std::function<bool(QDialog*)> isQuestion; ///< the one on screen when the module goes
    };
    const Row rows[] = {
        {"the overwrite question", "minimal", presetEdited, presetWork, apply,
         [box](QDialog* d) { return box(d) && box(d)->text().startsWith(QStringLiteral("Are you sure you want to overwrite")); }},
        {"the save dialog", "minimal", presetEdited, presetWork, apply,
         [](QDialog* d) { return qobject_cast<SaveDlg*>(d) != nullptr; }},
        {"the preset editor's save question", "minimal", presetEdited, presetWork, [this] { ChangePreset(); },
         textIs(QStringLiteral("Do you want to save the current settings to the module?"), true)},
        {"the tuning question, Yes/No/Cancel", "full", tuningEdited, tuningWork, [this] { ChangePreset(); },
         textIs(tuningQuestion, true)},
        {"the tuning question, Yes/No", "full",
         [&] {
             tuningEdited();
             // Closed; meanwhile the preset was given another tuning on the module's own panel.
             PresetEditor()->ChildSwitch(EditPopup::EditTuningItem)->Toggle();
             link->withDevice([&](sim::Device&) { module->setParameterValue(PRESET_KBD_TUNE, 0); });
         },
         tuningWork, [this] { PresetEditor()->ChildSwitch(EditPopup::EditTuningItem)->Toggle(); },
         textIs(tuningQuestion, false)},
        {"the copy dialog", "full",
         [&] {
             panel->ItemAs<PopupSwitchCtrl>(View::EditArpItem)->Toggle();
             ASSERT_TRUE(arp() && arp()->isVisible());
             ParamRecord* velocity = arp()->GetParameter(ARP_STEP_VELOCITY);
             velocity->previousValue = velocity->value;
             velocity->value = velocity->value == 90 ? 91 : 90;
             ASSERT_TRUE(arp()->EditParameter(velocity));
             ASSERT_TRUE(arp()->CanUndo());
         },
         [&] { return QString::number(arp()->GetParameter(ARP_STEP_VELOCITY)->value) + u' ' + HistoryText(*arp()); },
         [&] { arp()->ItemAs<ButtonCtrl>(1175)->OnClicked(); },
         [](QDialog* d) { return qobject_cast<CopyArpDlg*>(d) != nullptr; }},
    };
    const QStringList lossTexts = {LoadResourceString(kModuleStoppedAnswering), LoadResourceString(kMidiSystemWentAway)};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartOn(row.profile);
        row.prepare();
        ASSERT_FALSE(HasFatalFailure());
        const QString work = row.work();

        QPointer<QDialog> question;
        bool asked = false;
        QStringList after; // what showed after the question
        int lossBoxes = 0;
        std::size_t mark = 0;
        watch.shown = [&](QDialog* d) {
            if (auto* b = box(d); b && lossTexts.contains(b->text())) {
                ++lossBoxes;
                EXPECT_EQ(b->parentWidget(), frame.get()); // over a window that takes input
                QMetaObject::invokeMethod(b, [b] { b->button(QMessageBox::Ok)->click(); }, Qt::QueuedConnection);
                return;
            }
            if (!asked && row.isQuestion(d)) {
                asked = true;
                question = d;
                mark = ToModule().size();
                // The module is switched off: its ports end.
                backend->FindDevice(QStringLiteral("Proteus"))->ReportClosed();
                return;
            }
            auto* dialog = dynamic_cast<BasicDialog*>(d);
            if (asked || !dialog) {
                // Not expected: answered as Cancel, so that nothing waits for it.
                after << (box(d) ? box(d)->text() : d->windowTitle());
                QMetaObject::invokeMethod(d, [d] { d->done(QDialog::Rejected); }, Qt::QueuedConnection);
                return;
            }
            // A dialog on the way to the question: OK.
            QMetaObject::invokeMethod(d, [dialog] { dialog->OnCommand(cmd::IdOk); }, Qt::QueuedConnection);
        };
        watch.hidden = [&](QDialog* d) {
            if (!box(d) || !lossTexts.contains(box(d)->text()))
                return;
            // The user has read of the loss; a question still open is answered by nobody.
            QMetaObject::invokeMethod(
                frame.get(),
                [&] {
                    if (question && question->isVisible()) {
                        ADD_FAILURE() << "still open after the loss: "
                                      << (box(question) ? box(question)->text() : question->windowTitle()).toStdString();
                        question->done(box(question) ? int(QMessageBox::Cancel) : int(QDialog::Rejected));
                    }
                },
                Qt::QueuedConnection);
        };
        row.ask();
        QCoreApplication::processEvents();
        watch.shown = nullptr;
        watch.hidden = nullptr;

        ASSERT_TRUE(asked) << "the question never showed";
        EXPECT_FALSE(Connection().IsConnected());
        EXPECT_EQ(lossBoxes, 1);
        EXPECT_TRUE(after.isEmpty()) << after.join(u'\n').toStdString();
        EXPECT_TRUE(!question || !question->isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(row.work(), work);
        EXPECT_TRUE(Since(mark).empty()) << TranscriptText().right(1000).toStdString();

        // The main window takes a key: Ctrl+M opens the Message Log.
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        ASSERT_FALSE(panel->GetMessageLog()->isVisible());
        QTest::keyClick(frame->windowHandle(), Qt::Key_M, Qt::ControlModifier);
        EXPECT_TRUE(panel->GetMessageLog()->isVisible());
    }
}
