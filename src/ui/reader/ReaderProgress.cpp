#include "ui/reader/ReaderProgress.h"

#include "ui/reader/ReaderSupport.h"
#include "ui/reader/ScreenReader.h"

#include <QLabel>

#include <utility>

void ReaderProgress::Begin(const QString& text, QLabel* line)
{
    if (m_depth++ == 0) {
        // The end of the work before is said before this one's line.
        SayDone();
        m_work = text;
        m_saidIn = line ? line->window() : nullptr;
        m_succeeded = false;
    }
    Stage(text, line);
}

void ReaderProgress::Stage(const QString& text, QLabel* line)
{
    // Each stage once, as its line shows it.
    if (text == m_spoken)
        return;
    m_spoken = text;
    if (line && line->isVisible())
        ScreenReader::Get().Say(line, NameFromLabel(line->text()));
}

void ReaderProgress::Succeeded()
{
    // An inner work's outcome is not the whole work's.
    if (m_depth == 1)
        m_succeeded = true;
}

void ReaderProgress::End()
{
    // The end of the whole work (the outermost one, which may go on unshown
    // after an inner one ended the progress shown) is said where the work
    // was told, if it ended well: its line, done. It is said as the screen
    // shows the work over, once the changes the work made are told (a reader
    // that reaches a notice with a crowd of events behind it drops it), and
    // never over a message box (ScreenReader::Say).
    if (m_depth > 0 && --m_depth == 0) {
        if (std::exchange(m_succeeded, false) && !m_work.isEmpty() && m_saidIn) {
            SayDone(); // one still waiting is said first
            m_done = NameFromLabel(m_work) + QStringLiteral(": done");
            m_doneIn = m_saidIn;
            ScreenReader::Get().At(ReaderTiming::AfterPass, this, [this] { SayDone(); });
        }
        m_work.clear();
    }
    m_spoken.clear();
}

void ReaderProgress::SayDone()
{
    const QString done = std::exchange(m_done, QString());
    if (!done.isEmpty() && m_doneIn)
        ScreenReader::Get().Say(m_doneIn, done);
    m_doneIn.clear();
}
