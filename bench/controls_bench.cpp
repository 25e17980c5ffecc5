// The controls' own costs, offscreen:
// 1. Key step to send: a slider bound to a module parameter, connected to
//    the simulated module over the in-process loopback, gets 10,000 synthetic
//    arrow-key steps; each step's time runs from the key event until the
//    loopback backend's send of the slider's edit has returned (the edit path
//    is synchronous, so the key handler returns only after that send). It
//    holds no MIDI driver and no wire: the bytes' way to a real module is not
//    in it. Median and 99th percentile.
// 2. Paint time of a dialog holding 100 controls of the self-drawn kinds:
//    median and 99th percentile of 200 full renders.
// Usage: controls_bench [profile name, default "full"]
#include "core/Logger.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "core/resources/GlobalStyle.h"
#include "midi/LoopbackBackend.h"
#include "module/ParameterIds.h"
#include "connection/Proteus.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "sim/Module.h"
#include "sim/Profile.h"
#include "sim/VirtualLoopback.h"
#include "support/ConnectSupport.h"
#include "ui/controls/ButtonCtrl.h"
#include "ui/controls/ProgressCtrl.h"
#include "ui/controls/SwitchCtrl.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/framework/RootListener.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

class QuietPresenter : public MessagePresenter {
public:
    int Present(QObject*, const QString&, const QString&, unsigned) override { return msgbox::IdOk; }
};

struct Spread {
    double median = 0;
    double p99 = 0;
};

// Returns the total number of messages the simulated device's transcript holds toward the module,
// read after settling the link; the benchmark only uses the difference of two such counts.
long long MessagesToModule(sim::VirtualLoopback& link)
{
    link.settle();
    return link.withDevice([](sim::Device& d) { return (long long)d.transcript().toModule().size(); });
}

