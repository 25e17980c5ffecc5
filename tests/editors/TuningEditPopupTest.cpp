// The tuning editor against the simulated module: reading the tuning when
// shown, edits heard at once as single-note changes (replicated or not), the
// octave paging, Apply as a bulk dump, the save question, tuning files saved,
// loaded and refused, and the Scala import as one undoable step.
#include "TuningEditorFixture.h"

#include "editors/ScalaScale.h"
#include "module/ValueFormats.h"
#include "ui/controls/ButtonCtrl.h"
#include "ui/controls/SwitchCtrl.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/framework/LabelCtrl.h"

#include <gtest/gtest.h>

using namespace tuningtest;

namespace {

// Builds expected message bytes from ints, one byte per value through char, so expectations can
// mix literal numbers with computed coarse and fine bytes.
QByteArray BytesOf(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// Item ids of the Next, Previous, Undo, Redo and Apply buttons; the tooltip table below pairs each
// id with its button's text.
constexpr int kNext = 1223, kPrev = 1222, kUndo = 1056, kRedo = 1057, kApply = 1013;

// The module's default tuning program 1 (what the simulator answers before any upload).
Tuning SimDefaultKey(int n)
{
    // The packed fine value is the coarse byte times 128 plus the fine byte, each masked to seven
    // bits, and the semitone stays the key itself. For key 12 this gives (163 & 0x7F) = 35 times
    // 128 plus 61, which is 4541: coarse 35, fine 61.
    return {n, ((n * 13 + 7) & 0x7F) * 128 + ((n * 5 + 1) & 0x7F)};
}

QByteArray Body(const TuningSet& set)
{
    // Drops the six header bytes of a dump and keeps the 400 bytes the module stores for each
    // program: 16 name bytes plus 128 keys of three bytes. This is the same layout ModuleTable
    // returns.
    return EncodeTuningDump(set, 0, 0).mid(6, 400);
}

} // namespace

TEST_F(TuningEditorTest, ShowingReadsTheUserTuningFromTheModule)
{
    // Tuning 13 is user tuning 2, so the editor must ask once for tuning program 1, which is the
    // last data byte of the request.
    Open();
    EXPECT_EQ(popup->TuningNumber(), 13);
    EXPECT_EQ(SentWith("F0 7E 00 08 00").size(), 1u);
    EXPECT_EQ(SentWith("F0 7E 00 08 00").front(), sim::Hex("F0 7E 00 08 00 01 F7"));
    // The name arrives padded with spaces to the 16 name bytes of the dump.
    EXPECT_EQ(popup->Table().name, QStringLiteral("User Tuning 2   "));
    for (int n : {0, 14, 60, 127})
        EXPECT_EQ(popup->Table().entries[std::size_t(n)], SimDefaultKey(n)) << n;
    // Replicate mode shows keys 12 to 23, the note relative to the octave.
    const Tuning d = SimDefaultKey(12 + 4);
    // The slider shows key 16 of octave two as an offset from the octave's C at key 12: the
    // default semitone 16 reads as 4.
    EXPECT_EQ(popup->KeySlider(4)->Value(), d.semitone - 12);
    // For key 16 the packed value is 87 × 128 + 81, so coarse shows 87 and fine shows 81.
    EXPECT_EQ(popup->CoarseSlider(4)->Value(), d.fine / 128);
    EXPECT_EQ(popup->FineSlider(4)->Value(), d.fine % 128);
    EXPECT_EQ(popup->CentsLabel(4)->text(), FormatTuningCents(d.fine));
    EXPECT_EQ(popup->NoteLabel(1)->text(), QStringLiteral("C#"));
    EXPECT_TRUE(popup->KeySlider(0)->isEnabled());
    // Nothing has been edited, so Apply stays off until the table differs from what was read.
    EXPECT_FALSE(popup->Button(kApply)->isEnabled());
    EXPECT_FALSE(popup->Button(kNext)->isEnabled()); // replicate on
}

TEST_F(TuningEditorTest, StartsInReplicateModeAtOctaveTwo)
{
    // These checks run before Open, on the state the constructor leaves: the placeholder name and
    // octave two.
    EXPECT_EQ(popup->Table().name, QStringLiteral("User Tuning"));
    EXPECT_EQ(popup->Octave(), 2);
    EXPECT_EQ(Record(TUNING_REPLICATE)->value, 1);
    // In replicate mode the key slider is an offset of up to one octave either way, not an
    // absolute note.
    EXPECT_EQ(popup->KeySlider(0)->Minimum(), -12);
    EXPECT_EQ(popup->KeySlider(0)->Maximum(), 12);
    EXPECT_EQ(popup->FineSlider(11)->Maximum(), 127);
    EXPECT_EQ(popup->windowTitle(), QStringLiteral("Tuning Editor"));
    // Ctrl+Z and Ctrl+Y do what Undo and Redo do, and only when they can.
    Open();
    // Key 13 is C# of octave two, so position 2 makes its semitone 14.
    popup->KeySlider(1)->SetPosition(2);
    popup->OnCommand(cmd::Undo);
    EXPECT_EQ(popup->Table().entries[13].semitone, 13);
    popup->OnCommand(cmd::Redo);
    EXPECT_EQ(popup->Table().entries[13].semitone, 14);
    // The redo stack is empty after the first Redo, so the second Redo leaves the table as it is.
    popup->OnCommand(cmd::Redo);
    EXPECT_EQ(popup->Table().entries[13].semitone, 14);
}

TEST_F(TuningEditorTest, EachItemHasItsTooltip)
{
    struct Case {
        int item;
        const char* text;
    };
    const Case cases[] = {
        {1289, "The Name of the User Tuning"},
        {1015, "Replicate Tuning Changes across All Octaves"},
        {1223, "Moves to the next set Octave"},
        {1222, "Moves to the previous set Octave"},
        {1224, "Loads a tuning table from a file"},
        {1225, "Saves a tuning table to a file"},
        {1290, "The base note for C"},
        {1294, "The Coarse Offset for C#"},
        {1328, "The Fine Offset for B"},
        {1317, "The base note for Ab"},
        {1056, "Undoes the Last Change"},
        {1057, "Redoes the Last Undone Change"},
        {1013, "Applies the New Tuning"},
        {1014, "Imports a Scale in Scala Format"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(popup->GetToolTipText(c.item), QString::fromLatin1(c.text)) << c.item;
    // A point of the editor that belongs to no control: the editor's own tooltip.
    EXPECT_EQ(popup->GetToolTipText(0), LoadResourceString(TuningEditPopup::kOwnTooltipId));
    // This guards the comparison above, because an empty resource would let two empty strings
    // match.
    EXPECT_FALSE(LoadResourceString(TuningEditPopup::kOwnTooltipId).isEmpty());
}

TEST_F(TuningEditorTest, FactoryTuningIsEqualTemperamentWithoutTrafficAndCannotBeEdited)
{
    // Tuning 3 is a factory tuning, which the editor shows without asking the module for a dump.
    SetModuleTuning(3);
    Open();
    EXPECT_EQ(popup->TuningNumber(), 3);
    // No universal message of either kind is sent: neither a dump request nor a note change.
    EXPECT_TRUE(SentWith("F0 7E").empty());
    for (int n = 0; n < 128; ++n)
        ASSERT_EQ(popup->Table().entries[std::size_t(n)], (Tuning{n, 0}));
    for (int k = 0; k < 12; ++k) {
        EXPECT_FALSE(popup->KeySlider(k)->isEnabled());
        EXPECT_FALSE(popup->CoarseSlider(k)->isEnabled());
    }
    EXPECT_FALSE(popup->ReplicateSwitch()->isEnabled());
    EXPECT_FALSE(popup->Button(1014)->isEnabled());
    // The name label stays enabled while every editing control is off.
    EXPECT_TRUE(popup->NameLabel()->isEnabled());
}

TEST_F(TuningEditorTest, ReplicatedKeyEditIsHeardInEveryOctaveAndIsOneUndoStep)
{
    Open();
    // C to one semitone below its own C: key 0 cannot go below note 0.
    popup->KeySlider(0)->SetPosition(-1);
    const std::vector<QByteArray> sent = SentWith("F0 7F 00 08 02");
    ASSERT_EQ(sent.size(), 1u);
    // The message holds five header bytes, the program and the change count, then four bytes per
    // key: key, semitone, coarse and fine.
    EXPECT_EQ(uchar(sent[0][5]), 1);  // tuning program
    // Keys 0, 12, … 120 are the eleven C keys below 128.
    EXPECT_EQ(uchar(sent[0][6]), 11); // eleven changes
    const Tuning c = SimDefaultKey(12);
    // The first two changes are key 0 held at note 0 and key 12 moved to note 11; each keeps its
    // default fine bytes.
    EXPECT_EQ(sent[0].mid(7, 8), BytesOf({0, 0, char(c.fine / 128), char(c.fine % 128), 12, 11,
                                             char(c.fine / 128), char(c.fine % 128)}));
    // Key 120 is the last C, and its change must have reached the module as well.
    EXPECT_EQ(ModuleKey(1, 120), (std::array<int, 3>{119, c.fine / 128, c.fine % 128}));
    EXPECT_EQ(popup->Table().entries[0].semitone, 0);
    EXPECT_EQ(popup->Table().entries[24].semitone, 23);
    EXPECT_TRUE(popup->Button(kApply)->isEnabled());
    // The undo caption is built from the name of the parameter that changed.
    EXPECT_EQ(popup->Button(kUndo)->Caption(), QStringLiteral("Undo TUNING_BASE1"));

    // B: ten octaves (keys 11 to 119).
    popup->KeySlider(11)->SetPosition(12);
    const std::vector<QByteArray> second = SentWith("F0 7F 00 08 02");
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(uchar(second[1][6]), 10);

    // Two undos take back B's edit and then C's, each replicated across the octaves again.
    popup->Button(kUndo)->OnClicked();
    popup->Button(kUndo)->OnClicked();
    EXPECT_EQ(ModuleKey(1, 12), (std::array<int, 3>{12, c.fine / 128, c.fine % 128}));
    EXPECT_EQ(popup->KeySlider(0)->Value(), 0);
    EXPECT_EQ(popup->Table().entries[24].semitone, 24);
    // With both edits undone the table equals what was read, so Apply turns off and Redo turns on.
    EXPECT_FALSE(popup->Button(kApply)->isEnabled());
    EXPECT_TRUE(popup->Button(kRedo)->isEnabled());
}

TEST_F(TuningEditorTest, CoarseAndFineShowCentsWhileDraggingAndOnCommit)
{
    Open();
    popup->FineSlider(2)->SetPosition(0);
    // The preview is what a slider sends while it is dragged: the label follows it, but the table
    // does not.
    popup->PreviewParameterValue(Record(TUNING_COARSE3), 2);
    // One coarse step is 100/128 cents, so 2 steps show 1.5625 cents; the fine slider at 0 adds
    // nothing.
    EXPECT_EQ(popup->CentsLabel(2)->text(), QStringLiteral("1.5625 cents"));
    EXPECT_EQ(popup->Table().entries[14].fine % 128, 0);
    popup->CoarseSlider(2)->SetPosition(64);
    // Once committed, 64 coarse steps × 100/128 cents give 50 cents.
    EXPECT_EQ(popup->CentsLabel(2)->text(), QStringLiteral("50.0000 cents"));
    EXPECT_EQ(ModuleKey(1, 2), (std::array<int, 3>{2, 64, 0}));
}

TEST_F(TuningEditorTest, ReplicatedFineEditKeepsTheNoteItSentInEveryOctave)
{
    // A table whose octaves differ: the edit sends the replicated note with the
    // fine offset, and the table must keep what the module now plays.
    TuningSet uneven;
    // Only key 40 is off its own note; the rest of the table is whatever a default TuningSet
    // holds.
    uneven.entries[40] = {47, 0};
    SetModuleTable(1, Body(uneven));
    Open();
    // Coarse slider 4 is E, key 16 of the shown octave; its replicated edit also reaches key 40,
    // two octaves higher.
    popup->CoarseSlider(4)->SetPosition(3);
    EXPECT_EQ(ModuleKey(1, 40), (std::array<int, 3>{40, 3, 0}));
    // The table takes the semitone 40 that was sent and drops the 47 it held, so the table and the
    // module agree.
    EXPECT_EQ(popup->Table().entries[40], (Tuning{40, 3 * 128}));
}

TEST_F(TuningEditorTest, WithoutReplicateOneKeyOfTheOctaveShownIsEdited)
{
    Open();
    // Nothing is modified, so the toggle asks no question and takes effect at once.
    popup->ReplicateSwitch()->Toggle();
    EXPECT_EQ(Record(TUNING_REPLICATE)->value, 0);
    EXPECT_EQ(popup->KeySlider(0)->Minimum(), 0);
    EXPECT_EQ(popup->KeySlider(0)->Maximum(), 127);
    // Octave two starts at key 24, and the label names that key's note.
    EXPECT_EQ(popup->NoteLabel(0)->text(), FormatNoteName(24));
    EXPECT_EQ(popup->KeySlider(0)->GetValueFormat(), vf::NoteName); // an absolute note, named like the label
    EXPECT_TRUE(popup->Button(kNext)->isEnabled());

    // Twelve clicks from octave two stop at ten; once Next is disabled, further clicks change
    // nothing.
    for (int i = 0; i < 12; ++i)
        popup->Button(kNext)->OnClicked();
    // Octave 10 starts at key 120, so its last four columns would be keys 128 to 131.
    EXPECT_EQ(popup->Octave(), 10);
    EXPECT_FALSE(popup->Button(kNext)->isEnabled());
    EXPECT_TRUE(popup->Button(kPrev)->isEnabled());
    for (int k = 8; k < 12; ++k) {
        EXPECT_FALSE(popup->KeySlider(k)->isEnabled());
        EXPECT_FALSE(popup->CentsLabel(k)->isEnabled());
        EXPECT_TRUE(popup->NoteLabel(k)->text().isEmpty()); // keys 128 to 131 do not exist
    }
    EXPECT_EQ(popup->NoteLabel(7)->text(), FormatNoteName(127));
    EXPECT_TRUE(popup->KeySlider(7)->isEnabled());
    // Paging is recorded but changes nothing to apply.
    EXPECT_FALSE(popup->Button(kApply)->isEnabled());
    // Undo is on because paging entered the history, even though the table is unchanged.
    EXPECT_TRUE(popup->Button(kUndo)->isEnabled());

    popup->KeySlider(7)->SetPosition(120);
    const std::vector<QByteArray> sent = SentWith("F0 7F 00 08 02");
    ASSERT_EQ(sent.size(), 1u);
    // Bytes 6 to 8 hold one change: key 127 (7F) set to semitone 120 (78).
    EXPECT_EQ(sent[0].mid(6, 3), sim::Hex("01 7F 78"));
    EXPECT_EQ(popup->Table().entries[127].semitone, 120);

    for (int i = 0; i < 12; ++i)
        popup->Button(kPrev)->OnClicked();
    EXPECT_EQ(popup->Octave(), 0);
    EXPECT_FALSE(popup->Button(kPrev)->isEnabled());

    // Back in replicate mode the key sliders are relative again.
    presenter->answers = {msgbox::IdYes};
    // The table was modified, so turning replicate on asks a question, and the scripted Yes lets
    // the toggle go through.
    popup->ReplicateSwitch()->Toggle();
    EXPECT_EQ(popup->KeySlider(0)->Minimum(), -12);
    EXPECT_EQ(popup->KeySlider(0)->Maximum(), 12);
    // Prev stays off because paging belongs only to the non-replicated view.
    EXPECT_FALSE(popup->Button(kPrev)->isEnabled());
    EXPECT_EQ(popup->KeySlider(0)->GetValueFormat(), vf::KeyOffset);
}

TEST_F(TuningEditorTest, ApplySendsTheWholeTableAsABulkDump)
{
    Open();
    // Position 10 is an offset from the octave's C at 12, so key 21 gets semitone 22.
    popup->KeySlider(9)->SetPosition(10);
    popup->Button(kApply)->OnClicked();
    const std::vector<QByteArray> dumps = SentWith("F0 7E 00 08 01");
    ASSERT_EQ(dumps.size(), 1u);
    // The dump targets program 1, the program of the tuning shown.
    EXPECT_EQ(dumps[0], EncodeTuningDump(popup->Table(), 0, 1));
    // ModuleTable waits in virtual time for the dump to arrive, then compares the 400 stored
    // bytes.
    EXPECT_EQ(ModuleTable(1), Body(popup->Table()));
    EXPECT_EQ(popup->Table().entries[21].semitone, 22);
    EXPECT_FALSE(popup->Button(kApply)->isEnabled());
    // Apply commits the table and empties the history, so nothing is left to undo.
    EXPECT_FALSE(popup->Button(kUndo)->isEnabled());
    EXPECT_TRUE(popup->UndoHistory().empty());
}

// Apply pressed with the keyboard turns disabled with the focus on it: the
// focus goes back to the slider last edited, not on to "Import Scala Scale".
TEST_F(TuningEditorTest, AfterApplyByKeyboardTheFocusIsBackOnTheSliderLastEdited)
{
    Open();
    // The window must be active for key events sent to its widgets to arrive.
    popup->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(popup.get()));
    TrackerCtrl* key = popup->KeySlider(4);
    key->setFocus(Qt::TabFocusReason);
    // One arrow step edits the key and marks the table modified, which enables Apply so that Tab
    // can reach it.
    QTest::keyClick(key, Qt::Key_Up);
    ASSERT_TRUE(popup->IsModified());
    ASSERT_TRUE(editortests::TabTo(popup.get(), popup->Button(kApply)));

    // Space presses the focused button; Apply then disables itself while it still holds the focus.
    QTest::keyClick(popup->Button(kApply), Qt::Key_Space);
    EXPECT_EQ(SentWith("F0 7E 00 08 01").size(), 1u) << "applied";
    EXPECT_FALSE(popup->Button(kApply)->isEnabled());
    EXPECT_EQ(popup->focusWidget(), key);
}

TEST_F(TuningEditorTest, SaveQuestionNoSendsEveryKeyBackAndCancelKeepsTheMode)
{
    Open();
    popup->FineSlider(5)->SetPosition(1);
    popup->KeySlider(6)->SetPosition(8);
    // Cancel: the mode stays, the changes stay.
    presenter->answers = {msgbox::IdCancel};
    popup->ReplicateSwitch()->Toggle();
    EXPECT_EQ(Record(TUNING_REPLICATE)->value, 1);
    EXPECT_TRUE(popup->ReplicateSwitch()->IsOn());
    EXPECT_TRUE(popup->Button(kApply)->isEnabled());
    ASSERT_EQ(presenter->texts.size(), 1u);
    EXPECT_EQ(presenter->texts[0], QStringLiteral("Do you want to save the tuning changes?"));
    // Only the button bits of the box type are compared.
    EXPECT_EQ(presenter->types[0] & msgbox::ButtonsMask, msgbox::YesNoCancel);
    // No: both keys go back in every octave, in the mode they were made in.
    presenter->answers = {msgbox::IdNo};
    popup->ReplicateSwitch()->Toggle();
    EXPECT_EQ(Record(TUNING_REPLICATE)->value, 0);
    // Keys 17 and 18 of octave two were edited, and their defaults are what every octave returns
    // to.
    const Tuning f = SimDefaultKey(12 + 5);
    const Tuning g = SimDefaultKey(12 + 6);
    // Key 101, the F seven octaves up, returns to its own note with the fine bytes of key 17.
    EXPECT_EQ(ModuleKey(1, 5 + 96), (std::array<int, 3>{101, f.fine / 128, f.fine % 128}));
    EXPECT_EQ(ModuleKey(1, 6 + 96), (std::array<int, 3>{102, g.fine / 128, g.fine % 128}));
    // The discarded changes leave no history, and nothing remains to apply.
    EXPECT_FALSE(popup->Button(kApply)->isEnabled());
    EXPECT_FALSE(popup->Button(kUndo)->isEnabled());
    EXPECT_FALSE(popup->Button(kRedo)->isEnabled());
}

TEST_F(TuningEditorTest, ChangingTheTuningAfterTheQuestionLeavesNoHistoryEvenWhenApplyFails)
{
    Open();
    popup->KeySlider(2)->SetPosition(3);
    // Yes, but the module has lost its tuning dumps: the apply fails.
    proteus->SetCapabilities(0);
    presenter->answers = {msgbox::IdYes};
    ParamRecord tune(QStringLiteral("PRESET_KBD_TUNE"), PRESET_KBD_TUNE, 14);
    // The tuning number becomes 14 even though the save failed, and the old history is dropped
    // with the old tuning.
    popup->ParameterChanged(&tune);
    EXPECT_EQ(popup->TuningNumber(), 14);
    EXPECT_TRUE(popup->UndoHistory().empty());
    EXPECT_FALSE(popup->Button(kUndo)->isEnabled());
    // Any undo record left from tuning 13 would send single-note changes into the new tuning.
    const std::size_t before = SingleNoteMessages();
    popup->OnCommand(cmd::Undo);
    EXPECT_EQ(SingleNoteMessages(), before); // nothing of the old tuning reaches the new one
}

TEST_F(TuningEditorTest, ChangingTheTuningReadsTheNewTableAndAsksFirst)
{
    Open();
    // With no edits pending, the change is allowed without a question.
    EXPECT_TRUE(popup->AllowParameterChange(root->GetParameter(PRESET_KBD_TUNE))); // nothing to save: no question
    EXPECT_TRUE(presenter->texts.isEmpty());
    popup->FineSlider(0)->SetPosition(9);
    presenter->answers = {msgbox::IdCancel};
    ParamRecord preset(QStringLiteral("MULTIMODE_PRESET"), MULTIMODE_PRESET, 5);
    // Cancel refuses the change and keeps the edits.
    EXPECT_FALSE(popup->AllowParameterChange(&preset));
    presenter->answers = {msgbox::IdYes};
    EXPECT_TRUE(popup->AllowParameterChange(&preset));
    // Yes applies first, so one bulk dump is sent before the change is allowed.
    EXPECT_EQ(SentWith("F0 7E 00 08 01").size(), 1u);

    SetModuleTuning(12);
    ParamRecord tune(QStringLiteral("PRESET_KBD_TUNE"), PRESET_KBD_TUNE, 12);
    popup->ParameterChanged(&tune);
    // Tuning 12 is user tuning 1, so the request carries program 0.
    EXPECT_EQ(SentWith("F0 7E 00 08 00").back(), sim::Hex("F0 7E 00 08 00 00 F7"));
    EXPECT_EQ(popup->Table().name, QStringLiteral("User Tuning 1   "));
    // Program 0's keys lack the +7 and +1 of program 1; for key 12 this gives 28 × 128 + 60 =
    // 3644.
    const int fine = ((12 * 13) & 0x7F) * 128 + ((12 * 5) & 0x7F);
    EXPECT_EQ(popup->CentsLabel(0)->text(), FormatTuningCents(fine));
}

TEST_F(TuningEditorTest, SavedTuningLoadsBackAsOneUndoableStep)
{
    Open();
    popup->KeySlider(3)->SetPosition(5);
    const TuningSet saved = popup->Table();
    // The chosen path has no extension, and saving adds .sysex.
    const QString path = dir.filePath(QStringLiteral("tuning"));
    NextFileChoice(path);
    popup->Button(1225)->OnClicked();
    const QString file = path + QStringLiteral(".sysex");
    // The saved file's path is remembered in the global configuration.
    EXPECT_EQ(GetGlobalConfigurations().GetString(TuningFile), file);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file holds the same bulk dump that Apply would send for program 1.
    EXPECT_EQ(f.readAll(), EncodeTuningDump(saved, 0, 1));
    f.close();

    // Undo the edit, then load the file with replicate off: all 128 keys.
    popup->Button(kUndo)->OnClicked();
    ASSERT_NE(popup->Table().entries, saved.entries);
    presenter->answers = {};
    // With replicate off, the load edits all 128 keys rather than one octave.
    popup->ReplicateSwitch()->Toggle();
    // Paging to octave three lets the test check that the load keeps the page shown.
    popup->Button(kNext)->OnClicked();
    const int shown = popup->Octave();
    const std::size_t before = SingleNoteMessages();
    NextFileChoice(file);
    popup->Button(1224)->OnClicked();
    // Three messages go out for each of the 128 keys.
    EXPECT_EQ(SingleNoteMessages() - before, 3u * 128u);
    EXPECT_EQ(popup->Table().entries, saved.entries);
    EXPECT_EQ(popup->Octave(), shown);
    EXPECT_EQ(popup->GetUndoText(), QStringLiteral("Tuning Changes"));
    // Key 15 plays semitone 17, the saved edit, with the saved fine bytes.
    EXPECT_EQ(ModuleKey(1, 15), (std::array<int, 3>{17, saved.entries[15].fine / 128, saved.entries[15].fine % 128}));

    // One Undo takes the whole load back.
    popup->Button(kUndo)->OnClicked();
    EXPECT_EQ(popup->Table().entries[15].semitone, 15);
    EXPECT_EQ(popup->Octave(), shown);
    // The optional is dereferenced, so key 15 must have received a change.
    EXPECT_EQ(ModuleKey(1, 15)->at(0), 15);
    // After the undo the table equals what was read, so there is nothing to apply.
    EXPECT_FALSE(popup->Button(kApply)->isEnabled());
}

TEST_F(TuningEditorTest, LoadWithReplicateEditsOnlyTheFirstOctaveOfTheFile)
{
    Open();
    TuningSet file;
    file.entries[1] = {3, 100};   // C# of the file's first octave sounds Eb
    file.entries[13] = {13, 0};   // the file's other octaves are not used
    file.entries[50] = {90, 0};
    // The file's dump carries 9 and 7 where the editor's own dumps carry 0 and 1, and the load
    // still accepts it.
    const QString path = WriteFile(QStringLiteral("t.sysex"), EncodeTuningDump(file, 9, 7));
    NextFileChoice(path);
    popup->Button(1224)->OnClicked();
    // Replicated, only twelve keys are edited, three messages each.
    EXPECT_EQ(SingleNoteMessages(), 36u);
    // The file's C# shift of +2 semitones with fine 100 is replicated, so key 13 sounds 15.
    EXPECT_EQ(popup->Table().entries[13], (Tuning{15, 100}));
    EXPECT_EQ(popup->Table().entries[49], (Tuning{51, 100}));
    // The file's 90 for key 50 is ignored; only the file's keys 0 to 11 count.
    EXPECT_EQ(popup->Table().entries[50], (Tuning{50, 0}));
    EXPECT_EQ(popup->Table().name, QStringLiteral("User Tuning 2   ")); // the file's name is not taken
}

TEST_F(TuningEditorTest, FilesThatAreNoTuningAreRefusedWithNothingSent)
{
    Open();
    // A valid dump of a default table; the cases below damage it or replace it.
    const QByteArray good = EncodeTuningDump(TuningSet(), 0, 0);
    QByteArray high = good;
    // Byte 100 lies inside the key data, where SysEx data bytes must stay below 0x80.
    high[100] = char(0x85);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool ourMessage; ///< refused with "not a tuning file" (else by the file reader)
    };
    const Case cases[] = {
        {"a preset dump", sim::Hex("F0 18 0F 00 55 10 21 00 00 F7"), true},
        {"a tuning dump cut short", good.left(300) + sim::Hex("F7"), true},
        {"a tuning dump with a byte above 7F", high, true},
        {"a single-note change", sim::Hex("F0 7F 00 08 02 00 01 00 00 00 00 F7"), true},
        {"an empty file", QByteArray(), true},
        {"text", QByteArray("not sysex at all"), true},
    };
    const TuningSet before = popup->Table();
    for (const Case& c : cases) {
        // Cleared for each case, so each case has to show its own message.
        presenter->texts.clear();
        const QString path = WriteFile(QStringLiteral("bad.sysex"), c.bytes);
        NextFileChoice(path);
        popup->Button(1224)->OnClicked();
        EXPECT_EQ(SingleNoteMessages(), 0u) << c.name;
        EXPECT_EQ(popup->Table().entries, before.entries) << c.name;
        EXPECT_TRUE(popup->UndoHistory().empty()) << c.name;
        // Every refusal must tell the user something.
        ASSERT_FALSE(presenter->texts.isEmpty()) << c.name;
        if (c.ourMessage) {
            EXPECT_TRUE(presenter->texts.back().contains(QStringLiteral("is not a tuning file"))) << c.name;
        }
    }
    // A refused file is never remembered as the tuning file.
    EXPECT_TRUE(GetGlobalConfigurations().GetString(TuningFile).isEmpty());
    // A missing file: the reader's own message.
    presenter->texts.clear();
    NextFileChoice(dir.filePath(QStringLiteral("missing.sysex")));
    popup->Button(1224)->OnClicked();
    EXPECT_EQ(SingleNoteMessages(), 0u);
    // Exactly one message comes from the file reader, and nothing is sent.
    EXPECT_EQ(presenter->texts.size(), 1u);
}

TEST_F(TuningEditorTest, ScalaImportIsOneUndoStepNamedTuningChanges)
{
    Open();
    // A seven-note just major scale, whose last ratio, 2/1, closes the octave.
    const QString path = WriteFile(QStringLiteral("just.scl"),
                                   "! just.scl\nJust major\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n");
    NextFileChoice(path);
    popup->Button(1014)->OnClicked();
    // The imported path is remembered once the scale is used.
    EXPECT_EQ(GetGlobalConfigurations().GetString(ScalaFile), path);
    // Twelve keys of one octave are replicated, three messages each.
    EXPECT_EQ(SingleNoteMessages(), 36u);
    // G of every octave sounds the fifth: note 7, fine 2 x 128 + 64.
    EXPECT_EQ(popup->Table().entries[67], (Tuning{67, 2 * 128 + 64}));
    // Key 68 carries the same tuning as key 67, not a note of its own.
    EXPECT_EQ(popup->Table().entries[68], (Tuning{67, 2 * 128 + 64}));
    // 5/4 is about 386.31 cents: note 3 plus 86.31 cents. That is about 14141 fine steps, which
    // packs as 110 × 128 + 61.
    EXPECT_EQ(popup->Table().entries[64], (Tuning{63, 110 * 128 + 61}));
    EXPECT_EQ(ModuleKey(1, 67), (std::array<int, 3>{67, 2, 64}));
    // The whole import is one history entry under this name.
    EXPECT_EQ(popup->GetUndoText(), QStringLiteral("Tuning Changes"));
    EXPECT_EQ(popup->Table().name, QStringLiteral("User Tuning 2   "));
    // One Undo takes back the whole import and leaves nothing more to undo.
    popup->Button(kUndo)->OnClicked();
    // Replicated back: every G sounds its own note with the fine offset of the G shown.
    EXPECT_EQ(popup->Table().entries[67], (Tuning{67, SimDefaultKey(19).fine}));
    EXPECT_FALSE(popup->Button(kUndo)->isEnabled());
}

TEST_F(TuningEditorTest, ScalaFilesThatCannotBeUsedChangeNothing)
{
    Open();
    struct Case {
        const char* name;
        QByteArray text;
        unsigned message;
        bool remembered;
    };
    const Case cases[] = {
        {"13 notes", "Thirteen\n13\n90.\n180.\n270.\n360.\n450.\n540.\n630.\n720.\n810.\n900.\n990.\n1080.\n1200.\n",
         kScalaTooManyNotes, true},
        {"count disagrees", "Seven\n7\n100.\n1200.\n", kScalaReadFailed, false},
        {"negative cents", "Down\n2\n-5.0\n2/1\n", kScalaReadFailed, false},
        {"no count line", "! only\nOnly a description\n", kScalaReadFailed, false},
        {"13 notes, some beyond every key",
         "Thirteen\n13\n90.\n180.\n270.\n360.\n450.\n540.\n630.\n720.\n810.\n900.\n-5.\n13000.\n1200.\n",
         kScalaTooManyNotes, true},
    };
    const TuningSet before = popup->Table();
    for (const Case& c : cases) {
        // Cleared for each case, so the remembered check sees only this case's file.
        GetGlobalConfigurations().SetString(ScalaFile, QString());
        presenter->texts.clear();
        const QString path = WriteFile(QStringLiteral("bad.scl"), c.text);
        NextFileChoice(path);
        popup->Button(1014)->OnClicked();
        ASSERT_EQ(presenter->texts.size(), 1) << c.name;
        EXPECT_EQ(presenter->texts[0], LoadResourceString(c.message)) << c.name;
        // A file that was read but holds too many notes is remembered; one that cannot be read is
        // not.
        EXPECT_EQ(GetGlobalConfigurations().GetString(ScalaFile), c.remembered ? path : QString()) << c.name;
        EXPECT_EQ(popup->Table().entries, before.entries) << c.name;
        EXPECT_EQ(SingleNoteMessages(), 0u) << c.name;
    }
    presenter->texts.clear();
    NextFileChoice(dir.filePath(QStringLiteral("missing.scl")));
    popup->Button(1014)->OnClicked();
    // A file that cannot be opened shows only the open-failed text.
    EXPECT_EQ(presenter->texts, QStringList{LoadResourceString(kScalaOpenFailed)});
    // Cancel in the dialog: nothing at all.
    presenter->texts.clear();
    // An empty choice is how the fixture stands for Cancel in the file dialog.
    NextFileChoice(QString());
    popup->Button(1014)->OnClicked();
    EXPECT_TRUE(presenter->texts.isEmpty());
}

TEST_F(TuningEditorTest, DownloadFailuresKeepTheTable)
{
    Open();
    const TuningSet before = popup->Table();
    // With the dump request unanswered, the download fails.
    AddFault(sim::Fault::Silence().on(sim::UniversalRoute(0x7E, 0x08, 0x00)));
    EXPECT_FALSE(popup->DownloadTuningSet());
    EXPECT_EQ(popup->Table().entries, before.entries);
    proteus->SetCapabilities(0);
    // Without the tuning-dump capability the download fails as well.
    EXPECT_FALSE(popup->DownloadTuningSet());
    ByteBlockList two{MakeByteBlock(EncodeTuningDump(TuningSet(), 0, 0)), MakeByteBlock(EncodeTuningDump(TuningSet(), 0, 0))};
    proteus->SetCapabilities(CAP_TUNING_DUMPS);
    // A list of two dumps is refused.
    EXPECT_FALSE(popup->WriteTuningSet(two));
    // Neither failure changes the table.
    EXPECT_EQ(popup->Table().entries, before.entries);
}
