// The preset editor's work on a connected module at the MIDI wire rate (the
// simulated module in virtual time, offscreen), one job after another:
// - preset editor open: the editor asks the module for every bound
//   parameter, one at a time;
// - preset document save: the edit buffer saved as a preset document (every
//   parameter of the preset, its arp and its four layers asked), the editor
//   listening;
// - preset document load: that document loaded back through the editor;
// - save into a user preset: the editor's Apply into user preset 0.
// For each it prints the number of requests and how many of them ask again
// what an identical earlier one asked (sim::Module::repeatedRequests), the
// virtual time from the first request to the last reply, and its ratio to
// what the exchanges cannot do without: the wire time of the requests and
// replies (both directions added, each reply waits for its request) plus the
// module's processing of them. The goal for the open is 125 requests on
// "full", none repeated, and a ratio of 1.05 or less.
// Usage: preset_editor_bench [--max-ratio R] [--list] [profile name, default "full"]
//   --list prints every repeated request.
// Exits 1 when the module does not connect, a job fails or sends nothing, the
// program reports a problem while a job runs (a warning or error box, a log
// line at the error level), or a job's ratio passes --max-ratio.
#include "BenchProblems.h"
#include "ExchangeFigures.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "core/resources/GlobalStyle.h"
#include "core/resources/GuiFont.h"
#include "editors/EditPopup.h"
#include "midi/LoopbackBackend.h"
#include "module/NameLists.h"
#include "connection/PresetDocument.h"
#include "connection/Proteus.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "sim/Module.h"
#include "sim/Profile.h"
#include "sim/VirtualLoopback.h"
#include "support/ConnectSupport.h"
#include "ui/framework/RootListener.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace {

/// The preset editor saving into user preset 0 without asking which.
class BenchEditPopup : public EditPopup {
public:
    using EditPopup::EditPopup;

protected:
    bool ChooseSavePreset(int* preset) override
    {
        *preset = 0;
        return true;
    }
};

class Owner : public PopupListener {
public:
    bool OnPopupClosing() override { return true; }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    double maxRatio = 0;
    bool list = false;
    QString profileName = QStringLiteral("full");
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--max-ratio") == 0 && i + 1 < argc)
            maxRatio = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--list") == 0)
            list = true;
        else
            profileName = QString::fromLocal8Bit(argv[i]);
    }
    platform::SetCurrentSettingsStore(platform::MakeMemorySettingsStore());
    GetGlobalConfigurations().SetKeyName(QStringLiteral("Settings"));
    // Yes to a question (the save into a user preset asks before it overwrites).
    bench::Problems problems;
    bench::RecordingLogger logger(problems);
    SetMessagePresenter(std::make_shared<bench::RecordingPresenter>(problems, true));
    SetLogWindow(&logger);
    struct Quiet {
        ~Quiet()
        {
            SetLogWindow(nullptr);
            SetMessagePresenter(nullptr);
        }
    } quiet;

    QTemporaryDir folder;
    GlobalStyle style;
    DataLocations locations;
    locations.documentsFolder = folder.filePath(QStringLiteral("docs"));
    locations.programFolder = folder.filePath(QStringLiteral("bin"));
    style.SetDataLocations(locations);
    style.Initialise();
    InstallGuiFont();
    RegisterAllNameLists();

    std::optional<sim::Profile> profile = sim::Profile::load(profileName);
    if (!profile) {
        std::fprintf(stderr, "no profile %s\n", qPrintable(profileName));
        return 1;
    }
    GetGlobalConfigurations().SetDword(Capabilities, proteustest::CapabilitiesOf(*profile));
    sim::Module module(*profile);
    auto backend = std::make_shared<LoopbackBackend>();
    auto link = std::make_shared<sim::VirtualLoopback>(module, backend, backend->AddDevice(QStringLiteral("Proteus")));
    link->start();
    platform::SetCurrentClock(link);

    int result = 0;
    {
        Proteus proteus(backend);
        if (!proteus.OpenPort(0, 0, 0, 1000, 0, 0, false)) {
            std::fprintf(stderr, "cannot open the port\n");
            return 1;
        }
        for (int i = 0; i < 100 && !proteus.IsReady(); ++i)
            proteus.PumpMessages();
        if (!proteus.IsReady()) {
            std::fprintf(stderr, "the module did not connect\n");
            return 1;
        }
        RootListener root(&proteus);
        auto editor = std::make_unique<BenchEditPopup>(QStringLiteral("Edit"), true, &root, nullptr);
        root.AddControl(editor.get());
        root.OnDeviceConnected();
        Owner owner;

        struct Job {
            const char* name;
            std::function<bool()> run;
        };
        const QString document = folder.filePath(QStringLiteral("preset.xml"));
        const Job jobs[] = {
            {"preset editor open",
             [&] {
                 editor->Activate();
                 editor->Show(&owner, QStringLiteral("Edit Layer"));
                 return true;
             }},
            {"preset document save", [&] { return SavePresetDocument(proteus, document, OleProps()); }},
            {"preset document load",
             [&] {
                 OleProps props;
                 auto edit = [&editor](ParamRecord* record) { return editor->EditParameter(record); };
                 return LoadPresetDocument(proteus, edit, document, props);
             }},
            {"save into a user preset", [&] { return editor->SavePreset(false); }},
        };
        if (!problems.first.isEmpty()) {
            std::fprintf(stderr, "connect: FAILED: %s\n", qPrintable(problems.first.simplified()));
            problems.first.clear();
            result = 1;
        }
        for (const Job& job : jobs) {
            bench::ExchangeMark mark(*link);
            if (!job.run()) {
                std::fprintf(stderr, "%s failed\n", job.name);
                return 1;
            }
            if (!problems.first.isEmpty()) {
                std::fprintf(stderr, "%s: FAILED: %s\n", job.name, qPrintable(problems.first.simplified()));
                problems.first.clear();
                result = 1;
            }
            const bench::ExchangeFigures f = mark.Figures();
            if (f.requests == 0) {
                std::fprintf(stderr, "%s: nothing was sent\n", job.name);
                return 1;
            }
            std::printf("%s (%s): %lld requests, %zu repeated, %.1f ms from first request to last reply, %.1f ms "
                        "on the wire + %.1f ms the module's processing, ratio %.3f\n",
                        job.name, qPrintable(profileName), f.requests, f.repeats.size(), f.elapsedMs, f.wireMs,
                        f.processingMs, f.ratio());
            if (list)
                for (const sim::TranscriptEntry& e : f.repeats)
                    std::printf("  repeated: %s\n", qPrintable(sim::DumpLine(e)));
            if (maxRatio > 0 && f.ratio() > maxRatio) {
                std::fprintf(stderr, "%s: ratio %.3f passes %.3f\n", job.name, f.ratio(), maxRatio);
                result = 1;
            }
        }
        editor.reset();
    }
    platform::SetCurrentClock(nullptr);
    link->stop();
    return result;
}
