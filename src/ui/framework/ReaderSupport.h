#pragma once
// Help for keyboard and screen-reader users that every window of items
// shares: a field without a name of its own is named by the label beside or
// above it (else by its tooltip), the focus goes back where it came from when a window that
// took it closes, and a control that turns disabled while it has the focus
// hands it to the control last edited in its window.

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;

/// Names each unnamed field of window (edits, lists, drop-downs, spin boxes,
/// controls without a caption) after the label just left of it or just
/// above it, without the label's mnemonic marker and closing colon.
void NameFieldsByTheirLabels(QWidget* window);

/// A label's or caption's text as a name: no mnemonic marker, no closing colon.
QString NameFromLabel(const QString& text);

/// Where w lies in its window.
QRect RectInWindow(const QWidget* w);

/// A name for a control made of its tooltip's first clause, without a
/// leading "The" ("The name of the preset" names "Name of the preset").
QString NameFromTooltip(const QString& tooltip);

/// Whether a label names field (is its buddy).
bool HasLabel(const QWidget* field);

/// The first control within area (a window or a part of one) that Tab
/// reaches: enabled, shown and taking the focus by Tab; null when none.
QWidget* FirstControl(QWidget* area);

/// The control of window that had the focus last, else its first control;
/// null when neither can take the focus.
QWidget* LastUsedControl(QWidget* window);

/// Notes control as the one whose value the user changed last in its window.
void NoteEditedControl(QWidget* control);

/// The control of window whose value the user changed last, else its first
/// control; null when neither can take the focus.
QWidget* LastEditedControl(QWidget* window);

/// Remembers, when a window shows, the control that had the focus in another
/// window, and gives that window and control the focus again when the window
/// hides while it is the active one (no window manager does it without one;
/// with one, it may pick another window).
class FocusReturn {
public:
    void Showing(QWidget* window);
    void Hiding(QWidget* window);
    /// A window's event, handed on to base (its class's own handling), with
    /// the window's own show and hide noted around it.
    template <typename Base>
    bool Event(QWidget* window, QEvent* event, Base base)
    {
        if (event->type() == QEvent::Show && !event->spontaneous())
            Showing(window);
        else if (event->type() == QEvent::Hide && !event->spontaneous()) {
            const bool handled = base(event);
            Hiding(window);
            return handled;
        }
        return base(event);
    }

private:
    QPointer<QWidget> m_from;
};

/// Has a reader speak label's line as it shows now (the line that says
/// what a long work is doing), through label's window's notice
/// (SpeakInWindow); nothing while no reader listens or the label does not
/// show.
void SpeakLine(QLabel* label);

/// Has a reader speak what, once, in window (a line of the window's own
/// that draws nothing); nothing while no reader listens or the window does
/// not show.
void SpeakInWindow(QWidget* window, const QString& what);

/// Runs call once the work under way and what follows it are over (no
/// module wait, back in the event loop) and a moment more, unless context
/// goes first: for words that sum up a work, which a reader still reading
/// the many changes the work made would drop if they came meanwhile.
void WhenSettled(QObject* context, std::function<void()> call);

/// SpeakInWindow, when settled (WhenSettled).
void SpeakInWindowWhenSettled(QWidget* window, const QString& what);

/// Has a reader speak words, a change of control made from elsewhere (an
/// undo): in control's window, or in elsewhere's (the window the user is
/// in) while control's window is closed; after the changes the program
/// tells now (a reader still reading them would drop it). Nothing where
/// control has the focus and a reader hears its value change as words
/// anyway, or while no reader listens.
void SpeakChangeOf(QWidget* control, const QString& words, QWidget* elsewhere);
