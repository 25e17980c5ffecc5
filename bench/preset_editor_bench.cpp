// Opening the preset editor on a connected module at the MIDI wire rate
// (the simulated module in virtual time, offscreen): the editor asks the
// module for every bound parameter, one at a time. Prints the number of
// requests and how many of them ask again what an identical earlier one asked
// (sim::Module::repeatedRequests), the virtual
// time from the first request to the last reply, and its ratio to what the
// exchanges cannot do without: the wire time of the requests and replies
// (both directions added, each reply waits for its request) plus the
// module's processing of them. The goal is 125 requests on "full", none
// repeated, and a ratio of 1.05 or less.
// Usage: preset_editor_bench [--max-ratio R] [--list] [profile name, default "full"]
//   --list prints every repeated request.
// Exits 1 when the module does not connect, nothing was asked, or the ratio
// passes --max-ratio.
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "core/resources/GlobalStyle.h"
#include "core/resources/GuiFont.h"
#include "editors/EditPopup.h"
#include "midi/LoopbackBackend.h"
#include "module/NameLists.h"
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
#include <memory>

namespace {

class QuietPresenter : public MessagePresenter {
public:
    int Present(QObject*, const QString&, const QString&, unsigned) override { return msgbox::IdOk; }
};

class Owner : public PopupListener {
public:
    bool OnPopupClosing() override { return true; }
};

constexpr double kMicrosPerByte = 320.0;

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
    SetMessagePresenter(std::make_shared<QuietPresenter>());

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
        auto editor = std::make_unique<EditPopup>(QStringLiteral("Edit"), true, &root, nullptr);
        root.AddControl(editor.get());
        root.OnDeviceConnected();
        Owner owner;

        link->settle();
        const auto processing = [&link] {
            return link->withDevice([](sim::Device& d) { return static_cast<sim::Module&>(d).processingTime(); });
        };
        const std::size_t first = link->withDevice([](sim::Device& d) { return d.transcript().size(); });
        const sim::SimTime processingBefore = processing();
        editor->Activate();
        editor->Show(&owner, QStringLiteral("Edit Layer"));
        link->settle();
        const double processingMicros = double((processing() - processingBefore).count());

        const auto entries = link->withDevice([](sim::Device& d) { return d.transcript().entries(); });
        double wireMicros = 0;
        long long requests = 0;
        sim::SimTime begin = sim::SimTime::max();
        sim::SimTime end(0);
        for (std::size_t i = first; i < entries.size(); ++i) {
            const sim::TranscriptEntry& e = entries[i];
            wireMicros += e.bytes.size() * kMicrosPerByte;
            if (e.direction == sim::Direction::ToModule)
                ++requests;
            begin = std::min(begin, e.sent);
            end = std::max(end, e.arrived);
        }
        const std::vector<sim::TranscriptEntry> repeats = link->withDevice(
            [first](sim::Device& d) { return static_cast<sim::Module&>(d).repeatedRequests(first); });
        if (requests == 0) {
            std::fprintf(stderr, "the editor asked nothing\n");
            return 1;
        }
        const double elapsedMicros = double((end - begin).count());
        const double ratio = elapsedMicros / (wireMicros + processingMicros);
        std::printf("preset editor open (%s): %lld requests, %zu repeated, %.1f ms from first request to last "
                    "reply, %.1f ms on the wire + %.1f ms the module's processing, ratio %.3f\n",
                    qPrintable(profileName), requests, repeats.size(), elapsedMicros / 1000.0, wireMicros / 1000.0,
                    processingMicros / 1000.0, ratio);
        if (list)
            for (const sim::TranscriptEntry& e : repeats)
                std::printf("  repeated: %s\n", qPrintable(sim::DumpLine(e)));
        if (maxRatio > 0 && ratio > maxRatio) {
            std::fprintf(stderr, "ratio %.3f passes %.3f\n", ratio, maxRatio);
            result = 1;
        }
        editor.reset();
    }
    platform::SetCurrentClock(nullptr);
    link->stop();
    return result;
}
