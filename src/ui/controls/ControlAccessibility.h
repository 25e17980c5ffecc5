#pragma once
// What screen readers are told about the self-drawn controls. Each family
// presents itself as the standard control it stands for: buttons as push
// buttons (Press), switches and lamps as check boxes (checked state,
// Toggle), sliders as sliders whose value is the number they show (a slider
// that shows words or notes, "C", "1 R", "Off", "G8", as a spin box whose
// text is what it shows, since readers speak only a slider's number), the
// formatted value in the name; value menus and object select buttons as
// buttons with a popup (a value menu's open list its child) whose name
// carries the shown value, the envelope graph as a graphic whose name gives
// its selected point and whose description gives all points, the keyboard
// as a group whose name carries the octave and the held notes (each of the
// two with a value that changes with what its name says, so that a reader
// speaks the name at each change). The
// description is the tooltip text. The name says what the control is: a
// one-letter caption is replaced by the tooltip's words, a caption that
// repeats within a window gets the caption of the group box around it.

#include <QLabel>
#include <QString>
#include <QVariant>

class SelfDrawnControl;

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

/// Makes the self-drawn controls and the progress bar present themselves,
/// and keeps windows and controls that do not show silent: screen readers
/// hear nothing of them but that they hide or go (once per program).
void InstallControlAccessibility();

/// Tells screen readers what changed in control since they were last told
/// (name, value, checked state); nothing while no reader listens.
void AnnounceControlChange(SelfDrawnControl* control);

/// The name a screen reader gives control.
QString SpokenName(const SelfDrawnControl* control);

/// A line of text in a status bar that screen readers read when asked (its
/// text; name is its description), never announced at each change.
class StatusLine : public QLabel {
    Q_OBJECT
public:
    StatusLine(const QString& name, const QString& text, QWidget* parent = nullptr);
};
