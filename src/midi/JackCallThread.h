#pragma once
// Inside the JACK backend (src/midi/Jack*.cpp only, and its tests): the call
// thread of a JACK client (JackCallThread.cpp). Every libjack call of a
// client runs on it, in the order asked (see JackMidi.h).
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace jackmidi {

/// One thread that makes calls one after the other, in the order they were
/// posted. Any thread may post.
class CallThread {
public:
    CallThread();
    /// Finishes (with nothing more to run) when Finish was not called.
    ~CallThread();
    CallThread(const CallThread&) = delete;
    CallThread& operator=(const CallThread&) = delete;

    /// Posts call (what: for the log) and waits up to limit for it to end.
    /// True when it ended in time. Otherwise it stays queued or running and
    /// ends when it can: it must own (by value or shared pointer) everything
    /// it touches. False at once after Finish.
    bool RunWithin(std::chrono::milliseconds limit, const char* what, std::function<void()> call);
    /// Posts call without waiting; false after Finish.
    bool Post(const char* what, std::function<void()> call);
    /// Whether calls are taken (Finish has not been called).
    bool Accepting() const;

    /// Drops the calls not yet started, runs last after the call in progress
    /// and ends the thread, waiting for each call up to limit. True when the
    /// thread ended and was joined; false when a call was still running after
    /// its limit: the thread is then left to finish on its own, and *stuck
    /// names that call. Posts are refused from now on.
    bool Finish(const char* what, std::function<void()> last, std::chrono::milliseconds limit, QString* stuck);

private:
    struct State;
    struct Call;
    std::shared_ptr<Call> Enqueue(const char* what, std::function<void()> call);
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace jackmidi
