#pragma once
// The preset links popup ("PresetLinks"): the two links of the current
// preset. Each link plays another preset (-1: the link is off) with its own
// volume, pan, transposition, delay, key range and velocity range; its
// "Link Off" button switches the link off and is enabled only while the link
// is on.
//
// It is a child popup of the preset editor, made with that editor's listener
// as parent: every value request and edit goes up to the editor, which sends
// it to the module and records it for undo. Switching a link off is an edit of
// the link's preset (value -1, user bank) on that same road; when the editor
// or the module refuses it, the link's record keeps the value it had.

#include "module/ParamRecord.h"
#include "ui/framework/Popup.h"

#include <memory>
#include <vector>

class ButtonCtrl;

namespace Ui {
class LinksPopup;
}

class LinksPopup : public Popup {
    Q_OBJECT
public:
    /// The popup's registry and settings name.
    static constexpr char kName[] = "PresetLinks";
    static constexpr int kTemplateId = 151;
    static constexpr int kOwnTooltipId = 20350;
    static constexpr int kLink1OffItem = 1069;
    static constexpr int kLink2OffItem = 1070;
    /// String-table ids of the two preset selection lists' titles.
    static constexpr unsigned kLink1Title = 175;
    static constexpr unsigned kLink2Title = 176;

    LinksPopup(const QString& name, bool topLevel, ControlListener* parent, QWidget* parentWnd);
    ~LinksPopup() override;

    /// Each "Link Off" button is enabled iff its link's preset is not -1.
    void Refresh() override;

    void Activate() override;
    /// A link's preset of -1 is named "Off"; every other name comes from the editor.
    QString GetObjectName(int kind, int romId, int index) override;
    /// Every change refreshes the buttons first, then reaches the controls.
    void ParameterChanged(ParamRecord* record) override;
    /// The two link-off records become an edit of their link's preset.
    bool EditParameter(ParamRecord* record) override;

    /// The control on the given item.
    ControlBase* Control(int item) const;
    ButtonCtrl* OffButton(int link) const;
    ParamRecord* OffRecord(int link) const { return OwnRecord(link == 1 ? PRESET_LINK_1_OFF : PRESET_LINK_2_OFF); }

private:
    void BindControls() override;
    /// Sends the link's preset as -1 (user bank); the record is left as it
    /// was when the edit is refused.
    bool SwitchLinkOff(ParameterId presetId);

    std::unique_ptr<Ui::LinksPopup> m_ui;
    std::vector<ControlBase*> m_controls;
};
