#pragma once
// ReaderProgress: what a screen reader hears of a long work, fed by the
// calls that show the work (begin, each stage's line, end): each stage's
// line once, as it shows, and the end of the whole work where the work was
// told, "<work>: done", for a work that ended well only. A work that failed,
// was given up or cancelled has no end said: its failure box, or the user's
// own cancel, tells how it ended, and nothing contradicts it later. Works
// nest (an inner one ends the progress shown while the outer one goes on);
// the end said is the outermost one's. The percentage is the bar's own
// (ProgressCtrl).

#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QWidget;

class ReaderProgress : public QObject {
    Q_OBJECT
public:
    /// A work begins with text (as its line shows it), shown by line.
    void Begin(const QString& text, QLabel* line);
    /// The work's line shows text now.
    void Stage(const QString& text, QLabel* line);
    /// The outermost work ended well: told by the work itself just before
    /// its End.
    void Succeeded();
    /// The work shown ends: the outermost one's end, if it ended well, is
    /// said once the screen shows it over and its changes are told, where
    /// the work was told, and before anything the next work says.
    void End();
    /// Whether the end of the last work is still to be said.
    bool HasEndToSay() const { return !m_done.isEmpty(); }

private:
    /// Says the end of the last work, if it is still to be said.
    void SayDone();

    /// The line a reader was last told to speak.
    QString m_spoken;
    /// Works begun and not ended; the outermost one's line and the window
    /// where a reader was told of it, to say its end there.
    int m_depth = 0;
    bool m_succeeded = false;
    QString m_work;
    QPointer<QWidget> m_saidIn;
    /// The end of the last work, to say once what followed it is over (or
    /// before the next work's line), and where.
    QString m_done;
    QPointer<QWidget> m_doneIn;
};
