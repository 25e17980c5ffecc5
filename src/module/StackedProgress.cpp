/*
 * Passes an active progress's begin, steps, texts and end to the owning ModuleLink, cutting each
 * text to the listeners' limit first.
 */
#include "module/StackedProgress.h"

#include "module/ModuleLink.h"

StackedProgress::~StackedProgress()
{
    if (!m_active)
        return;
    // Success is told before the end, so listeners know how the end came.
    if (m_succeeded)
        m_owner->NotifyProgressSucceeded();
    m_owner->NotifyEndProgress();
}

void StackedProgress::Step()
{
    if (m_active)
        m_owner->NotifyProgressStep();
}

QString StackedProgress::Cut(const QString& text)
{
    if (text.size() <= kProgressTextMax)
        return text;
    qsizetype n = kProgressTextMax;
    // A high surrogate at index 254 would lose its partner, so the cut keeps 254 characters.
    if (text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

void StackedProgress::Begin(int lower, int upper, const QString& text)
{
    m_owner->NotifyBeginProgress(lower, upper, Cut(text));
}

void StackedProgress::Text(const QString& text)
{
    m_owner->NotifyProgressText(Cut(text));
}