// Takes the samples by value, so sorting leaves the caller's vector as it was. The median is
// element size/2 (the upper middle for an even count) and the 99th percentile is element
// size*99/100, clamped to the last. For example, 10,000 samples give indices 5000 and 9900, 200
// give 100 and 198, one sample gives 0 for both, and none gives zeros.
Spread SpreadOf(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    if (ms.empty())
        return {};
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the wall clock during a run does not distort a sample.
double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    // Picks the offscreen platform only when the caller has not chosen one, so the benchmark runs
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString profileName = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("full");
    platform::SetCurrentSettingsStore(platform::MakeMemorySettingsStore());
    GetGlobalConfigurations().SetKeyName(QStringLiteral("Settings"));
    SetMessagePresenter(std::make_shared<QuietPresenter>());

    // The temporary folder supplies the documents and program folders handed to the style, and it
    // is removed when the folder object goes out of scope.
    QTemporaryDir folder;
    GlobalStyle style;
    DataLocations locations;
    locations.documentsFolder = folder.filePath(QStringLiteral("docs"));
    locations.programFolder = folder.filePath(QStringLiteral("bin"));
    style.SetDataLocations(locations);
    style.Initialise();

    std::optional<sim::Profile> profile = sim::Profile::load(profileName);
    if (!profile) {
        std::fprintf(stderr, "no profile %s\n", qPrintable(profileName));
        return 1;
    }
    // The capabilities are taken from the profile and set before the module, link and connection
    // are built.
    GetGlobalConfigurations().SetDword(Capabilities, proteustest::CapabilitiesOf(*profile));
    sim::Module module(*profile);
    auto backend = std::make_shared<LoopbackBackend>();
    auto link = std::make_shared<sim::VirtualLoopback>(module, backend, backend->AddDevice(QStringLiteral("Proteus")));
    link->start();
    // From here on, the program's clock is the link.
    platform::SetCurrentClock(link);

    {
        // Proteus lives in an inner scope, so it is closed and destroyed before the link is
        // stopped at the end.
        Proteus proteus(backend);
        if (!proteus.OpenPort(0, 0, 0, 1000, 0, 0, false)) {
            std::fprintf(stderr, "cannot open the port\n");
            return 1;
        }
        // Pumps at most 100 times, stopping as soon as the connection is ready; a module that
        // never becomes ready ends the run with status 1.
        for (int i = 0; i < 100 && !proteus.IsReady(); ++i)
            proteus.PumpMessages();
        if (!proteus.IsReady()) {
            std::fprintf(stderr, "the module did not connect\n");
            return 1;
        }

        // 1. Key step to the loopback's send.
        {
            RootListener root(&proteus);
            QWidget dialog;
            dialog.resize(300, 80);
            auto* slider = new TrackerCtrl(&root, &dialog);
            slider->setGeometry(10, 10, 250, 40);
            slider->SetCaption(QStringLiteral("Transpose"));
            // The parameter's range is requested before the slider is set up and bound, and it is
            // checked only after the events below have been processed.
            ParamRecord* record = proteus.FindParameter(MASTER_TRANSPOSE);
            root.RequestParameterMinMax(record);
            slider->Setup(0, false, false);
            slider->BindParameter(nullptr, 0, record);
            root.AddParameter(record);
            root.AddControl(slider);
            slider->Activate();
            dialog.show();
            slider->setFocus();
            QCoreApplication::processEvents();
            // A parameter whose maximum does not exceed its minimum gives the slider nowhere to
            // step, so the run stops instead of timing key presses that change nothing.
            if (record->maximum <= record->minimum) {
                std::fprintf(stderr, "MASTER_TRANSPOSE has no range\n");
                return 1;
            }
            const long long messagesBefore = MessagesToModule(*link);
            std::vector<double> steps;
            steps.reserve(10000);
            int sent = 0;
            for (int i = 0; i < 10000; ++i) {
                // Up is chosen when the value is below the maximum and either the step is even or
                // the value sits at the minimum; otherwise Down. From a middle value v, step 0
                // goes to v+1 and step 1 goes back to v, so the value oscillates. At the maximum
                // it always goes down, and at the minimum always up.
                const int key = slider->Value() < record->maximum && (i % 2 == 0 || slider->Value() <= record->minimum)
                                    ? Qt::Key_Up
                                    : Qt::Key_Down;
                const int before = slider->Value();
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                // Only the press is timed; the release and the periodic event processing fall
                // outside the measured interval.
                const Clock::time_point start = Clock::now();
                QApplication::sendEvent(slider, &press);
                steps.push_back(MsSince(start));
                // A press counts as an edit only if it changed the value, so a step clamped at
                // either end of the range adds nothing.
                if (slider->Value() != before)
                    ++sent;
                QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
                QApplication::sendEvent(slider, &release);
                // Every hundredth step processes pending events, so queued work does not pile up
                // across all 10,000 steps.
                if (i % 100 == 0)
                    QCoreApplication::processEvents();
            }
            const Spread s = SpreadOf(steps);
            // This is the number of messages added during the loop, printed beside the edit count
            // so the two can be compared.
            const long long messages = MessagesToModule(*link) - messagesBefore;
            std::printf("slider key step until the in-process loopback's send returns, on \"%s\": %d edits of 10000 "
                        "steps, %lld messages reached the module, median %.3f ms, 99th percentile %.3f ms (goal: under "
                        "1 ms and 5 ms)\n",
                        qPrintable(profileName), sent, messages, s.median, s.p99);
            // Detaches the slider from the root before the dialog is destroyed at the end of this
            // scope, which deletes the slider; the dialog goes before the root because it was
            // declared after it.
            root.ForgetControls();
        }

        // 2. Painting a dialog of 100 controls.
        {
            RootListener root(&proteus);
            QWidget dialog;
            dialog.resize(1000, 700);
            // The vector is sized once and never resized, so the element addresses handed to the
            // switches stay valid while they are painted.
            std::vector<ParamRecord> records(100);
            for (int i = 0; i < 100; ++i) {
                // Lays the controls out in five columns 200 px apart and rows 34 px apart. The
                // last one, i = 99, lands in column 4, row 19, at x 805 and y 651, inside the 1000
                // by 700 dialog.
                const QRect cell((i % 5) * 200 + 5, (i / 5) * 34 + 5, 190, 30);
                ParamRecord& r = records[std::size_t(i)];
                r = ParamRecord(QStringLiteral("P"), 20000 + i, i % 2);
                r.maximum = 127;
                QWidget* w = nullptr;
                // Only the switches are bound to a record; the sliders are given their own range
                // of 0 to 127 and a position of i.
                switch (i % 5) {
                case 0: {
                    auto* b = new ButtonCtrl(&root, &dialog);
                    b->SetCaption(QStringLiteral("Button %1").arg(i));
                    w = b;
                    break;
                }
                case 1: {
                    auto* s = new SwitchCtrl(&root, &dialog);
                    s->SetCaption(QStringLiteral("Switch %1").arg(i));
                    s->BindParameter(nullptr, 0, &r);
                    s->Activate();
                    w = s;
                    break;
                }
                case 2: {
                    auto* l = new LitButtonCtrl(&root, &dialog);
                    l->SetCaption(QStringLiteral("Lamp %1").arg(i));
                    w = l;
                    break;
                }
                case 3: {
                    auto* t = new TrackerCtrl(&root, &dialog);
                    t->setGeometry(cell);
                    t->SetCaption(QStringLiteral("Slider %1").arg(i));
                    t->Setup(0, false, false);
                    t->SetRange(0, 127);
                    t->SetPosition(i);
                    w = t;
                    break;
                }
                default: {
                    auto* p = new ProgressCtrl(&root, &dialog);
                    p->SetPos(i);
                    w = p;
                    break;
                }
                }
                w->setGeometry(cell);
            }
            dialog.show();
            QCoreApplication::processEvents();
            // One premultiplied ARGB image of the dialog's size is reused for all 200 renders, so
            // only the rendering is timed, not an allocation.
            QImage image(dialog.size(), QImage::Format_ARGB32_Premultiplied);
            std::vector<double> paints;
            for (int i = 0; i < 200; ++i) {
                const Clock::time_point start = Clock::now();
                dialog.render(&image);
                paints.push_back(MsSince(start));
            }
            const Spread s = SpreadOf(paints);
            std::printf("painting a dialog of 100 controls: median %.3f ms, 99th percentile %.3f ms "
                        "(goal: under 16 ms)\n",
                        s.median, s.p99);
        }
        // The port is closed while the link is still running; after that the link is stopped, the
        // clock is cleared, and the style is shut down last.
        proteus.ClosePort();
    }
    link->stop();
    platform::SetCurrentClock(nullptr);
    style.Shutdown();
    return 0;
}
