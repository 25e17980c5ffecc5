#include "sim/JackServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>

#include <cstdio>

namespace sim {

namespace {

// A probe still inside libjack when its time is up gets this much longer to end
// by itself before it is killed: a process killed inside libjack can leave the
// server, or the JACK metadata shared by the user's clients, stalled.
constexpr int kProbeGraceMs = 3000;

bool PrivateShm() { return qEnvironmentVariableIsSet("TABRINE_PRIVATE_SHM"); }

} // namespace

JackServer::~JackServer() { stop(); }

bool JackServer::start(std::chrono::milliseconds timeout, QString* error, int periodFrames, bool sync)
{
    stop();
    const QString jackd = QStandardPaths::findExecutable(QStringLiteral("jackd"));
    probe_ = QStandardPaths::findExecutable(QStringLiteral("jack_wait"));
    if (jackd.isEmpty() || probe_.isEmpty()) {
        if (error)
            *error = jackd.isEmpty() ? QStringLiteral("jackd not found")
                                     : QStringLiteral("jack_wait not found (it comes with jackd)");
        return false;
    }
    if (PrivateShm()) {
        // JACK's sockets, its registry of servers and its metadata live in this
        // program's own /dev/shm: nothing else on the machine meets this server.
        name_ = QStringLiteral("tabrine-test-%1").arg(QCoreApplication::applicationPid());
    } else {
        lock_ = std::make_unique<QLockFile>(QDir::temp().filePath(QStringLiteral("tabrine-test-jackd.lock")));
        lock_->setStaleLockTime(0); // held as long as a test needs; only a dead holder's lock is stale
        if (!lock_->tryLock(int(timeout.count()))) {
            if (error)
                *error = QStringLiteral("another test's JACK server is still running");
            lock_.reset();
            return false;
        }
        // One name for every private server: JACK keeps a machine-wide table of
        // servers by name, and a server that was killed (by a test, or with its
        // test program) leaves its entry behind until a server of the same name
        // starts. The lock above keeps two of them from running at once.
        name_ = QStringLiteral("tabrine-test-private");
    }
    hadPreviousServer_ = qEnvironmentVariableIsSet("JACK_DEFAULT_SERVER");
    previousServer_ = qgetenv("JACK_DEFAULT_SERVER");
    qputenv("JACK_DEFAULT_SERVER", name_.toLocal8Bit());
    periodFrames_ = periodFrames;
    sync_ = sync;
    if (launchAgain(jackd, timeout, error))
        return true;
    stop();
    return false;
}

bool JackServer::restart(std::chrono::milliseconds timeout, QString* error)
{
    if (!process_) {
        if (error)
            *error = QStringLiteral("jackd was not started");
        return false;
    }
    endProcess();
    return launchAgain(QStandardPaths::findExecutable(QStringLiteral("jackd")), timeout, error);
}

bool JackServer::launchAgain(const QString& jackd, std::chrono::milliseconds timeout, QString* error)
{
    const int periodFrames = periodFrames_;
    const bool sync = sync_;
    // A server of this name that has only just ended (killed with a test program
    // that crashed, say) can still be registered for a moment, and the new jackd
    // then exits at once: start it again for a while.
    const QDeadlineTimer deadline(timeout);
    const QDeadlineTimer retries(std::min(timeout, std::chrono::milliseconds(15000)));
    for (;;) {
        QString why;
        if (launch(jackd, deadline, periodFrames, sync, &why))
            return true;
        const bool endedAtOnce = process_ && process_->state() == QProcess::NotRunning;
        if (!endedAtOnce || retries.hasExpired() || deadline.remainingTime() < 500) {
            if (error)
                *error = why;
            return false;
        }
        QThread::msleep(200);
    }
}

bool JackServer::launch(const QString& jackd, const QDeadlineTimer& deadline, int periodFrames, bool sync,
                        QString* error)
{
    output_.clear();
    process_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("JACK_DEFAULT_SERVER"), name_);
    env.insert(QStringLiteral("JACK_NO_AUDIO_RESERVATION"), QStringLiteral("1"));
    process_->setProcessEnvironment(env);
    process_->setProcessChannelMode(QProcess::MergedChannels);
    // No real-time scheduling and the dummy driver: needs neither privileges nor a sound
    // card, and no device reservation over D-Bus.
    // Synchronous mode, a long client time-out and a long period: on a loaded machine
    // (parallel tests, sanitizers) a late client holds the cycle up instead of being
    // thrown out or having its last buffer read again (which repeats messages).
    // The server dies with the test program, even when that is killed.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    QStringList arguments{QStringLiteral("--no-realtime")};
    if (sync)
        arguments << QStringLiteral("--sync");
    arguments << QStringLiteral("-t") << QStringLiteral("10000") << QStringLiteral("-d") << QStringLiteral("dummy")
              << QStringLiteral("-r") << QStringLiteral("48000") << QStringLiteral("-p") << QString::number(periodFrames);
    process_->start(jackd, arguments);
    if (!process_->waitForStarted(int(std::max<qint64>(deadline.remainingTime(), 1000)))) {
        *error = QStringLiteral("jackd did not start: %1").arg(process_->errorString());
        return false;
    }
    // Readiness is a condition of the server, not a time: ask until it answers.
    // Refusals are expected while it starts, so only the last one is shown.
    QString refusal;
    while (!takesClients(deadline, &refusal)) {
        if (process_->state() != QProcess::Running || deadline.hasExpired()) {
            *error = QStringLiteral("jackd not ready: %1\nthe last client that tried to open printed:\n%2")
                         .arg(output(), refusal);
            return false;
        }
        // Also notices a server that ended at once (no event loop runs here
        // to tell the process object).
        process_->waitForFinished(20);
    }
    return true;
}

