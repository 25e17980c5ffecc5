#pragma once
// The preset editor with its two dialogs answered by the test: the user
// preset chosen in "Save Preset" and the text the tip editor returns.
#include "editors/EditPopup.h"

namespace editortests {

/// The editor with the save dialog and the tip editor answered by the test.
class ScriptedEditPopup : public EditPopup {
public:
    using EditPopup::EditPopup;
    int savePreset = -1; ///< the preset chosen in "Save Preset"; -1 cancels
    bool realSaveDialog = false; ///< "Save Preset" shows and is answered as the user does
    QString tipText;     ///< what the tip editor returns; null cancels
    int saveDialogs = 0;

protected:
    bool ChooseSavePreset(int* preset) override
    {
        ++saveDialogs;
        if (realSaveDialog)
            return EditPopup::ChooseSavePreset(preset);
        if (savePreset < 0)
            return false;
        *preset = savePreset;
        return true;
    }
    bool EditTooltipText(QString* text) override
    {
        if (tipText.isNull())
            return false;
        *text = tipText;
        return true;
    }
};

} // namespace editortests
