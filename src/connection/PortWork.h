#pragma once
// PortWork: what the MIDI system is asked in the background for the module's
// port pair and the alternate pair (the controller keyboard's input and the
// module's B output): the listing of its ports and the opens.
//
// Each piece of work is numbered: an answer to work given up or replaced is
// not used. The work waits for its answers for the backend's AnswerLimit;
// when one does not come, the opens still waiting are given up (their ports
// close) and the owner is told. It shows nothing: the owner is told through
// the callbacks, and decides what the user sees. All on the owner's thread.

#include "midi/PortSelection.h"

#include <functional>
#include <memory>

class MidiPort;
class Proteus;
class QObject;
class QTimer;
class ThreadMailbox;

class PortWork {
public:
    struct Events {
        /// Runs what an answer leads to (at once when not set): the owner may
        /// hold it back. The answer counts from when it came.
        std::function<void(std::function<void()>)> whenFree;
        /// The work begins or ends waiting for an answer.
        std::function<void(bool waiting)> waiting;
        /// The work was given up (the opens not answered closed).
        std::function<void()> givenUp;
        /// The answer limit passed; the work is given up by now. Which opens
        /// were late: the module's pair, the alternate pair.
        std::function<void(bool moduleLate, bool alternateLate)> noAnswer;
        /// An open of the work was answered (opened or failed).
        std::function<void()> opened;
    };

    PortWork(Proteus& proteus, MidiPort& alternate, Events events);
    ~PortWork();
    PortWork(const PortWork&) = delete;
    PortWork& operator=(const PortWork&) = delete;

    /// Starts a new piece of work (the one before is given up); afterNoAnswer
    /// runs once the owner was told that the MIDI system does not answer,
    /// unless new work began meanwhile. The new work's number.
    unsigned Begin(std::function<void()> afterNoAnswer = {});
    /// The number of the work now.
    unsigned Current() const { return m_work; }
    /// The work waits for the MIDI system.
    bool Waiting() const { return m_waiting > 0; }

    /// Lists the ports in the background; then runs with them (through
    /// whenFree), unless the work was given up first or the program ends.
    void AskForPorts(std::function<void(const PortListing&)> then);
    /// Opens the closed pairs that are set, in the background, with the times
    /// of the settings: the module's pair when both its ports are set, the
    /// alternate pair when either of its ports is.
    void OpenClosed(const PortNumbers& ports, int deviceId);
    /// Gives the work up: what it waits for is not used, and the opens the
    /// MIDI system has not answered are given up (their ports close).
    void GiveUp();
    /// The owner goes: nothing answered from now on runs.
    void Close();

private:
    void AwaitAnswer();
    void Answered();
    void NoAnswer();
    void RunWhenFree(std::function<void()> call);

    Proteus& m_proteus;
    MidiPort& m_alternate;
    Events m_events;
    std::unique_ptr<QObject> m_home; // the answers' way to this thread
    std::shared_ptr<ThreadMailbox> m_mailbox;
    std::unique_ptr<QTimer> m_noAnswer;
    unsigned m_work = 0;
    int m_waiting = 0; // answers the work waits for
    std::function<void()> m_afterNoAnswer;
};
