#pragma once
// ScreenReader: when a screen reader is told what the program tells it of
// its own (Qt tells a reader of the rest as it happens): the changes of the
// self-drawn controls and the notices, the words of a window's own that say
// what no control shows (a long work's stage and end, an undo's change).
//
// A reader (Orca) keeps a queue of what it was told and reads it in turn.
// Told a crowd of events at once it falls behind, and it drops an event it
// reaches with many more behind it (past about 50), a notice among them.
// So what the program tells is paced here, and nowhere else:
//   - a self-drawn control's changes are told once per pass of the event
//     loop, as the control then shows (Changed): a control may change several
//     times in one go (an editor that reloads sets each value, some twice on
//     the way), and a reader hears what shows, not the steps never painted.
//     During a module wait only the focused control, the one a reader speaks
//     of, is told at once; the others once the wait is over (an editor
//     reading a preset back sets every control across many waits);
//   - a long work's bar says its value as it moves (ValueNow), at once;
//   - a notice (Say) comes after what it follows, by the timing it is given,
//     and never while a message box shows: it would cut the box's question
//     short; it is said once the box is answered. A notice is said once: a
//     window's notices go when the window hides, so a window shown again
//     says nothing it said before.
// One per application (Get), a child of the application object, made at
// its first use.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

class QWidget;

/// When a notice is said (a call made) against what else a reader is told.
enum class ReaderTiming {
    /// At once.
    Now,
    /// Once this pass of the event loop is over and has told its changes
    /// (a work's end, after the pass in which the screen shows it over).
    AfterPass,
    /// As AfterPass, and not before the module wait under way is over, which
    /// holds the changes of the controls without the focus (an undo's words,
    /// after the undo's own changes).
    AfterWait,
    /// As AfterWait, and a moment more: words that sum up a work, which a
    /// reader still reading the many changes the work made would drop.
    Settled,
};

class ScreenReader : public QObject {
    Q_OBJECT
public:
    /// The application's (made at the first call).
    static ScreenReader& Get();
    /// Whether a screen reader listens.
    static bool Listening();

    /// Has a reader speak words once, when, in where's window: a line of
    /// the window's own, drawing nothing, said as it shows. Nothing while no
    /// reader listens, or where (a window or a widget of one) does not show
    /// when the words are said.
    void Say(QWidget* where, const QString& words, ReaderTiming when = ReaderTiming::Now);
    /// Says words, a change of control made from elsewhere (an undo, a
    /// randomise), after the changes the program tells now (AfterWait): in
    /// control's window, or in elsewhere's (the window the user is in) while
    /// control's window is closed. Nothing where control has the focus and a
    /// reader hears its value change as words anyway.
    void SayChangeOf(QWidget* control, const QString& words, QWidget* elsewhere);
    /// Runs call when, unless context (null: this) goes first.
    void At(ReaderTiming when, QObject* context, std::function<void()> call);

    /// How a control's change is told a reader, now.
    using Teller = void (*)(QWidget* control);
    /// Notes that what control (a self-drawn control) shows changed: told a
    /// reader by tell once this pass is over, or once the module wait is
    /// over while one runs and the control has not the focus.
    void Changed(QWidget* control, Teller tell);
    /// Tells a reader at once that control's value is now value, also
    /// during a module wait: a long work's bar, heard as the work (the waits)
    /// goes on. Nothing while no reader listens.
    void ValueNow(QWidget* control, const QVariant& value);

    /// What hears each notice as a reader is told it: its window and words.
    using Hearer = std::function<void(QWidget* window, const QString& words)>;
    /// Has hearer (null: none) hear each notice said from now on; while one
    /// hears, the program tells what it tells a reader, one listening or not
    /// (a check of what a reader is told where no reader's bus is).
    void Overhear(Hearer hearer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ScreenReader(QObject* application);
    /// Says words in where's window now, or once the message box shown is
    /// answered.
    void SayNow(QWidget* where, const QString& words);
    /// Says the notices held while a message box showed, in turn.
    void SayHeldOverBox();
    void TellChanges();
    void TellHeld();

    /// A control whose change is to be told, and how.
    struct Change {
        QPointer<QWidget> control;
        Teller tell;
    };
    static void AddOnce(std::vector<Change>& changes, const Change& change);

    /// Controls changed in this pass, told at its end.
    std::vector<Change> m_changed;
    bool m_changedQueued = false;
    /// Controls changed during a module wait, told once it is over.
    std::vector<Change> m_held;
    bool m_heldQueued = false;
    /// Notices held while a message box shows, to say once it is answered.
    struct Notice {
        QPointer<QWidget> window;
        QString words;
    };
    std::vector<Notice> m_overBox;
    Hearer m_hearer;
};
