// Waiting for the module keeps the program alive but lets no user input and
// no second exchange in.
#include "MidiTestSupport.h"

#include "core/ProgramEnd.h"
#include "midi/LoopbackBackend.h"
#include "midi/WaitGuard.h"

#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace miditest;

// Records the events it gets and whether a wait was active at the time.
class Receiver final : public QObject {
public:
    struct Seen {
        QEvent::Type type;
        bool duringWait;
    };
    bool event(QEvent* e) override
    {
        seen.push_back({e->type(), WaitGuard::IsWaiting()});
        if (onEvent)
            onEvent(e);
        return true;
    }
    int Count(QEvent::Type type) const
    {
        return int(std::count_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.type == type; }));
    }
    std::vector<Seen> seen;
    std::function<void(QEvent*)> onEvent;
};

// A port of the program open on a loopback device that stands for the module.
struct ModuleOnLoopback {
    std::shared_ptr<LoopbackBackend> backend =
        std::make_shared<LoopbackBackend>(LoopbackBackend::Options{false, 1024, true});
    std::shared_ptr<LoopbackDevice> device = backend->AddDevice("Module");
    RecordingPort port{true, backend};

    /// Opens the port and waits until it is connected.
    bool Open()
    {
        return port.OpenPort(0, 0, 5000) && PumpUntil(port, [&] { return port.Count(MIDI_NOTIFY_CONNECT) == 1; });
    }
};

void PostKey(QObject* to)
{
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
}

void PostClick(QObject* to)
{
    QCoreApplication::postEvent(to, new QMouseEvent(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1),
                                                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
}

TEST(WaitGuard, OneWaitAtATimeAndNoExchangeStartsInsideIt)
{
    TestEnvironment env;
    EXPECT_TRUE(WaitGuard::MayStartExchange("Proteus::ParameterRequest"));
    {
        WaitGuard wait("Proteus::WaitForResponse");
        EXPECT_TRUE(wait);
        EXPECT_TRUE(WaitGuard::IsWaiting());
        EXPECT_EQ(WaitGuard::CurrentWait(), "Proteus::WaitForResponse");
        {
            WaitGuard nested("Proteus::GetDeviceDetails");
            EXPECT_FALSE(nested) << "a second wait inside the first does not begin";
            nested.KeepAlive(); // and does nothing
        }
        EXPECT_TRUE(WaitGuard::IsWaiting()) << "the refused guard leaves the active one alone";
        EXPECT_FALSE(WaitGuard::MayStartExchange("Proteus::ParameterRequest"));
        EXPECT_TRUE(env.logger->Contains(
            "Cannot start Proteus::ParameterRequest while Proteus::WaitForResponse waits for the module"));
    }
    EXPECT_FALSE(WaitGuard::IsWaiting());
    EXPECT_TRUE(WaitGuard::MayStartExchange("Proteus::ParameterRequest"));
}

// An end of the program that was asked for ends every wait and lets no
// exchange start; each says so once, and a new run starts afresh.
TEST(WaitGuard, AnEndOfTheProgramEndsEveryWaitAndStartsNoExchange)
{
    TestEnvironment env;
    struct ClearEnd {
        ~ClearEnd() { ClearProgramEnd(); }
    } clearEnd;
    {
        WaitGuard wait("Proteus::WaitForResponse");
        EXPECT_FALSE(wait.Ending());
        RequestProgramEnd();
        EXPECT_TRUE(wait.Ending());
        EXPECT_TRUE(wait.Ending());
        EXPECT_EQ(env.logger->Count("Proteus::WaitForResponse gives up: Tabrine is ending"), 1);
    }
    {
        WaitGuard scan("Proteus::ScanDevices");
        EXPECT_TRUE(scan.Ending());
        EXPECT_TRUE(env.logger->Contains("Proteus::ScanDevices gives up: Tabrine is ending"));
    }
    EXPECT_FALSE(WaitGuard::MayStartExchange("Proteus::ParameterRequest"));
    EXPECT_FALSE(WaitGuard::MayStartExchange("Proteus::GetObjectName"));
    EXPECT_EQ(env.logger->Count("Tabrine is ending"), 3) << "one line for all the refused exchanges";

    ClearProgramEnd();
    EXPECT_TRUE(WaitGuard::MayStartExchange("Proteus::ParameterRequest"));
    WaitGuard wait("Proteus::WaitForResponse");
    EXPECT_FALSE(wait.Ending());
}

TEST(WaitGuard, TimersRunDuringAWaitButUserInputWaitsForItsEnd)
{
    TestEnvironment env;
    ModuleOnLoopback module;
    ASSERT_TRUE(module.Open());
    RecordingPort& port = module.port;
    const std::shared_ptr<LoopbackDevice>& device = module.device;

    // The module answers a request only after user input and a timer have
    // had their chance to interfere.
    Receiver receiver;
    bool timerRan = false;
    bool timerMayStart = true;
    device->SetReceiver([&](const Bytes& request) {
        if (request.front() == 0xF0)
            device->Send(MakeSysEx(200)); // 64 ms on the wire
    });

    const Bytes request = MakeSysEx(10);
    ASSERT_TRUE(port.Send(request.data(), unsigned(request.size())));
    {
        WaitGuard wait("Proteus::WaitForResponse");
        PostKey(&receiver);
        PostClick(&receiver);
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User)); // not user input
        QTimer::singleShot(0, [&] {
            timerRan = true;
            timerMayStart = WaitGuard::MayStartExchange("Proteus::ParameterRequest");
        });
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (port.received.empty() && std::chrono::steady_clock::now() < deadline) {
            ASSERT_TRUE(port.PumpMessages());
            wait.KeepAlive();
        }
        ASSERT_EQ(port.received.size(), 1u) << "the reply comes through the pump";
        EXPECT_TRUE(timerRan) << "timers run while waiting";
        EXPECT_FALSE(timerMayStart) << "but cannot start an exchange";
        EXPECT_EQ(receiver.Count(QEvent::User), 1) << "posted work of our own runs";
        EXPECT_EQ(receiver.Count(QEvent::KeyPress), 0);
        EXPECT_EQ(receiver.Count(QEvent::MouseButtonPress), 0);
    }

    // After the wait the input arrives, in the order it was given.
    ASSERT_TRUE(ProcessUntil([&] { return receiver.seen.size() == 3; }));
    ASSERT_EQ(receiver.seen.size(), 3u);
    EXPECT_EQ(receiver.seen[1].type, QEvent::KeyPress);
    EXPECT_FALSE(receiver.seen[1].duringWait);
    EXPECT_EQ(receiver.seen[2].type, QEvent::MouseButtonPress);
    EXPECT_FALSE(receiver.seen[2].duringWait);
}

