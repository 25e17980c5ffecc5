#pragma once
// Steps on the real program's main panel, checked in the simulated module's
// transcript: shared by the end-to-end test and the PipeWire test (tests/app/e2e).
#include "support/ModuleSession.h"

#include <QElapsedTimer>

#include <functional>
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

/// Answers the program's message boxes as they come until count have been seen
/// (messages counts them) or timeout has passed; true when they came.
inline bool MessagesCome(ProgramUnderTest& program, int& messages, int count, std::chrono::milliseconds timeout)
{
    return WaitUntil(
        [&] {
            program.AnswerMessages(program.Report(), &messages);
            return messages >= count;
        },
        timeout);
}

/// Whether an identity request went to the module since transcript line from.
inline bool IdentityRequestSince(const SimulatedModule& module, std::size_t from)
{
    const std::vector<TranscriptLine> lines = module.Transcript();
    for (std::size_t i = from; i < lines.size(); ++i) {
        const QByteArray& m = lines[i].bytes;
        if (lines[i].toModule && m.size() == 6 && uchar(m[1]) == 0x7E && uchar(m[3]) == 0x06 && uchar(m[4]) == 0x01)
            return true;
    }
    return false;
}

/// Once the program's message boxes are answered: Configure Device opened on its
/// key (Ctrl+G) and OK pressed with the ports it shows. True when the program is
/// connected again within timeout.
inline bool ReconnectWithConfigureDevice(ProgramUnderTest& program, std::chrono::milliseconds timeout)
{
    using namespace std::chrono_literals;
    if (!WaitUntil(
            [&] {
                const GeometryReport r = program.Report();
                program.AnswerMessages(r, nullptr);
                return r.OtherWindows().empty();
            },
            30s))
        return false;
    const GeometryReport r = program.Report();
    const GeometryReport::Window* main = r.MainWindow();
    // A click on the status bar makes the main window the active one.
    if (!main || !ClickAt(main->rect.bottomLeft() + QPoint(4, -4)) || !PressKey(QStringLiteral("ctrl+g")))
        return false;
    std::vector<GeometryReport::Window> dialogs;
    if (!WaitUntil(
            [&] {
                dialogs = program.Report().OtherWindows();
                return !dialogs.empty();
            },
            10s))
        return false;
    return ClickAt(dialogs.front().rect.topLeft() + QPoint(6, 6)) && PressKey(QStringLiteral("Return"))
           && program.WaitConnected(timeout);
}

/// The server restarted under the connected program, with the module's program on
/// it, as a desktop restarts its sound server: the program says in a message box
/// that the MIDI system went away. The module's program is then started again on
/// the new server (started by start) and Configure Device and OK connect to it.
/// Empty when all of that happened; otherwise what did not.
template <class Server>
std::string RestartServerAndReconnect(Server& server, ProgramUnderTest& program, SimulatedModule& module,
                                      const std::function<bool(QString*)>& start)
{
    using namespace std::chrono_literals;
    const QString told = QStringLiteral("The MIDI system (the JACK server) went away");
    QString error;
    if (!server.restart(60s, &error))
        return "the server did not start again: " + error.toStdString();
    int messages = 0;
    if (!MessagesCome(program, messages, 1, 60s) || !program.Log().contains(told))
        return "the program did not say that the MIDI system went away\n" + Describe(program, module);
    // The old module's program ran on the server that went away.
    module.Stop();
    if (!start(&error))
        return "the module's program did not start again: " + error.toStdString();
    const std::size_t from = module.Transcript().size();
    if (!ReconnectWithConfigureDevice(program, 180s))
        return "Configure Device and OK did not connect again\n" + Describe(program, module);
    if (!IdentityRequestSince(module, from))
        return "the module was not asked who it is";
    return {};
}
