// A program that starts opening its JACK client and ends soon after: the
// child of the JACK test's end-while-opening case. Usage: jack_exit_child
// DELAY_MS. It makes the program's JACK backend, calls Prepare, waits
// DELAY_MS and returns from main. What the backend logs goes to standard
// error.
#include "core/Logger.h"
#include "midi/RtMidiBackend.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

class StderrLogger final : public Logger {
public:
    StderrLogger() : Logger(QStringLiteral("Tabrine"), kDefaultLogFlags) {}
    void Output(int, const QString& line) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(line));
        std::fflush(stderr);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int delayMs = argc > 1 ? std::atoi(argv[1]) : 0;
    auto* logger = new StderrLogger;
    logger->AddRef();
    SetLogWindow(logger);
    {
        RtMidiBackend backend(RtMidiBackend::Api::Jack, QStringLiteral("TabrineExit"));
        backend.Prepare();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
    SetLogWindow(nullptr);
    logger->Release();
    return 0;
}
