#pragma once
// Steps on the real program's main panel, checked in the simulated module's
// transcript: shared by the end-to-end test and the PipeWire test (tests/app/e2e).
#include "support/ModuleSession.h"

#include <QElapsedTimer>

#include <string>

inline std::size_t CountToModule(const std::vector<TranscriptLine>& lines, std::size_t from = 0)
{
    std::size_t n = 0;
    for (std::size_t i = from; i < lines.size(); ++i)
        n += lines[i].toModule ? 1 : 0;
    return n;
}

/// Whether an edit of parameter went to the module since transcript line from.
inline bool EditSince(const SimulatedModule& module, std::size_t from, int parameter)
{
    const std::vector<TranscriptLine> lines = module.Transcript();
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].toModule && EditedParameter(lines[i].bytes) == parameter)
            return true;
    return false;
}

/// Whether a program change went to the module since transcript line from.
inline bool ProgramChangeSince(const SimulatedModule& module, std::size_t from)
{
    const std::vector<TranscriptLine> lines = module.Transcript();
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].toModule && lines[i].bytes.size() == 2 && (uchar(lines[i].bytes[0]) & 0xF0) == 0xC0)
            return true;
    return false;
}

/// Waits until nothing has passed to or from the module for a while longer than the
/// program's reply time-out: the program has ended what it does after connecting
/// (popups loading their data) and takes input at once. With program, its message
/// boxes (a warning about answers that did not come) are answered meanwhile, and
/// none may be left open.
inline bool WaitQuiet(const SimulatedModule& module, std::chrono::milliseconds timeout,
                      ProgramUnderTest* program = nullptr)
{
    std::size_t seen = module.Transcript().size();
    QElapsedTimer still;
    still.start();
    return WaitUntil(
        [&] {
            bool boxes = false;
            if (program) {
                const GeometryReport r = program->Report();
                program->AnswerMessages(r, nullptr);
                boxes = !r.OtherWindows().empty();
            }
            const std::size_t now = module.Transcript().size();
            if (now != seen || boxes) {
                seen = now;
                still.restart();
            }
            return still.elapsed() > 2500;
        },
        timeout, 100);
}

/// The program's windows, its enabled panel items, the traffic and the end of its
/// log: for the message of a failed step.
inline std::string Describe(const ProgramUnderTest& program, const SimulatedModule& module)
{
    QString text = QStringLiteral("geometry report:\n");
    const GeometryReport r = program.Report();
    for (const GeometryReport::Window& w : r.windows)
        text += QStringLiteral("  window %1 \"%2\"\n").arg(w.name, w.title);
    QStringList enabled;
    for (const GeometryReport::Item& i : r.items)
        if (i.enabled)
            enabled << QString::number(i.id);
    text += QStringLiteral("  %1 items; enabled: %2\n").arg(r.items.size()).arg(enabled.join(u' '));
    text += QStringLiteral("messages to the module: %1\n").arg(CountToModule(module.Transcript()));
    text += QStringLiteral("program log (end):\n") + program.Log().right(3000);
    return text.toStdString();
}

/// Clicks a panel tracker, then, if the click set no new value, steps it with the
/// keys (the click gave it the focus): an edit of parameter reaches the module.
inline bool MoveTracker(ProgramUnderTest& program, const SimulatedModule& module, int item, int parameter, double along)
{
    using namespace std::chrono_literals;
    const GeometryReport r = program.Report();
    const GeometryReport::Item* tracker = r.FindItem(item);
    if (!tracker)
        return false;
    const std::size_t before = module.Transcript().size();
    const QRect box = tracker->rect;
    const QPoint at = box.width() >= box.height()
                          ? QPoint(box.left() + int(box.width() * along), box.center().y())
                          : QPoint(box.center().x(), box.top() + int(box.height() * (1.0 - along)));
    if (!ClickAt(at))
        return false;
    if (WaitUntil([&] { return EditSince(module, before, parameter); }, 3s))
        return true;
    for (const char* key : {"Up", "Down"}) {
        PressKey(QString::fromLatin1(key));
        if (WaitUntil([&] { return EditSince(module, before, parameter); }, 3s))
            return true;
    }
    return false;
}

/// Opens the panel's preset list with a click on its selector, then clicks rows near
/// the top of the list (item list in the report) until a preset change (bank select
/// and a program change) reaches the module.
inline bool PickPreset(ProgramUnderTest& program, const SimulatedModule& module, int selector, int list)
{
    using namespace std::chrono_literals;
    const GeometryReport r = program.Report();
    const GeometryReport::Item* item = r.FindItem(selector);
    if (!item)
        return false;
    const std::size_t before = module.Transcript().size();
    QRect rows;
    if (!ClickAt(item->rect.center())
        || !WaitUntil(
            [&] {
                const GeometryReport now = program.Report();
                const GeometryReport::Item* shown = now.FindItem(list);
                if (shown && shown->enabled)
                    rows = shown->rect;
                return !rows.isEmpty();
            },
            10s))
        return false;
    // Below the list's header: its first rows.
    for (const int down : {30, 50, 70, 90}) {
        if (down >= rows.height() || !ClickAt(QPoint(rows.left() + rows.width() / 3, rows.top() + down)))
            continue;
        if (WaitUntil([&] { return ProgramChangeSince(module, before); }, 3s))
            return true;
    }
    return false;
}