// A wait that serves the thread (the port's pump given KeepAliveFor) sleeps
// in the thread's event loop: a timer, a call posted on the thread and one
// posted from another thread each run inside the wait as they come (the
// module answers only once the work has run, so a wait that did not run it
// would never end), and none of them may start an exchange.
TEST(WaitGuard, AWaitThatServesTheThreadRunsTimersAndPostedCallsAsTheyComeButNoExchange)
{
    TestEnvironment env;
    ModuleOnLoopback module;
    ASSERT_TRUE(module.Open());

    enum class From { Timer, ThisThread, AnotherThread };
    const struct {
        const char* name;
        From from;
    } rows[] = {
        {"a timer", From::Timer},
        {"a call posted on the thread", From::ThisThread},
        {"a call posted from another thread", From::AnotherThread},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = module.port.received.size();
        bool ran = false;
        bool insideTheWait = false;
        bool mayStart = true;
        QObject context;
        auto work = [&] {
            ran = true;
            insideTheWait = WaitGuard::IsWaiting();
            mayStart = WaitGuard::MayStartExchange("Proteus::ParameterRequest");
            module.device->Send(MakeSysEx(10));
        };
        WaitGuard wait("Proteus::WaitForResponse");
        std::jthread poster; // joined at the row's end
        if (row.from == From::Timer)
            QTimer::singleShot(0, &context, work);
        else if (row.from == From::ThisThread)
            QMetaObject::invokeMethod(&context, work, Qt::QueuedConnection);
        else
            poster = std::jthread([&] { QMetaObject::invokeMethod(&context, work, Qt::QueuedConnection); });
        auto serve = [&wait](std::chrono::milliseconds most) { return wait.KeepAliveFor(most); };
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (module.port.received.size() == before && std::chrono::steady_clock::now() < deadline)
            ASSERT_TRUE(module.port.PumpMessages(serve));
        EXPECT_TRUE(ran);
        EXPECT_TRUE(insideTheWait);
        EXPECT_FALSE(mayStart);
        EXPECT_EQ(module.port.received.size(), before + 1) << "the reply the work asked for ends the wait";
    }
}

TEST(WaitGuard, EventLoopStartedInsideAWaitGetsItsInput)
{
    // A message box shown inside a wait runs its own loop and must be usable.
    Receiver receiver;
    WaitGuard wait("Proteus::WaitForResponse");
    QEventLoop modal;
    receiver.onEvent = [&](QEvent* e) {
        if (e->type() == QEvent::KeyPress)
            modal.quit();
    };
    QTimer::singleShot(0, [&] { PostKey(&receiver); });
    QTimer::singleShot(5000, &modal, &QEventLoop::quit); // bound
    modal.exec();
    ASSERT_EQ(receiver.Count(QEvent::KeyPress), 1);
    EXPECT_TRUE(receiver.seen.front().duringWait);
}

TEST(WaitGuard, WindowCloseRequestWaitsForTheEndOfTheWait)
{
    QWindow window;
    window.resize(50, 50);
    window.show();
    ASSERT_TRUE(window.isVisible());
    Receiver marker;
    {
        WaitGuard wait("Proteus::WaitForResponse");
        QCoreApplication::postEvent(&window, new QCloseEvent);
        QCoreApplication::postEvent(&marker, new QEvent(QEvent::User)); // after the close
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (marker.seen.empty() && std::chrono::steady_clock::now() < deadline)
            wait.KeepAlive();
        ASSERT_EQ(marker.seen.size(), 1u);
        EXPECT_TRUE(window.isVisible()) << "the close was held back";
    }
    EXPECT_TRUE(ProcessUntil([&] { return !window.isVisible(); })) << "and honoured after the wait";
}

TEST(WaitGuard, DeferredWorkRunsOnceNoWaitIsActive)
{
    int ran = 0;
    WaitGuard::CallWhenNoWait(nullptr, [&] { ++ran; });
    EXPECT_EQ(ran, 1) << "at once without a wait";

    auto context = std::make_unique<QObject>();
    bool droppedRan = false;
    {
        WaitGuard wait("Proteus::WaitForResponse");
        WaitGuard::CallWhenNoWait(nullptr, [&] { ++ran; });
        WaitGuard::CallWhenNoWait(context.get(), [&] { droppedRan = true; });
        for (int i = 0; i < 5; ++i)
            wait.KeepAlive();
        EXPECT_EQ(ran, 1) << "not inside the wait";
    }
    context.reset(); // its call is dropped with it
    EXPECT_TRUE(ProcessUntil([&] { return ran == 2; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(droppedRan);
}

} // namespace
