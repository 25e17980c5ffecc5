#pragma once
// A private PipeWire for integration tests and benchmarks: the pipewire daemon with
// the configuration of data/pipewire.conf (a dummy driver, no sound card, no
// session manager, the quantum fixed), in a runtime folder of its own, so that it
// never meets the PipeWire of the desktop the tests run on.
//
// JACK programs reach it through PipeWire's JACK library, which takes the place of
// jackd's libjack (what pw-jack does with LD_LIBRARY_PATH). That library ignores
// JACK_DEFAULT_SERVER: it finds its server by PIPEWIRE_RUNTIME_DIR and
// PIPEWIRE_REMOTE. While the server runs, this process's environment says so, and
// every program it starts uses PipeWire's JACK library and this server.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <vector>

namespace sim {

class PipeWireServer {
public:
    PipeWireServer() = default;
    ~PipeWireServer();
    PipeWireServer(const PipeWireServer&) = delete;
    PipeWireServer& operator=(const PipeWireServer&) = delete;

    /// The folder of PipeWire's JACK library (libjack.so.0), empty when it is not
    /// installed (Debian: pipewire-jack).
    static QString JackLibraryFolder();
    /// Whether the libjack this process runs on is PipeWire's.
    static bool ProcessUsesPipeWireJack();
    /// What is missing to start one (pipewire, pw-cli, PipeWire's JACK library);
    /// empty when nothing is.
    static QString Missing();

    /// Starts pipewire with a quantum of quantumFrames (at 48000 Hz) in a fresh
    /// runtime folder and waits until it answers a client (pw-cli, in a child
    /// process). Then points this process's environment at it: PIPEWIRE_RUNTIME_DIR
    /// is its folder, PIPEWIRE_REMOTE is unset, and LD_LIBRARY_PATH starts with
    /// PipeWire's JACK library folder, so programs started from now on reach it
    /// through JACK. (The libjack already loaded in this process stays what it
    /// is; its clients reach this server when it is PipeWire's.) False, with
    /// *error, when it is missing, exits or does not answer within timeout;
    /// nothing is left running then.
    bool start(std::chrono::milliseconds timeout, QString* error, int quantumFrames = 256);
    /// Stops pipewire (SIGTERM, then kill), waits for it and gives the
    /// environment back as it was.
    void stop();
    /// Ends pipewire and starts it again in the same runtime folder, as a
    /// desktop restarts its sound server: the programs started on the old one
    /// find the new one. False, with *error, when it does not answer within
    /// timeout.
    bool restart(std::chrono::milliseconds timeout, QString* error);
    bool running() const;
    /// Sends a signal to pipewire, as JackServer::signal does to jackd.
    bool signal(int sig);
    /// The runtime folder its socket is in.
    QString runtimeFolder() const;
    /// The environment of a program run on this server through PipeWire's JACK
    /// library: this process's environment, while the server runs.
    QProcessEnvironment clientEnvironment() const;
    /// Runs a PipeWire or JACK tool on this server and returns what it printed;
    /// false when it did not end with exit code 0 within timeout.
    bool runTool(const QString& program, const QStringList& args, QString* output,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    /// What pipewire has printed so far (kept after it ended).
    QString output();
    /// "running", or how the server ended and what it printed.
    QString state();

private:
    struct Saved {
        const char* name;
        bool had;
        QByteArray value;
    };
    bool answers() const;
    bool launch(std::chrono::milliseconds timeout, QString* error);
    void endDaemon();
    void restoreEnvironment();

    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<QProcess> process_;
    QProcessEnvironment daemonEnvironment_;
    QString output_;
    std::vector<Saved> saved_;
};

} // namespace sim
