#pragma once
// SilenceWatch: tells a module that has gone away from one that lets a request
// pass. A module may leave a request it has no use for unanswered; a run of
// kUnansweredInARow requests in a row left so makes the connection ask the
// module who it is, once; only when that goes unanswered too is the module
// gone. Requests whose silence is expected (the capability probe on older
// modules, the name load, which keeps its own count, a device scan) are
// watched from inside a Quiet scope and do not count. A batch that stops at
// its first unanswered request (a backup or restore pass) never makes a run:
// inside a Strict scope that one request is the run.
//
//     if (result.Answered()) watch.Answered();
//     else if (result.outcome == ExchangeOutcome::TimedOut && watch.Unanswered())
//         ... ask for the identity inside a Checking scope; no answer: watch.MarkLost()

class SilenceWatch {
    // The unanswered requests in a row, and how many of each scope live.
    int m_run = 0;
    int m_quiet = 0;
    int m_strict = 0;
    int m_checking = 0;
    bool m_lost = false;

    // A scope that counts itself in one of the counts above while it lives.
    template <int SilenceWatch::*Count>
    class Scope {
    public:
        explicit Scope(SilenceWatch& watch) : m_watch(watch) { ++(m_watch.*Count); }
        ~Scope() { --(m_watch.*Count); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        SilenceWatch& m_watch;
    };

public:
    /// Requests in a row left unanswered before the module is asked who it is.
    static constexpr int kUnansweredInARow = 3;

    /// The ports were opened again: nothing counted, nothing lost.
    void Start()
    {
        m_run = 0;
        m_lost = false;
    }
    /// The module answered (a reply, a module error or broken input).
    void Answered() { m_run = 0; }
    /// A request went unanswered; true when the run is complete and the
    /// module is to be asked who it is (the run starts again).
    bool Unanswered()
    {
        if (m_quiet > 0 || m_checking > 0 || m_lost)
            return false;
        if (++m_run < (m_strict > 0 ? 1 : kUnansweredInARow))
            return false;
        m_run = 0;
        return true;
    }
    /// The unanswered requests in a row so far.
    int Run() const { return m_run; }

    /// The module is gone (until the ports are opened again).
    void MarkLost() { m_lost = true; }
    bool Lost() const { return m_lost; }

    /// Requests whose silence is expected: not counted while one lives.
    using Quiet = Scope<&SilenceWatch::m_quiet>;
    /// A batch that stops at its first unanswered request (a backup or restore
    /// pass) makes no run: while one lives, that request is the run.
    using Strict = Scope<&SilenceWatch::m_strict>;
    /// The identity request that asks whether the module is still there.
    using Checking = Scope<&SilenceWatch::m_checking>;
};
