#pragma once
// The program as it runs on a real X display, for the display tests of the
// main window and its popups: started in test mode on the simulated module,
// its editors opened and closed through the main panel's switches, and real
// key presses through the X server.
#include "ApplicationFixture.h"

#include "app/Application.h"
#include "app/Frame.h"
#include "app/View.h"
#include "editors/EditorPopups.h"
#include "ui/controls/LoggerPopup.h"
#include "ui/controls/SelectionPopups.h"
#include "support/Settle.h"
#include "support/WindowManager.h"
#include "ui/framework/CommandIds.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace apptest {

/// Real key presses through the X server (XTEST) to the window that has the focus.
inline bool PressKeys(const QString& keys)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline bool HaveXDoToolForKeys() { return !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(); }

/// The program in test mode on the simulated module, with a window manager.
class ProgramOnScreen {
public:
    explicit ProgramOnScreen(QTemporaryDir& folder)
    {
        GetGlobalConfigurations().SetBool(TestUI, true);
        Application::Options options;
        options.backend = std::make_shared<LoopbackBackend>();
        options.locations = MakeLocations(folder);
        options.installMessagePresenter = false;
        options.editorPopups = EditorPopupRows();
        // Test mode, also on a first run, whose new profile starts from the defaults.
        options.onDocumentCreated = [](Document&) { GetGlobalConfigurations().SetBool(TestUI, true); };
        app.SetOptions(options);
    }
    /// The program on the simulated module of profile (a literal profile
    /// text naming its base) over the loopback MIDI system in virtual time,
    /// not in test mode: its work reaches the module and takes the module's time.
    ProgramOnScreen(QTemporaryDir& folder, const QByteArray& profile)
    {
        QString error;
        std::optional<sim::Profile> p = sim::Profile::fromJson(profile, &error);
        EXPECT_TRUE(p) << error.toStdString();
        if (!p)
            return;
        module = std::make_unique<sim::Module>(*p);
        auto backend = std::make_shared<LoopbackBackend>();
        link = std::make_shared<sim::VirtualLoopback>(*module, backend, backend->AddDevice(QStringLiteral("Proteus")));
        link->start();
        platform::SetCurrentClock(link);
        Application::Options options;
        options.backend = backend;
        options.locations = MakeLocations(folder);
        options.installMessagePresenter = false;
        options.editorPopups = EditorPopupRows();
        // The module's ports, also on a first run, whose new profile starts from the defaults.
        const std::uint32_t capabilities = proteustest::CapabilitiesOf(*p);
        options.onDocumentCreated = [capabilities](Document& document) {
            GlobalConfigurations& settings = GetGlobalConfigurations();
            settings.SetBool(TestUI, false);
            settings.SetDword(InputPort, 0);
            settings.SetDword(OutputPort, 0);
            settings.SetDword(BPort, std::uint32_t(-1));
            settings.SetDword(ControllerPort, std::uint32_t(-1));
            settings.SetDword(SysExDelay, 0);
            settings.SetDword(Capabilities, capabilities);
            document.SetDeviceDialogRunner([](Document::DeviceSettings&) { return false; });
        };
        app.SetOptions(options);
    }
    ~ProgramOnScreen()
    {
        app.ExitInstance();
        if (link) {
            link->stop();
            platform::SetCurrentClock(nullptr);
        }
    }

    bool Run()
    {
        if (!app.InitInstance(QStringLiteral("Studio"))) {
            ADD_FAILURE() << "not started";
            return false;
        }
        Proteus& proteus = app.GetDocument()->GetProteus();
        for (int i = 0; i < 200 && !proteus.IsReady(); ++i)
            proteus.PumpMessages();
        QCoreApplication::processEvents();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Frame()));
        // The simulated connect has enabled the panel and made the popups.
        return Panel()->Item(View::VolumeItem)->isEnabled() && Panel()->GetPopup(View::MasterPopup);
    }
    ::Frame* Frame() { return app.GetMainWindow(); }
    View* Panel() { return Frame()->GetView(); }
    /// The editor popups whose switches the panel shows, by switch item.
    std::vector<int> EditorSwitches()
    {
        std::vector<int> items;
        for (int item : {View::MasterItem, View::EditPresetItem, View::ControllersItem, View::SetupItem,
                         View::EditArpItem})
            if (Panel()->Item(item)->isVisible())
                items.push_back(item);
        return items;
    }
    /// Opens the editor a switch shows (or, for 0, the Message Log); its window.
    QWidget* Open(int item)
    {
        if (item == 0) {
            Frame()->RunCommand(cmd::MessageLog);
            return Panel()->GetMessageLog();
        }
        auto* s = Panel()->ItemAs<PopupSwitchCtrl>(item);
        if (!s->IsOn())
            s->Toggle();
        return s->KnownPopup();
    }
    void Close(int item)
    {
        if (item == 0)
            Panel()->GetMessageLog()->hide();
        else if (auto* s = Panel()->ItemAs<PopupSwitchCtrl>(item); s->IsOn())
            s->Toggle();
    }

    std::unique_ptr<sim::Module> module;
    std::shared_ptr<sim::VirtualLoopback> link;
    Application app;
};

/// A test of the program on the screen under a window manager (openbox),
/// with a private test environment and data folder.
class ProgramOnScreenTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(manager.Start()) << "openbox is needed (scripts/deps.sh)"; }

    WindowManager manager;
    miditest::TestEnvironment env;
    QTemporaryDir folder;
};

} // namespace apptest
