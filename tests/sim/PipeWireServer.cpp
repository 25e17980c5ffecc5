/*
 * Runs a private pipewire daemon for tests in a temporary runtime folder and points this process's
 * environment at it. start checks the tools, writes the configuration, saves and rewrites three
 * environment variables and builds the daemon's own environment. It then calls launch, which
 * starts the daemon and polls it with pw-cli until it answers. restart reuses the folder and the
 * rewritten environment; stop ends the daemon, puts the saved variables back and deletes the
 * folder, in that order.
 */
#include "sim/PipeWireServer.h"

#include "sim/JackServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <dlfcn.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>

namespace sim {

namespace {

// These are the variables start saves before changing them and restoreEnvironment puts back.
constexpr const char* kEnvironment[] = {"PIPEWIRE_RUNTIME_DIR", "PIPEWIRE_REMOTE", "LD_LIBRARY_PATH"};

} // namespace

PipeWireServer::~PipeWireServer() { stop(); }

QString PipeWireServer::JackLibraryFolder()
{
    // Where pw-jack points LD_LIBRARY_PATH (/usr/${LIB}/pipewire-0.3/jack).
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu/pipewire-0.3/jack", "/usr/lib/aarch64-linux-gnu/pipewire-0.3/jack",
                               "/usr/lib64/pipewire-0.3/jack", "/usr/lib/pipewire-0.3/jack"}) {
        // The folders are tried in the order listed and the first holding libjack.so.0 wins; if
        // none has it the result is empty, which Missing reports.
        const QString path = QString::fromLatin1(folder);
        if (QFile::exists(path + QStringLiteral("/libjack.so.0")))
            return path;
    }
    return {};
}

bool PipeWireServer::ProcessUsesPipeWireJack()
{
    Dl_info info{};
    // dladdr names the shared object jack_client_open was resolved from; the libjack counts as
    // PipeWire's only when that file's path contains "pipewire".
    return ::dladdr(reinterpret_cast<void*>(&jack_client_open), &info) != 0 && info.dli_fname
           && QString::fromLocal8Bit(info.dli_fname).contains(QStringLiteral("pipewire"));
}

QString PipeWireServer::Missing()
{
    QStringList missing;
    for (const QString& tool : {QStringLiteral("pipewire"), QStringLiteral("pw-cli")})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            missing << tool;
    if (JackLibraryFolder().isEmpty())
        missing << QStringLiteral("PipeWire's JACK library (pipewire-jack)");
    return missing.isEmpty() ? QString()
                             : missing.join(QStringLiteral(", ")) + QStringLiteral(" (scripts/deps.sh installs them)");
}

bool PipeWireServer::start(std::chrono::milliseconds timeout, QString* error, int quantumFrames)
{
    // Stopping first lets start be called again: an earlier daemon, folder and saved variables are
    // given up, so saved_ never holds two records of one variable.
    stop();
    output_.clear();
    // Every failure goes through stop, so variables changed so far are put back and the temporary
    // folder is removed.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        stop();
        return false;
    };
    if (const QString missing = Missing(); !missing.isEmpty())
        return fail(QStringLiteral("missing: ") + missing);
    folder_ = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("tabrine-pipewire-XXXXXX")));
    if (!folder_->isValid())
        return fail(QStringLiteral("no runtime folder: ") + folder_->errorString());
    QFile source(QStringLiteral(":/sim/pipewire.conf"));
    QFile config(folder_->filePath(QStringLiteral("pipewire.conf")));
    // The resource's @QUANTUM@ placeholder becomes the frame count, 256 by default; the file is
    // flushed and closed before the daemon reads it.
    if (!source.open(QIODevice::ReadOnly) || !config.open(QIODevice::WriteOnly)
        || config.write(source.readAll().replace("@QUANTUM@", QByteArray::number(quantumFrames))) < 0
        || !config.flush())
        return fail(QStringLiteral("cannot write %1").arg(config.fileName()));
    config.close();

    // This process's environment points at the server from here on; the daemon
    // gets the same runtime folder.
    for (const char* name : kEnvironment)
        saved_.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    qputenv("PIPEWIRE_RUNTIME_DIR", folder_->path().toLocal8Bit());
    qunsetenv("PIPEWIRE_REMOTE");
    const QByteArray libraries = qgetenv("LD_LIBRARY_PATH");
    // PipeWire's JACK folder goes first so its libjack is found before any other, e.g. an earlier
    // "/opt/lib" becomes "<jack folder>:/opt/lib".
    qputenv("LD_LIBRARY_PATH", JackLibraryFolder().toLocal8Bit() + (libraries.isEmpty() ? "" : ":" + libraries));

    // This is taken after the variables above were set, so the daemon inherits
    // PIPEWIRE_RUNTIME_DIR, while LD_LIBRARY_PATH is set back below.
    daemonEnvironment_ = QProcessEnvironment::systemEnvironment();
    daemonEnvironment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder_->path());
    daemonEnvironment_.remove(QStringLiteral("PIPEWIRE_CONFIG_DIR"));
    // The daemon itself runs on the libraries it had.
    if (libraries.isEmpty())
        daemonEnvironment_.remove(QStringLiteral("LD_LIBRARY_PATH"));
    else
        daemonEnvironment_.insert(QStringLiteral("LD_LIBRARY_PATH"), QString::fromLocal8Bit(libraries));
    QString why;
    if (!launch(timeout, &why))
        return fail(why);
    return true;
}

