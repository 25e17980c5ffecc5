#pragma once
// The preset editor ("Edit"): edits the module's edit buffer, the preset
// selected on the basic channel. The upper part edits one layer at a time
// (chosen with LAYER_SELECT), the lower part the preset-wide settings; the
// bottom row holds undo, redo, Apply (save into a user preset), randomise and
// the preset's tooltip text, and four switches in the Amplifier box mute
// layers for a while without losing their instruments.
//
// It is a top-level popup of the main panel: it talks to the module itself
// and keeps its own undo history. Its child popups (splits, patch cords,
// links, preset arpeggiator, tuning) pass their requests and edits up
// through it, so their edits land on its history too.

#include "app/View.h"
#include "dump/ByteBlock.h"
#include "ui/framework/Popup.h"
#include "ui/framework/UndoRedo.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

class ButtonCtrl;
class LitButtonCtrl;
class PopupSwitchCtrl;
class SelectCtrl;
class TrackerCtrl;

namespace Ui {
class EditPopup;
}

class EditPopup : public Popup, public UndoRedo, public PresetEditorCalls {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 148;
    static constexpr int kOwnTooltipId = 20140;

    // Item ids the editor and its tests refer to.
    enum Item {
        LayerMenuItem = 1022,
        InstrumentItem = 1023,
        RiffItem = 1038,
        SplitsItem = 1020,
        LayerCordsItem = 1018,
        EditTuningItem = 1003,
        LinksItem = 1054,
        PresetCordsItem = 1021,
        PresetArpItem = 1047,
        UndoItem = 1056,
        RedoItem = 1057,
        ApplyItem = 1013,
        RandomiseItem = 1055,
        EditTooltipItem = 1014,
        FirstMuteItem = 1203,
        MuteLabelItem = 1207,
        FirstWideControllerItem = 1093,
        CategoryItem = 1098,
        NameItem = 1097,
    };

    EditPopup(const QString& name, bool topLevel, ControlListener* parent, QWidget* parentWnd);
    ~EditPopup() override;

    // ---- window
    void Show(PopupListener* owner, const QString& title) override;
    void OnClose() override;
    void Refresh() override;
    void OnCommand(int id) override;

    // ---- ControlBase
    void Activate() override;
    void Deactivate() override;
    void ParameterChanged(ParamRecord* record) override;
    bool AllowParameterChange(ParamRecord* record) override;

    // ---- ControlListener
    bool RequestParameterValues(ParamRecord* record) override;
    bool EditParameter(ParamRecord* record) override;
    void RevertLastEdit() override;

    // ---- UndoRedo
    bool ApplyChange(ParamRecord* record) override;
    void OnUndoStackChanged() override { Refresh(); }

    // ---- commands
    /// Apply: asks for a user preset and saves the edit buffer into it, then
    /// (selectSaved) selects the saved preset on the module. The save that
    /// answers the question of a preset change, channel change or close
    /// selects nothing: the change asked for follows.
    bool SavePreset(bool selectSaved = true);
    /// Before a preset, channel or program change with unsaved edits: Yes
    /// saves, No forgets the edits, Cancel (false) refuses the change.
    bool QuerySaveChanges();
    /// Mutes (instrument out: the layer's instrument) or unmutes (instrument
    /// in, then 0) one layer of the edit buffer.
    bool MuteLayer(int layer, bool mute, int* instrument);
    void UnmuteAllLayers();

    // ---- PresetEditorCalls (the File commands)
    QString GetTitleText() override;
    QString GetTooltipText() override;
    void SetTooltipText(const QString& text) override;

    // ---- for the editor's callers and tests
    Popup* ChildPopup(const QString& name) const;
    PopupSwitchCtrl* ChildSwitch(int item) const;

protected:
    /// Asks which user preset to save into ("Save Preset"); false on Cancel.
    virtual bool ChooseSavePreset(int* preset);
    /// Opens the tip editor on text; false on Cancel.
    virtual bool EditTooltipText(QString* text);

private:
    struct Child {
        QString name;
        int item;
        std::unique_ptr<Popup> popup;
    };
    /// One value the editor's unsaved work left on the module.
    struct LeftValue {
        int layer; ///< -1 for a preset-wide parameter
        int id;
        int value;
        int romId;
        int before;      ///< the value before the work
        int romIdBefore;
        bool withRomId;  ///< the SIMM id is part of the value
        /// Differs from what the preset had before: a restarted module,
        /// back on its stored preset, reports something else.
        bool Telling() const { return value != before || (withRomId && romId != romIdBefore); }
    };
    /// The unsaved work when the link to the module ended: the preset whose
    /// edit buffer holds it and what it left there, newest first.
    struct UnsavedWork {
        bool any = false;
        int presetRomId = 0;
        int preset = -1;
        int layer = 0; ///< the layer the editor showed
        std::vector<LeftValue> values;
    };

    void MakeRecords() override;
    void BindControls() override;
    void MakeChildren();
    void CloseChildren();
    void SetTooltipText();
    void ForgetEdits();
    UnsavedWork TakeUnsavedWork();
    bool ModuleStillHolds(const UnsavedWork& work);
    bool ModuleReports(const LeftValue& left);
    bool KeepsWorkAcrossConnect();
    int CurrentLayer();
    ParamRecord* MuteRecordOfLayer(int layer);
    void OnMuteSwitch(ParamRecord* record);
    void OnEditTooltip();
    void DoUndo();
    void DoRedo();

    std::unique_ptr<Ui::EditPopup> m_ui;
    std::vector<Child> m_children;
    SelectCtrl* m_instrument = nullptr;
    SelectCtrl* m_riff = nullptr;
    std::array<LitButtonCtrl*, 4> m_muteSwitches{};
    // A connect makes the module's channel the panel's without asking: the
    // work of before the link ended stays when the module still holds it.
    UnsavedWork m_unsaved;
    bool m_connecting = false;
    std::optional<bool> m_workHeld;
};
