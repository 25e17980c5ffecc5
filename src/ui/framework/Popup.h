#pragma once
// Popups: the modeless windows of the editor (the editors, the selection
// lists, the slider popup). A popup is made once, hidden and shown as needed,
// owned at any moment by at most one PopupListener (whoever opened it),
// registered by name up its parent chain, and keeps its screen rectangle in
// the configuration under its name. It is also a control of its parent, so
// activation and parameter changes flow through it to its own controls.
//
// A derived popup starts with CreatePopup, which sets its form up on it, has
// it make its own records (MakeRecords) and ends in its BindControls. The base
// tears every popup down the same way: its control tables emptied, then
// unregistered with its rectangle saved. What a popup must end before that
// (a child it shows, a timer) it ends in its own destructor.

#include "ui/framework/BasicDialog.h"
#include "ui/framework/ControlBase.h"
#include "core/resources/GuiFont.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class UndoRedo;

/// Whoever opens a popup.
class PopupListener {
public:
    virtual ~PopupListener() = default;
    /// The user closes the popup (false keeps it open), or another owner
    /// takes it over (the answer is then not used).
    virtual bool OnPopupClosing() = 0;
    /// A choice was made in a selection popup; true when it was taken.
    virtual bool OnPopupSelect(int selectionType, int romId, int value) { return false; }
};

class PopupBase : public BasicDialog, public ControlBase {
    Q_OBJECT
public:
    PopupBase(const QString& name, int templateId, bool topLevel, ControlListener* parent, QWidget* parentWnd);

    /// Hands the popup to owner (null hides it), with title as its caption when not empty.
    virtual void Show(PopupListener* owner, const QString& title) = 0;
    /// The owner's current choice, sent by selection owners right after showing.
    virtual void SetSelection(int romId, int value) {}

    using BasicDialog::GetToolTipText;
    using ControlBase::GetToolTipText;
};

class Popup : public PopupBase {
    Q_OBJECT
public:
    Popup(const QString& name, int templateId, bool topLevel, ControlListener* parent, QWidget* parentWnd);
    /// Forgets the controls, then unregisters the popup and saves its
    /// rectangle (see DestroyPopup).
    ~Popup() override;

    virtual bool IsResizable() const { return false; }
    /// After an owner agreed to a user close, before the popup is hidden.
    virtual void OnClose() {}

    void Show(PopupListener* owner, const QString& title) override;
    PopupListener* Owner() const { return m_owner; }
    /// The first showing of a popup without a place of its own puts it
    /// beside the main window.
    void setVisible(bool visible) override;

    /// The popup itself first, then each of its controls.
    void Activate() override;
    /// Each control, then the popup itself.
    void Deactivate() override;
    /// Only while owned: passed to every control; a reload notice then refreshes the window.
    void ParameterChanged(ParamRecord* record) override;
    /// False as soon as one control refuses.
    bool AllowParameterChange(ParamRecord* record) override;

    /// The saved rectangle text ("left top right bottom"), applied to current
    /// field by field as far as it parses; nullopt when the text is empty or
    /// the result has no area (right <= left or bottom <= top), so the
    /// template rectangle stays. Right and bottom are exclusive.
    static std::optional<QRect> ParseSavedRect(const QString& text, const QRect& current);
    static QString FormatSavedRect(const QRect& frame);
    /// Where a popup without a saved place first opens, a frame of size
    /// frame within the screen area (shifted there, never resized). The
    /// places tried, in order: beside the main window (its right side, then
    /// its left side, top edges aligned), beside each open popup (right,
    /// left, below, above), below and above the main window, then any place
    /// whose left and top edges meet a window's or the screen's. The first
    /// that fits the screen and covers neither the main window nor an open
    /// popup; else the first that does so once shifted onto the screen; else
    /// the shifted one that covers the least of the open popups.
    static QRect PlaceNewPopup(const QSize& frame, const QRect& mainFrame, const std::vector<QRect>& openPopups,
                               const QRect& screen);

