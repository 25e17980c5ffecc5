#pragma once
// HeldCalls: calls that must not run inside a wait for the module or while a
// modal dialog is open (what an answer of the MIDI system leads to). Each
// runs at once when nothing holds it, else once what holds it ends, in the
// order they came; what they hold back in turn runs after them. UI thread.

#include <deque>
#include <functional>
#include <memory>

class ModalEndWatch;
class QObject;

class HeldCalls {
public:
    HeldCalls();
    ~HeldCalls();
    HeldCalls(const HeldCalls&) = delete;
    HeldCalls& operator=(const HeldCalls&) = delete;

    /// Runs call now, or once no wait for the module and no modal dialog is
    /// open (after what is held back already).
    void Run(std::function<void()> call);
    /// A dialog of the caller's own begins: the calls wait until it ends (and
    /// until what its caller does then, from the event loop), also while it
    /// is not yet shown. Dialogs may nest.
    void BeginDialog();
    void EndDialog();
    /// Nothing held runs from now on.
    void Clear();

private:
    bool Holds() const;
    void RunHeld();

    std::unique_ptr<QObject> m_home;
    std::deque<std::function<void()>> m_held;
    int m_dialogs = 0;
    bool m_releaseAfterWait = false;
    bool m_running = false;
    std::unique_ptr<ModalEndWatch> m_modalEnd;
};
