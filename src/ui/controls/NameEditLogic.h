#pragma once
// The name edit's logic: a module object's name whose characters are separate
// parameters (bound parameter i holds the character at position i). Each
// change of the text goes out at once, one edit per changed character,
// bracketed as one undo step "Name Change". NameCtrl (NameEditCtrl.h) is the
// line edit that shows it.

#include "ui/framework/ControlBase.h"

class NameEditLogic : public ControlBase {
public:
    /// The longest name.
    static constexpr int MaxChars = 16;

    explicit NameEditLogic(ControlListener* owner) : ControlBase(owner) {}

    /// The module's text (every character asked of the owner once, trailing
    /// spaces cut), shown with the caret at its end.
    void Fill();
    /// The user changed the text: the differing characters go out.
    void Commit(const QString& text);
    bool IsFilling() const { return m_filling; }

    /// Shows the text the records hold as they stand (asking nothing).
    void Activate() override;
    /// A trigger fills the text from the module once; a change of one of the
    /// control's own characters takes its value and shows the held text with
    /// the changed characters selected.
    void ParameterChanged(ParamRecord* record) override;

    /// The text the module holds: each character asked of the owner (a
    /// character that cannot be asked is a space), trailing spaces cut.
    QString NameText();
    /// The text the records hold as they stand, trailing spaces cut.
    QString HeldText() const;

protected:
    /// Shows text; selects [selectionStart, selectionEnd) (both at the end: just the caret).
    virtual void ShowText(const QString& text, int selectionStart, int selectionEnd) {}

private:
    /// Shows text with [first, last) selected, or the caret at its end when first is -1.
    void Show(const QString& text, int first, int last);

    bool m_committing = false;
    bool m_filling = false;
};
