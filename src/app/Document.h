#pragma once
// Document: the program's one document. It holds no file data; it owns the
// connection to the module (port A) and the alternate port pair (the
// controller keyboard's input and the module's B output), opens them from
// the port settings, reopens them after "Configure MIDI", and echoes the
// controller keyboard to the module on the panel's channel (MIDI thru).
//
// The MIDI system is asked for its ports, and opens them, in the background
// (PortWork: a JACK server that is stopped or swamped may take long to
// answer, or never): the window answers meanwhile and shows the wait cursor,
// and the document goes on once the answer comes. A MIDI system that does not
// answer within the backend's AnswerLimit is told to the user; what it
// answers later is not used. What an answer leads to (and the telling of one
// that did not come) never runs inside a wait for the module or while a modal
// dialog is open: it runs once that ends, and the answer counts from when it
// came.

#include "midi/MidiPort.h"
#include "midi/PortSelection.h"

#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class HeldCalls;
class MidiBackend;
class PortWork;
class Proteus;
class View;
class QWidget;
struct MidiResult;

class Document {
public:
    /// The controller keyboard's input and the module's B output.
    class AlternatePort : public MidiPort {
    public:
        AlternatePort(Document& document, std::shared_ptr<MidiBackend> backend);
        void OnConnect() override;
        void OnIncomingMessage() override;
        void OnIncomingError() override;
        void OnDisconnect() override;
        void OnShortData(std::uint32_t packed) override;
        void OnShortError(std::uint32_t packed) override;
        void OnSent(const void* data, unsigned length) override;

    private:
        Document& m_document;
    };

    /// The fields of the device dialog: the four ports, the device id and the
    /// three times; after the dialog, the names of the ports chosen (empty
    /// when it does not name them).
    struct DeviceSettings {
        int inputPort = -1;
        int outputPort = -1;
        int deviceId = 0;
        int bPort = -1;
        int controllerPort = -1;
        int longTimeout = 0;
        int writeDelay = 0;
        int sysExDelay = 0;
        QString inputName;
        QString outputName;
        QString bPortName;
        QString controllerName;
        bool operator==(const DeviceSettings&) const = default;
        /// The number and the name of the port in a role.
        int& Port(PortRole role);
        QString& PortName(PortRole role);
    };
    /// Runs the device dialog over the fields; true (fields changed in place)
    /// when the user accepted it.
    using DeviceDialogRunner = std::function<bool(DeviceSettings& fields)>;

    /// backend: the MIDI back end both port pairs use (null: the process default).
    explicit Document(std::shared_ptr<MidiBackend> backend = nullptr);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    /// Start-up: makes sure ports are configured (asking the user when not),
    /// then opens both port pairs. The ports are looked for in the background:
    /// the rest runs once the MIDI system answers (at once when its listing
    /// never waits), and when it does not answer, the user is told and the
    /// device dialog comes. False only when the document can't be made.
    bool OnNewDocument();
    /// Runs the device dialog preloaded from the fields and settings; true when accepted.
    bool ConfigureDevice();
    /// The "Configure MIDI" command. After OK the ports are looked for and
    /// opened in the background. Chosen while the start-up's ports still
    /// wait for the MIDI system, it takes that work over: the start-up does
    /// not ask again, and after the dialog (OK or Cancel) the ports are
    /// looked for and opened as after OK.
    void OnConfigureMidi();
    /// The MIDI system is being asked for the ports or their opens.
    bool WaitsForMidiSystem() const;

    void SetInputPort(int port);
    void SetOutputPort(int port);
    void SetControllerPort(int port);
    void SetBPort(int port);

    /// MIDI thru: a short message from the controller keyboard.
    void OnShortData(std::uint32_t packed);
    void UpdateChannelRange();
    /// Asked before the main window closes: an editor with unsaved changes may veto.
    bool CanCloseFrame();

    Proteus& GetProteus() { return *m_proteus; }
    AlternatePort& GetAltPort() { return *m_alternatePort; }
    int GetInputPort() const { return GetPort(PortRole::Input); }
    int GetOutputPort() const { return GetPort(PortRole::Output); }
    int GetDeviceId() const { return m_deviceId; }
    int GetBPort() const { return GetPort(PortRole::BPort); }
    int GetControllerPort() const { return GetPort(PortRole::Controller); }
    int GetPort(PortRole role) const { return m_ports[RoleIndex(role)]; }

    /// The view that shows this document (none until the frame is built).
    void SetView(View* view) { m_view = view; }
    View* GetFirstView() const { return m_view; }
    /// Tells the view the ports changed (their names are shown again) and
    /// rebuilds the main window's title.
    void UpdateAllViews();
    /// Rebuilds the main window's title from the connection state (nothing
    /// while there is no main window).
    void UpdateFrameTitle();

    /// Replaces how the device dialog is run (tests); null restores the dialog.
    void SetDeviceDialogRunner(DeviceDialogRunner runner) { m_runDeviceDialog = std::move(runner); }
    /// Runs ConfigureDeviceDlg over fields, owned by the main window; the
    /// dialog finds the ports by the names they are stored with.
    static bool RunDeviceDialog(DeviceSettings& fields, QWidget* owner);

private:
    PortNumbers m_ports{-1, -1, -1, -1};
    std::uint8_t m_deviceId = 0;
    std::unique_ptr<Proteus> m_proteus;
    std::unique_ptr<AlternatePort> m_alternatePort;
    View* m_view = nullptr;
    DeviceDialogRunner m_runDeviceDialog;

    // What the MIDI system is asked in the background.
    std::unique_ptr<PortWork> m_portWork;
    unsigned m_startUpWork = 0; // the number of the start-up's work
    bool m_busyCursor = false;
    // What answers lead to, held back while a wait or a modal dialog is open.
    std::unique_ptr<HeldCalls> m_held;

    /// Reads the five port fields from the settings.
    void LoadPortSettings();
    /// Closes the pair of the port's role and sets its field.
    void SetPort(PortRole role, int port);
    /// Reads the port fields, each named port under the number it has now in
    /// the listing; a named port that is gone reads as -1. The names of those gone.
    QStringList FindConfiguredPorts(const PortListing& listing);
    /// Stores the name of each chosen port whose name is not kept, as the listing names it.
    void NameUnnamedPorts(const PortListing& listing);
    /// The rest of the start-up, once the ports are listed.
    void SetUpPorts(const PortListing& listing);
    /// After the device dialog's OK: the ports looked for by name and the
    /// closed pairs opened, in the background.
    void ReopenPorts();
    /// Opens the closed port pairs that are set, in the background.
    void OpenClosedPorts();

    /// The answer limit passed (the work is given up): the user is told.
    void TellNoAnswer(bool moduleLate, bool alternateLate);
    /// The MIDI system could not list its ports: the user is told why, in
    /// its words; no port number changes.
    void TellListingFailed(const MidiResult& result);
    /// Runs call now, or once no wait for the module and no modal dialog is
    /// open (after what is held back already).
    void WhenFree(std::function<void()> call);
    void SetBusyCursor(bool busy);
};