bool JackServer::takesClients(const QDeadlineTimer& deadline, QString* refusal)
{
    // A client of a process of its own: libjack in this process is not touched, so
    // neither its messages nor its state (clients it frees when a server goes away)
    // are changed by the probe.
    QProcess probe;
    probe.setProcessChannelMode(QProcess::SeparateChannels);
    probe.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    probe.start(probe_, {QStringLiteral("--check"), QStringLiteral("--server"), name_, QStringLiteral("--name"),
                         QStringLiteral("tabrine-test-probe")});
    if (!probe.waitForStarted(5000)) {
        *refusal = QStringLiteral("%1 did not start: %2").arg(probe_, probe.errorString());
        return false;
    }
    if (!probe.waitForFinished(int(std::max<qint64>(deadline.remainingTime(), 0)) + kProbeGraceMs)) {
        probe.kill();
        probe.waitForFinished(5000);
        *refusal = QStringLiteral("(no answer: the client's open was still waiting for the server)\n") +
                   QString::fromLocal8Bit(probe.readAllStandardError());
        return false;
    }
    const QString said = QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed();
    const QString printed = QString::fromLocal8Bit(probe.readAllStandardError());
    // "running", or "not running" with libjack's reasons on stderr.
    if (probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0 && said == QStringLiteral("running")) {
        // A client that opened but had something to say: unexpected, so shown.
        if (!printed.trimmed().isEmpty())
            std::fprintf(stderr, "JACK client of %s printed:\n%s", qPrintable(name_), qPrintable(printed));
        return true;
    }
    *refusal = printed + said;
    if (probe.exitStatus() != QProcess::NormalExit)
        *refusal += QStringLiteral("\n(the probe ended by a signal)");
    return false;
}

void JackServer::endProcess()
{
    if (process_ && process_->state() != QProcess::NotRunning) {
        ::kill(pid_t(process_->processId()), SIGCONT);
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    if (process_)
        output();
}

void JackServer::stop()
{
    if (process_) {
        endProcess();
        process_.reset();
        if (hadPreviousServer_)
            qputenv("JACK_DEFAULT_SERVER", previousServer_);
        else
            qunsetenv("JACK_DEFAULT_SERVER");
    }
    lock_.reset(); // unlocks
}

bool JackServer::waitUntilAnswering(std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    QString refusal;
    while (running() && !takesClients(deadline, &refusal)) {
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "JACK server %s does not take clients; the last client that tried printed:\n%s\n",
                         qPrintable(name_), qPrintable(refusal));
            return false;
        }
        QThread::msleep(50);
    }
    return running();
}

bool JackServer::running() const { return process_ && process_->state() == QProcess::Running; }

namespace {

// Whether every thread of the process is stopped (state T in its stat line).
// A stop signal takes effect in each thread only when that thread runs next:
// on a loaded machine the server's other threads can go on serving clients
// for a while after kill() returned.
bool AllThreadsStopped(pid_t pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (threads.isEmpty())
        return false;
    for (const QString& thread : threads) {
        QFile stat(tasks.filePath(thread + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        // "pid (comm) S ...": the state follows the last ')'.
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0 || close + 2 >= line.size() || line[close + 2] != 'T')
            return false;
    }
    return true;
}

} // namespace

bool SignalServer(QProcess* process, int sig)
{
    auto running = [process] { return process && process->state() == QProcess::Running; };
    if (!running())
        return false;
    const pid_t pid = pid_t(process->processId());
    if (::kill(pid, sig) != 0)
        return false;
    if (sig == SIGSTOP) {
        // Returns once the server is stopped in every thread; it can answer
        // nobody from then on. The deadline only guards against a thread that
        // never stops (one stuck in the kernel).
        const QDeadlineTimer guard(std::chrono::seconds(60));
        while (running() && !AllThreadsStopped(pid)) {
            if (guard.hasExpired())
                return false;
            QThread::msleep(5);
        }
    }
    return running();
}

bool JackServer::signal(int sig)
{
    return SignalServer(process_.get(), sig);
}

QString ServerOutput(QProcess* process, QString& kept)
{
    if (process)
        kept += QString::fromLocal8Bit(process->readAll());
    return kept;
}

QString ServerState(QProcess* process, QString& kept)
{
    if (process && process->state() == QProcess::Running)
        return QStringLiteral("running");
    if (!process)
        return QStringLiteral("not started");
    const QString end = process->exitStatus() == QProcess::CrashExit
        ? QStringLiteral("ended by a signal")
        : QStringLiteral("ended with exit code %1").arg(process->exitCode());
    return QStringLiteral("%1; it printed:\n%2").arg(end, ServerOutput(process, kept));
}

QString JackServer::output() { return ServerOutput(process_.get(), output_); }

QString JackServer::state() { return ServerState(process_.get(), output_); }

} // namespace sim
