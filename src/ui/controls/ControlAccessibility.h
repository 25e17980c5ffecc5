#pragma once
// What screen readers are told about the self-drawn controls: the part every
// control shares. Each control class answers a reader from its own
// interface, made by its NewAccessible() and written beside the class
// (ButtonCtrl.cpp, SwitchCtrl.cpp, TrackerCtrl.cpp, ValueMenuCtrl.cpp,
// ObjectSelectCtrl.cpp, EnvGraphCtrl.cpp, KeyBoardCtrl.cpp; the progress bar
// in ProgressCtrl.cpp). Each family presents itself as the standard control
// it stands for: buttons as push buttons, switches and lamps as check boxes,
// sliders as sliders or spin boxes, value menus and object select buttons as
// buttons with a popup, the envelope graph as a graphic, the keyboard as a
// group. Shared here: the name says what the control is (a one-letter
// caption is replaced by the tooltip's words, a caption that repeats within
// a window gets the caption of the group box around it) followed by the
// value the control shows; the description is the tooltip text; what a
// reader was last told, so that it is told what changes; and the filter
// that keeps windows and controls that do not show silent.

#include <QAccessibleWidget>
#include <QLabel>
#include <QString>
#include <QVariant>

#include <functional>

class ControlAccessible;

/// What a screen reader was last told about a control.
struct SpokenState {
    bool known = false;
    QString name;
    QVariant value;
    int checked = -1;
    /// A slider's: whether every value shows as a plain number, and the
    /// range and end texts that was found for.
    bool numbers = true;
    QString numbersFor;
};

/// A widget that answers a screen reader from its own class (every
/// self-drawn control).
class SpokenControl {
public:
    virtual ~SpokenControl() = default;
    /// The caption, mnemonic marker and all.
    virtual QString Caption() const = 0;
    /// What screen readers were last told about the control.
    virtual SpokenState& Spoken() = 0;
    /// A new interface through which a reader asks the control for its
    /// role, name, value, state and actions.
    virtual ControlAccessible* NewAccessible() = 0;
};

/// Makes the self-drawn controls present themselves, and keeps windows and
/// controls that do not show silent: screen readers hear nothing of them
/// but that they hide or go (once per program).
void InstallControlAccessibility();

/// Tells screen readers what changed in control (a SpokenControl) since
/// they were last told (name, value, checked state); nothing while no
/// reader listens.
void AnnounceControlChange(QWidget* control);

/// What a reader is told of one self-drawn control. A control class derives
/// its own from this (or from ValueAccessible) and gives its value, state
/// and actions; the name, description, label relations and the memory of
/// what was told are shared.
class ControlAccessible : public QAccessibleWidget {
public:
    /// spaceBar: what the space bar does to the control, which Press,
    /// Toggle and Show menu do too (as the role has them); none by default.
    ControlAccessible(QWidget* control, QAccessible::Role role, std::function<void()> spaceBar = {});

    /// Name: what the control is, then the value it shows; Description: the
    /// tooltip; Value: ValueText().
    QString text(QAccessible::Text t) const override;
    /// The label a form puts before a row names the row, not its first
    /// control, which has a caption of its own.
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override;
    /// Toggle (a check box), Press (a button), Show menu and Press (a button
    /// with a popup), where the space bar does something.
    QStringList actionNames() const override;
    /// Press, Toggle and Show menu do what the space bar does, later, since
    /// a menu or popup runs its own loop.
    void doAction(const QString& action) override;

    /// The value the control shows; said after its name. None by default.
    virtual QString ValueText() const { return {}; }
    /// What is compared to find that the value changed; nothing by default.
    virtual QVariant SpokenValue() const { return {}; }
    /// Tells a reader that the value changed: the value interface's number.
    virtual void AnnounceValue();
    /// Notes what decides how the control presents itself (a slider: whether
    /// it shows numbers only), reader listening or not.
    virtual void NoteShown() {}

    /// Remembers what a reader is told now: name, value and checked state.
    void Remember();
    /// The name with value in place of the value shown: what the control
    /// is, then value.
    QString NameWith(const QString& value) const;
    SpokenState& Spoken() const { return m_control->Spoken(); }

protected:
    /// The caption as a name: no mnemonic markers, no closing colon.
    QString CaptionName() const;
    /// The tooltip's text.
    QString Tooltip() const;
    /// The value part of a "caption: value" text.
    QString AfterCaption(const QString& text) const;

private:
    SpokenControl* m_control;
    std::function<void()> m_spaceBar;
};

/// A control whose value a reader can also ask as a number.
class ValueAccessible : public ControlAccessible, public QAccessibleValueInterface {
public:
    using ControlAccessible::ControlAccessible;
    void* interface_cast(QAccessible::InterfaceType type) override;
    void setCurrentValue(const QVariant&) override {}
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 1; }
};

/// A button that opens a popup (value menus, object select buttons): a
/// button with a popup whose name carries the value it shows; Show menu and
/// Press open it.
class PopupButtonAccessible : public ControlAccessible {
public:
    /// shown: the control's text, "caption: value" or the value alone.
    PopupButtonAccessible(QWidget* control, std::function<void()> spaceBar, std::function<QString()> shown);
    QAccessible::State state() const override;
    QString ValueText() const override { return AfterCaption(m_shown()); }

protected:
    /// Whether the popup is open.
    virtual bool IsOpen() const = 0;

private:
    std::function<QString()> m_shown;
};

/// A text a reader reads but cannot edit, select or point at.
class ReadOnlyText : public QAccessibleTextInterface {
public:
    explicit ReadOnlyText(std::function<QString()> shown) : m_shown(std::move(shown)) {}

    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override { return int(m_shown().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override;

private:
    std::function<QString()> m_shown;
};

/// A line of text in a status bar that screen readers read when asked (its
/// text; name is its description), never announced at each change.
class StatusLine : public QLabel {
    Q_OBJECT
public:
    StatusLine(const QString& name, const QString& text, QWidget* parent = nullptr);
};
