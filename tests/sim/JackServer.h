#pragma once
// A private JACK server for integration tests: jackd with the dummy driver (no sound
// card), under a server name of its own so that it never meets a developer's JACK.
// Every JACK client of this process then talks to it (JACK_DEFAULT_SERVER is set).
//
// JACK keeps its sockets, its registry of servers and its metadata under /dev/shm.
// A test run through tests/support/private-shm.sh (as root) has a /dev/shm of its
// own (TABRINE_PRIVATE_SHM is set): its server shares nothing with the rest of the
// machine. Elsewhere the servers of one machine share that registry, and servers
// that start and stop at the same moment can leave a client unable to attach; so
// there one private server runs at a time on the machine: start() waits for a lock
// file in the temp directory that the server holds until stop().
//
// Whether the server takes clients is asked by a JACK client in a child process
// (jack_wait), never by one in this process.
#include <QDeadlineTimer>
#include <QLockFile>
#include <QProcess>
#include <QString>

#include <chrono>
#include <memory>

namespace sim {

/// What a server's process has printed so far, kept in kept (which outlives
/// the process).
QString ServerOutput(QProcess* process, QString& kept);
/// "running", "not started", or how the server's process ended and what it
/// printed: for the message of a test whose server went away under it.
QString ServerState(QProcess* process, QString& kept);
/// Sends a signal to a server's process (SIGSTOP stalls it, SIGCONT lets it
/// go on, SIGKILL ends it); false when it does not run. After SIGSTOP it
/// returns once every thread of the server has stopped.
bool SignalServer(QProcess* process, int sig);

class JackServer {
public:
    JackServer() = default;
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    /// Waits for the machine-wide lock (not with a /dev/shm of its own), starts jackd
    /// and waits until it takes clients. False, with *error, when the lock or a ready
    /// server does not come within `timeout` each, or jackd or jack_wait is missing
    /// or jackd exits; nothing is left running then.
    /// periodFrames: frames per process cycle (64 .. 1024; 1024 is the calmest).
    /// sync: jackd's synchronous mode (the cycle waits for every client);
    /// without it a late client misses the cycle.
    bool start(std::chrono::milliseconds timeout, QString* error, int periodFrames = 1024, bool sync = true);
    /// Stops jackd (SIGTERM, then kill) and waits for it; a stopped server is
    /// let go on first.
    void stop();
    /// Ends jackd and starts it again under the same name (keeping the lock),
    /// as a desktop restarts its sound server: the programs started on the old
    /// one find the new one. False, with *error, when it takes no clients
    /// within timeout.
    bool restart(std::chrono::milliseconds timeout, QString* error);
    bool running() const;
    /// Waits until the server takes a new client again (after a client died with its
    /// ports open, a synchronous server waits out its client time-out first); false
    /// when it does not within timeout (libjack's refusal is printed then).
    bool waitUntilAnswering(std::chrono::milliseconds timeout);
    /// Sends a signal to jackd (SIGSTOP stalls it, SIGCONT lets it go on,
    /// SIGKILL ends it); false when it does not run. After SIGSTOP it returns
    /// once every thread of jackd has stopped.
    bool signal(int sig);
    QString serverName() const { return name_; }
    /// What jackd has printed so far (kept after it ended).
    QString output();
    /// "running", or how the server ended and what it printed: for the message
    /// of a test whose server went away under it.
    QString state();

private:
    bool launch(const QString& jackd, const QDeadlineTimer& deadline, int periodFrames, bool sync, QString* error);
    bool launchAgain(const QString& jackd, std::chrono::milliseconds timeout, QString* error);
    void endProcess();
    /// Whether a client of a child process opens on the server now; *refusal: what
    /// it printed when not.
    bool takesClients(const QDeadlineTimer& deadline, QString* refusal);

    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QProcess> process_;
    QString name_;
    QString probe_;
    int periodFrames_ = 1024;
    bool sync_ = true;
    QString output_;
    QByteArray previousServer_;
    bool hadPreviousServer_ = false;
};

} // namespace sim