    /// The popup's own record of this id (see MakeRecord); null when it has none.
    ParamRecord* OwnRecord(int id) const;

protected:
    /// After setupUi: title as the caption, MakeRecords, InitialisePopup,
    /// ownTooltipId as the popup's own tooltip, then BindControls.
    void CreatePopup(const QString& title, int ownTooltipId);
    /// Sets form up on the popup (its setupUi), then CreatePopup.
    template <class Form> void CreatePopup(Form& form, const QString& title, int ownTooltipId)
    {
        form.setupUi(this);
        CreatePopup(title, ownTooltipId);
    }
    /// Makes the popup's own records (MakeRecord); called once by CreatePopup.
    /// Nothing here.
    virtual void MakeRecords() {}
    /// Finds, binds, sets up and enters the form's controls; called once by
    /// CreatePopup. Nothing here.
    virtual void BindControls() {}
    /// After setupUi: the dialog's own set-up, the saved place (and size for a
    /// resizing popup), registration under the popup's name.
    void InitialisePopup();
    /// A record of the popup's own (a button, a page, a value the module does
    /// not keep): editable, with the range given and defaultValue (value when
    /// not given), entered in the parameter table and kept for the popup's life.
    ParamRecord* MakeRecord(const QString& name, int id, int value = 0, int minimum = 0, int maximum = 1,
                            std::optional<int> defaultValue = std::nullopt);
    /// Sets an own record to value, its old value kept as the previous one,
    /// and hands it to EditParameter as a control's change would.
    void EditOwnRecord(int id, int value);
    /// The Undo and Redo buttons (the form's items undoItem and redoItem) show
    /// history's captions; they and the popup's Undo and Redo keys are enabled
    /// as history can undo and redo, and disabled while nothing in the popup
    /// can be edited (editable false).
    void RefreshUndoRedo(const UndoRedo& history, int undoItem, int redoItem, bool editable = true);
    /// Unregisters the popup and writes its rectangle; once. A derived popup
    /// whose listeners go before it calls it from its own destructor.
    void DestroyPopup();
    /// Puts the popup at a place of the caller's choosing (a slider beside
    /// its control): the first showing then keeps it there.
    void PlaceAt(const QPoint& topLeft);
    /// Writes the window rectangle under the popup's name once the popup has
    /// been shown; before then, the rectangle it read (if any) as it was.
    void SaveRect();
    /// Runs an open's load from the module; true when the popup was told to
    /// close meanwhile (Show with no owner: the panel closes its popups when
    /// the module goes away), so that the open stops without showing it.
    bool ClosedWhile(const std::function<void()>& load);

    void hideEvent(QHideEvent* event) override;
    /// The size limits again once the window manager has framed the window
    /// (which moves its inside) or it went to another screen.
    void moveEvent(QMoveEvent* event) override;

    /// Sets the size limits before a saved size is applied; nothing here.
    virtual void ApplyTrackLimits() {}

    /// Enter never closes a popup.
    void OnOK() override {}
    /// Esc and the window's close button: the close rule, then hidden.
    void OnCancel() override;

private:
    std::vector<std::unique_ptr<ParamRecord>> m_ownRecords;
    PopupListener* m_owner = nullptr;
    unsigned m_closeRequests = 0;
    bool m_destroyed = false;
    bool m_placed = false;
    std::optional<QPoint> m_restoredAt;
    bool m_shown = false; ///< shown at least once
    QString m_readRect;   ///< the saved rectangle read at initialisation
};

class ResizingPopup : public Popup {
    Q_OBJECT
public:
    ResizingPopup(const QString& name, int templateId, bool topLevel, ControlListener* parent, QWidget* parentWnd);

    bool IsResizable() const override { return true; }
    /// The largest client size: the form's size in dialog units converted with
    /// the dialog font, within the screen's available area.
    virtual QSize GetMaxTrackSize() const;
    /// The client size of a window, frame included, as large as the screen's
    /// available area: the area less the window manager's frame.
    QSize AvailableClientSize() const;

    /// The width is fixed at the largest width; the height may shrink.
    static QSize MaxTrackSize(const QSize& templateUnits, const DialogBaseUnits& base, const QSize& screen);

protected:
    /// The width fixed at the largest width, the height up to the largest height.
    void ApplyTrackLimits() override;
};