bool PipeWireServer::launch(std::chrono::milliseconds timeout, QString* error)
{
    process_ = std::make_unique<QProcess>();
    process_->setProcessEnvironment(daemonEnvironment_);
    process_->setProcessChannelMode(QProcess::MergedChannels);
    // The server dies with this process, even when that is killed.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process_->start(QStandardPaths::findExecutable(QStringLiteral("pipewire")),
                    {QStringLiteral("-c"), folder_->filePath(QStringLiteral("pipewire.conf"))});
    const QDeadlineTimer deadline(timeout);
    // Starting gets at least one second even when the timeout is shorter, and that time counts
    // against the same deadline.
    if (!process_->waitForStarted(int(std::max<qint64>(deadline.remainingTime(), 1000)))) {
        *error = QStringLiteral("pipewire did not start: ") + process_->errorString();
        return false;
    }
    // Ready when a client is answered; asked from a child process.
    while (!answers()) {
        // waitForFinished below returns early when the daemon exits, so an exit is noticed here
        // without waiting out the deadline; otherwise polls are up to 50 ms apart.
        if (process_->state() != QProcess::Running || deadline.hasExpired()) {
            *error = QStringLiteral("pipewire not ready: ") + state();
            return false;
        }
        process_->waitForFinished(50);
    }
    return true;
}

bool PipeWireServer::restart(std::chrono::milliseconds timeout, QString* error)
{
    // The new daemon reuses the folder and daemonEnvironment_ from start, so both must still
    // exist.
    if (!process_ || !folder_) {
        *error = QStringLiteral("pipewire was not started");
        return false;
    }
    endDaemon();
    return launch(timeout, error);
}

bool PipeWireServer::answers() const
{
    QString out;
    // Asks for object 0 in clientEnvironment; ready means pw-cli succeeded and printed the core
    // interface.
    return runTool(QStringLiteral("pw-cli"), {QStringLiteral("info"), QStringLiteral("0")}, &out)
           && out.contains(QStringLiteral("PipeWire:Interface:Core"));
}

bool PipeWireServer::runTool(const QString& program, const QStringList& args, QString* output,
                             std::chrono::milliseconds timeout) const
{
    QProcess tool;
    tool.setProcessEnvironment(clientEnvironment());
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    tool.start(program, args);
    // On timeout the tool is killed and reaped; what it printed is still returned, but the result
    // is false.
    const bool ended = tool.waitForFinished(int(timeout.count()));
    if (!ended) {
        tool.kill();
        tool.waitForFinished(5000);
    }
    if (output)
        *output = QString::fromLocal8Bit(tool.readAll());
    return ended && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

void PipeWireServer::endDaemon()
{
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    // Read while the QProcess still exists, before reset destroys it.
    output();
    process_.reset();
}

void PipeWireServer::stop()
{
    // The daemon ends before its runtime folder is deleted.
    endDaemon();
    restoreEnvironment();
    folder_.reset();
}

void PipeWireServer::restoreEnvironment()
{
    // had separates an unset variable from an empty one, so an unset one is removed rather than
    // left empty.
    for (const Saved& s : saved_) {
        if (s.had)
            qputenv(s.name, s.value);
        else
            qunsetenv(s.name);
    }
    saved_.clear();
}

bool PipeWireServer::running() const { return process_ && process_->state() == QProcess::Running; }

bool PipeWireServer::signal(int sig)
{
    return SignalServer(process_.get(), sig);
}

QString PipeWireServer::runtimeFolder() const { return folder_ ? folder_->path() : QString(); }

QProcessEnvironment PipeWireServer::clientEnvironment() const { return QProcessEnvironment::systemEnvironment(); }

QString PipeWireServer::output() { return ServerOutput(process_.get(), output_); }

QString PipeWireServer::state() { return ServerState(process_.get(), output_); }

} // namespace sim
