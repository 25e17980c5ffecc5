#include "sim/JackServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>
#include <QThread>

#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>

namespace sim {

namespace {

void Silent(const char*) {}

// Whether a JACK client can connect now. libjack reports every refused attempt on
// stderr; while the server is starting those are expected, so they are kept quiet.
bool TakesClients()
{
    jack_set_error_function(&Silent);
    jack_set_info_function(&Silent);
    jack_status_t status;
    jack_client_t* client = jack_client_open("tabrine-jack-probe", JackNoStartServer, &status);
    jack_set_error_function(nullptr);
    jack_set_info_function(nullptr);
    if (!client)
        return false;
    jack_client_close(client);
    return true;
}

} // namespace

JackServer::~JackServer() { stop(); }

bool JackServer::start(std::chrono::milliseconds timeout, QString* error, int periodFrames)
{
    stop();
    const QString jackd = QStandardPaths::findExecutable(QStringLiteral("jackd"));
    if (jackd.isEmpty()) {
        if (error)
            *error = QStringLiteral("jackd not found");
        return false;
    }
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
    hadPreviousServer_ = qEnvironmentVariableIsSet("JACK_DEFAULT_SERVER");
    previousServer_ = qgetenv("JACK_DEFAULT_SERVER");
    qputenv("JACK_DEFAULT_SERVER", name_.toLocal8Bit());
    // A server of this name that has only just ended (killed with a test program
    // that crashed, say) can still be registered for a moment, and the new jackd
    // then exits at once: start it again for a while.
    const QDeadlineTimer deadline(timeout);
    const QDeadlineTimer retries(std::min(timeout, std::chrono::milliseconds(15000)));
    for (;;) {
        QString why;
        if (launch(jackd, deadline, periodFrames, &why))
            return true;
        const bool endedAtOnce = process_ && process_->state() == QProcess::NotRunning;
        if (!endedAtOnce || retries.hasExpired() || deadline.remainingTime() < 500) {
            if (error)
                *error = why;
            stop();
            return false;
        }
        QThread::msleep(200);
    }
}

bool JackServer::launch(const QString& jackd, const QDeadlineTimer& deadline, int periodFrames, QString* error)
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
    process_->start(jackd, {QStringLiteral("--no-realtime"), QStringLiteral("--sync"), QStringLiteral("-t"),
                            QStringLiteral("10000"), QStringLiteral("-d"), QStringLiteral("dummy"), QStringLiteral("-r"),
                            QStringLiteral("48000"), QStringLiteral("-p"), QString::number(periodFrames)});
    if (!process_->waitForStarted(int(std::max<qint64>(deadline.remainingTime(), 1000)))) {
        *error = QStringLiteral("jackd did not start: %1").arg(process_->errorString());
        return false;
    }
    // Readiness is a condition of the server, not a time: ask until it answers.
    while (!TakesClients()) {
        if (process_->state() != QProcess::Running || deadline.hasExpired()) {
            *error = QStringLiteral("jackd not ready: %1").arg(output());
            return false;
        }
        // Also notices a server that ended at once (no event loop runs here
        // to tell the process object).
        process_->waitForFinished(20);
    }
    return true;
}

void JackServer::stop()
{
    if (process_) {
        if (process_->state() != QProcess::NotRunning) {
            ::kill(pid_t(process_->processId()), SIGCONT);
            process_->terminate();
            if (!process_->waitForFinished(5000)) {
                process_->kill();
                process_->waitForFinished(5000);
            }
        }
        output();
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
    while (running() && !TakesClients()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return running();
}

bool JackServer::running() const { return process_ && process_->state() == QProcess::Running; }

bool JackServer::signal(int sig)
{
    if (!running())
        return false;
    return ::kill(pid_t(process_->processId()), sig) == 0;
}

QString JackServer::output()
{
    if (process_)
        output_ += QString::fromLocal8Bit(process_->readAll());
    return output_;
}

QString JackServer::state()
{
    if (running())
        return QStringLiteral("running");
    if (!process_)
        return QStringLiteral("not started");
    const QString end = process_->exitStatus() == QProcess::CrashExit
        ? QStringLiteral("ended by a signal")
        : QStringLiteral("ended with exit code %1").arg(process_->exitCode());
    return QStringLiteral("%1; it printed:\n%2").arg(end, output());
}

} // namespace sim
