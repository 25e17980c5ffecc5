#include "app/Document.h"

#include "app/ConfigureDeviceDlg.h"
#include "app/Frame.h"
#include "app/HeldCalls.h"
#include "app/View.h"
#include "core/Logger.h"
#include "core/MessageBox.h"
#include "core/ProgramEnd.h"
#include "core/Settings.h"
#include "core/StringIds.h"
#include "midi/MidiBackend.h"
#include "midi/MidiMessages.h"
#include "module/ParameterIds.h"
#include "connection/PortWork.h"
#include "connection/Proteus.h"

#include <QGuiApplication>
#include <QDialog>

#include <algorithm>

namespace {

// String-table entries of the port checks.
constexpr unsigned kPortNotFound = 227;
/// The MIDI system did not answer within its answer limit.
constexpr unsigned kMidiSystemNoAnswer = 340;
/// The same, when only the controller port's open, the B port's, or both, is late.
constexpr unsigned kControllerPortNoAnswer = 341;
constexpr unsigned kBPortNoAnswer = 342;
constexpr unsigned kAlternatePortsNoAnswer = 343;

int IntSetting(ConfigurationId id)
{
    return static_cast<int>(GetGlobalConfigurations().GetDword(id));
}

void SetIntSetting(ConfigurationId id, int value)
{
    GetGlobalConfigurations().SetDword(id, static_cast<std::uint32_t>(value));
}

// The module connection of the document: the main window's title follows its
// state, so the end of every connect and disconnect (and an open that was
// never answered) rebuilds the title.
class DocumentProteus final : public Proteus {
public:
    DocumentProteus(Document& document, std::shared_ptr<MidiBackend> backend)
        : Proteus(std::move(backend)), m_document(document)
    {
    }
    void OnConnect() override
    {
        Proteus::OnConnect();
        m_document.UpdateFrameTitle();
    }
    void OnDisconnect() override
    {
        Proteus::OnDisconnect();
        m_document.UpdateFrameTitle();
    }
    void OnTimer(unsigned timerId) override
    {
        Proteus::OnTimer(timerId);
        m_document.UpdateFrameTitle();
    }

private:
    Document& m_document;
};

// A port as the user knows it: the name it is stored with, else its number.
QString PortLabel(ConfigurationId id, int number)
{
    const QString name = StoredPortName(id);
    return name.isEmpty() ? QString::number(number) : u'"' + name + u'"';
}

// The device dialog's fields of each role, in the roles' order.
struct DeviceFields {
    int Document::DeviceSettings::*number;
    QString Document::DeviceSettings::*name;
};
using Fields = Document::DeviceSettings;
constexpr DeviceFields kDeviceFields[] = {
    {&Fields::inputPort, &Fields::inputName},
    {&Fields::outputPort, &Fields::outputName},
    {&Fields::controllerPort, &Fields::controllerName},
    {&Fields::bPort, &Fields::bPortName},
};
static_assert(std::size(kDeviceFields) == std::size(kPortRoles));

} // namespace

int& Document::DeviceSettings::Port(PortRole role)
{
    return this->*kDeviceFields[RoleIndex(role)].number;
}

QString& Document::DeviceSettings::PortName(PortRole role)
{
    return this->*kDeviceFields[RoleIndex(role)].name;
}

// ------------------------------------------------------------ alternate port

Document::AlternatePort::AlternatePort(Document& document, std::shared_ptr<MidiBackend> backend)
    : MidiPort(false, std::move(backend)), m_document(document)
{
}

void Document::AlternatePort::OnConnect()
{
    m_document.UpdateChannelRange();
    MidiPort::OnConnect();
}

void Document::AlternatePort::OnIncomingMessage()
{
    MidiPort::OnIncomingMessage();
    // Nothing is expected from the keyboard but short messages: SysEx it
    // sends is handed back unread.
    TPtr<_MidiBuffer> buffer;
    while (GetIncomingMessage(buffer))
        ReleaseIncomingMessage(buffer);
}

void Document::AlternatePort::OnIncomingError()
{
    MidiPort::OnIncomingError();
    TPtr<_MidiBuffer> buffer;
    while (GetIncomingError(buffer))
        ReleaseIncomingMessage(buffer);
}

void Document::AlternatePort::OnDisconnect()
{
    MidiPort::OnDisconnect();
}

void Document::AlternatePort::OnShortData(std::uint32_t packed)
{
    MidiPort::OnShortData(packed);
    m_document.OnShortData(packed);
}

void Document::AlternatePort::OnShortError(std::uint32_t packed)
{
    MidiPort::OnShortError(packed);
}

void Document::AlternatePort::OnSent(const void*, unsigned) {}

// ------------------------------------------------------------ document

Document::Document(std::shared_ptr<MidiBackend> backend)
    : m_proteus(std::make_unique<DocumentProteus>(*this, backend)),
      m_alternatePort(std::make_unique<AlternatePort>(*this, backend)),
      m_held(std::make_unique<HeldCalls>())
{
    // Channels 16-31 of a 32-channel module go out on the B port.
    m_proteus->SetAlternatePort(m_alternatePort.get());
    // The document decides what the user sees of the work: the wait cursor,
    // the title, the ports named once opened, and a MIDI system that does not
    // answer; what answers lead to waits for module waits and modal dialogs.
    PortWork::Events events;
    events.whenFree = [this](std::function<void()> call) { WhenFree(std::move(call)); };
    events.waiting = [this](bool waiting) { SetBusyCursor(waiting); };
    events.givenUp = [this] { UpdateFrameTitle(); };
    events.noAnswer = [this](bool moduleLate, bool alternateLate) { TellNoAnswer(moduleLate, alternateLate); };
    events.opened = [this] { UpdateAllViews(); };
    m_portWork = std::make_unique<PortWork>(*m_proteus, *m_alternatePort, std::move(events));
    LoadPortSettings();
}

Document::~Document()
{
    // What the MIDI system answers from now on finds no document.
    m_portWork->Close();
    m_held->Clear();
    SetBusyCursor(false);
    if (TestUIOn())
        m_proteus->PostDisconnectNotification();
    m_proteus->ClosePort();
    m_proteus->SetAlternatePort(nullptr);
    m_alternatePort.reset();
    m_proteus.reset();
}

void Document::LoadPortSettings()
{
    for (const PortRoleInfo& r : kPortRoles)
        m_ports[RoleIndex(r.role)] = IntSetting(r.setting);
    m_deviceId = static_cast<std::uint8_t>(IntSetting(DeviceId));
}

QStringList Document::FindConfiguredPorts(const PortListing& listing)
{
    LoadPortSettings();
    QStringList missing;
    for (const PortRoleInfo& r : kPortRoles) {
        int& field = m_ports[RoleIndex(r.role)];
        const QString name = StoredPortName(r.setting);
        if (field == -1 || name.isEmpty())
            continue;
        field = ConfiguredPortNumber(r.setting, listing);
        if (field == -1)
            missing << u'"' + name + u'"';
    }
    return missing;
}

void Document::NameUnnamedPorts(const PortListing& listing)
{
    // A choice kept before names were kept, or one the dialog did not name,
    // gets its name now.
    for (const PortRoleInfo& r : kPortRoles) {
        const int number = GetPort(r.role);
        if (number == -1 || !StoredPortName(r.setting).isEmpty())
            continue;
        const std::vector<MidiPortInfo>& ports = r.input ? listing.inputs : listing.outputs;
        const auto port = std::find_if(ports.begin(), ports.end(), [&](const MidiPortInfo& p) { return p.number == number; });
        if (port != ports.end())
            StorePortChoice(r.setting, number, port->name);
    }
}

bool Document::OnNewDocument()
{
    if (TestUIOn()) {
        // The test mode: the connect sequence runs against a module that is
        // not there; no port is opened.
        m_proteus->PostConnectNotification();
        return true;
    }

    // The ports are looked for in the background. A MIDI system that does not
    // answer is told, and the ports are offered as for a port that is gone:
    // the dialog finds them by their names once it answers.
    m_startUpWork = m_portWork->Begin([this] {
        LoadPortSettings();
        if (ConfigureDevice())
            ReopenPorts();
    });
    m_portWork->AskForPorts([this](const PortListing& listing) { SetUpPorts(listing); });
    UpdateFrameTitle();
    return true;
}

void Document::SetUpPorts(const PortListing& listing)
{
    // Port numbers move as devices come and go: each chosen port is looked
    // for by its name. One that is gone is not replaced by whatever port has
    // its number now; the user is told and asked to choose again. A MIDI
    // system that could not list its ports is told as such, and the ports
    // stay as stored: nothing is missing.
    QStringList missing;
    if (listing.result) {
        missing = FindConfiguredPorts(listing);
    } else {
        LoadPortSettings();
        TellListingFailed(listing.result);
    }
    if (!missing.isEmpty())
        ShowMessage(nullptr, msgbox::Ok, true, kPortNotFound, missing.join(QStringLiteral(", ")));
    bool accepted = false;
    if (!missing.isEmpty() || GetInputPort() == -1 || GetOutputPort() == -1)
        accepted |= ConfigureDevice();
    if (GetControllerPort() != -1 && GetControllerPort() == GetInputPort()) {
        ShowMessage(nullptr, msgbox::Ok, true, kInputIsController);
        accepted |= ConfigureDevice();
    }
    if (GetBPort() != -1 && GetBPort() == GetOutputPort()) {
        ShowMessage(nullptr, msgbox::Ok, true, kOutputIsBPort);
        accepted |= ConfigureDevice();
    }
    if (ProgramEnding())
        return;
    if (!listing.result) {
        // Nothing was listed to open: the ports chosen since are looked for anew.
        if (accepted)
            ReopenPorts();
        UpdateFrameTitle();
        return;
    }
    NameUnnamedPorts(listing);

    if (m_proteus->IsInputOpen() || m_proteus->IsOutputOpen())
        m_proteus->ClosePort();
    if (m_alternatePort->IsInputOpen() || m_alternatePort->IsOutputOpen())
        m_alternatePort->ClosePort();

    TLOG(3, u"Opening MIDI ports %x, %x, %x, %x", GetInputPort(), GetOutputPort(), int(m_deviceId),
         GetControllerPort());
    OpenClosedPorts();
    UpdateFrameTitle();
}

void Document::OpenClosedPorts()
{
    // The view names the ports as they open, and the title follows.
    m_portWork->OpenClosed(m_ports, m_deviceId);
}

// ------------------------------------------------------------ the MIDI system's answers

bool Document::WaitsForMidiSystem() const
{
    return m_portWork->Waiting();
}

void Document::TellNoAnswer(bool moduleLate, bool alternateLate)
{
    // When the module's ports opened and only the other pair's open is late,
    // the user is told which port that is.
    const unsigned flags = msgbox::Ok | msgbox::IconWarning;
    if (!alternateLate || moduleLate)
        ShowMessage(nullptr, flags, true, kMidiSystemNoAnswer);
    else if (GetBPort() == -1)
        ShowMessage(nullptr, flags, true, kControllerPortNoAnswer, PortLabel(ControllerPort, GetControllerPort()));
    else if (GetControllerPort() == -1)
        ShowMessage(nullptr, flags, true, kBPortNoAnswer, PortLabel(BPort, GetBPort()));
    else
        ShowMessage(nullptr, flags, true, kAlternatePortsNoAnswer, PortLabel(ControllerPort, GetControllerPort()),
                    PortLabel(BPort, GetBPort()));
}

void Document::TellListingFailed(const MidiResult& result)
{
    const MidiBackend& backend = m_proteus->Backend();
    TLOG(kLogError, u"The MIDI system (%s) did not list its ports: %s", backend.Name(),
         result.detail.isEmpty() ? MidiErrorText(result.code) : result.detail);
    ShowMessage(nullptr, msgbox::Ok | msgbox::IconWarning, true,
                NoJackServer(backend.Name(), result) ? kNoJackServer : kMidiSystemNoAnswer);
}

void Document::WhenFree(std::function<void()> call)
{
    m_held->Run(std::move(call));
}

void Document::SetBusyCursor(bool busy)
{
    if (busy == m_busyCursor || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    m_busyCursor = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

bool Document::RunDeviceDialog(DeviceSettings& fields, QWidget* owner)
{
    ConfigureDeviceDlg dialog(QStringLiteral("Configure Device"), owner);
    // The dialog finds the stored ports by their names.
    for (const PortRoleInfo& r : kPortRoles) {
        dialog.Port(r.role) = fields.Port(r.role);
        dialog.PortName(r.role) = StoredPortName(r.setting);
    }
    dialog.m_deviceId = fields.deviceId;
    dialog.m_longTimeout = fields.longTimeout;
    dialog.m_writeDelay = fields.writeDelay;
    dialog.m_sysExDelay = fields.sysExDelay;
    if (dialog.exec() != QDialog::Accepted)
        return false;
    for (const PortRoleInfo& r : kPortRoles) {
        fields.Port(r.role) = dialog.Port(r.role);
        fields.PortName(r.role) = dialog.PortName(r.role);
    }
    fields.deviceId = dialog.m_deviceId;
    fields.longTimeout = dialog.m_longTimeout;
    fields.writeDelay = dialog.m_writeDelay;
    fields.sysExDelay = dialog.m_sysExDelay;
    return true;
}

bool Document::ConfigureDevice()
{
    DeviceSettings before;
    for (const PortRoleInfo& r : kPortRoles)
        before.Port(r.role) = GetPort(r.role);
    before.deviceId = m_deviceId;
    before.longTimeout = IntSetting(LongTimeout);
    before.writeDelay = IntSetting(WriteDelay);
    before.sysExDelay = IntSetting(SysExDelay);
    DeviceSettings fields = before;
    // The names the ports are stored with, to tell a port found under
    // another number from another port.
    for (const PortRoleInfo& r : kPortRoles)
        before.PortName(r.role) = StoredPortName(r.setting);
    QWidget* owner = m_view ? m_view->window() : nullptr;
    // What the MIDI system answers meanwhile waits for the dialog to end,
    // and for what its caller does then (a new piece of work may replace it).
    m_held->BeginDialog();
    const bool accepted = m_runDeviceDialog ? m_runDeviceDialog(fields) : RunDeviceDialog(fields, owner);
    m_held->EndDialog();
    if (!accepted)
        return false;

    SetIntSetting(LongTimeout, fields.longTimeout);
    SetIntSetting(WriteDelay, fields.writeDelay);
    SetIntSetting(SysExDelay, fields.sysExDelay);
    // The open connections take the new times at once, not at the next open.
    m_proteus->SetTimeout(static_cast<unsigned>(fields.longTimeout));
    m_proteus->SetDelays(fields.writeDelay, fields.sysExDelay);
    m_alternatePort->SetTimeout(static_cast<unsigned>(fields.longTimeout));

    // A port is the same one when the dialog found it under its name, at the
    // number it has now; each is kept with the name the dialog listed it
    // under, so it is found again when its number moves (one the dialog did
    // not name is named from the next listing).
    auto same = [&](PortRole role) {
        const int number = fields.Port(role), was = before.Port(role);
        const QString &name = fields.PortName(role), &wasName = before.PortName(role);
        if (number == was)
            return name.isEmpty() || wasName.isEmpty() || name == wasName;
        return !name.isEmpty() && name == wasName;
    };
    // Another module (or the same one elsewhere): probe it again at the next
    // connect; both of its ports are stored as the dialog chose them.
    const bool anotherModule = !same(PortRole::Input) || !same(PortRole::Output) || fields.deviceId != before.deviceId;
    if (anotherModule) {
        SetIntSetting(Capabilities, 0);
        SetIntSetting(DeviceId, fields.deviceId);
        m_deviceId = static_cast<std::uint8_t>(fields.deviceId);
    }
    for (const PortRoleInfo& r : kPortRoles) {
        const int number = fields.Port(r.role);
        const QString& name = fields.PortName(r.role);
        if ((anotherModule && r.modulePair) || !same(r.role)) {
            // Another port: its pair closes.
            StorePortChoice(r.setting, number, name);
            SetPort(r.role, number);
            continue;
        }
        const QString& wasName = before.PortName(r.role);
        if (number != GetPort(r.role) || (!name.isEmpty() && name != wasName))
            StorePortChoice(r.setting, number, name.isEmpty() ? wasName : name);
        m_ports[RoleIndex(r.role)] = number;
    }
    return true;
}

void Document::OnConfigureMidi()
{
    TLOG(3, u"Attempting to configure MIDI ports");
    // The start-up's ports still wait for the MIDI system: this dialog takes
    // that work over, so the start-up neither tells that it did not answer
    // nor asks again; the ports are looked for once the dialog ends.
    const bool takesOver = WaitsForMidiSystem() && m_portWork->Current() == m_startUpWork;
    if (takesOver)
        m_portWork->GiveUp();
    if (!ConfigureDevice()) {
        if (takesOver && !TestUIOn())
            ReopenPorts();
        return;
    }
    TLOG(3, u"Configure MIDI ports successful - opening ports %x, %x, %x, %x", GetInputPort(), GetOutputPort(),
         int(m_deviceId), GetControllerPort());
    if (!TestUIOn())
        ReopenPorts();
    UpdateAllViews();
}

void Document::ReopenPorts()
{
    // Ports left open without a module answering on them (one that went
    // away, or one whose connect never finished) are opened again, so the
    // same ports reach a module that is back.
    if ((m_proteus->IsInputOpen() || m_proteus->IsOutputOpen() || m_proteus->IsOpening()) && !m_proteus->IsReady())
        m_proteus->ClosePort();
    const bool moduleClosed = !m_proteus->IsInputOpen() && !m_proteus->IsOutputOpen();
    const bool alternateClosed = !m_alternatePort->IsInputOpen() && !m_alternatePort->IsOutputOpen();
    if (!moduleClosed && (!alternateClosed || (GetControllerPort() == -1 && GetBPort() == -1)))
        return; // ports that were not changed stay open and are not reopened
    // The ports are looked for by their names in a listing of now, off this
    // thread, then opened off it.
    m_portWork->Begin();
    m_portWork->AskForPorts([this](const PortListing& listing) {
        if (!listing.result) {
            TellListingFailed(listing.result);
            UpdateAllViews();
            return;
        }
        NameUnnamedPorts(listing);
        const QStringList missing = FindConfiguredPorts(listing);
        if (!missing.isEmpty())
            ShowMessage(nullptr, msgbox::Ok, true, kPortNotFound, missing.join(QStringLiteral(", ")));
        OpenClosedPorts();
        UpdateAllViews();
    });
    UpdateFrameTitle();
}

void Document::SetInputPort(int port)
{
    SetPort(PortRole::Input, port);
}

void Document::SetOutputPort(int port)
{
    SetPort(PortRole::Output, port);
}

void Document::SetControllerPort(int port)
{
    SetPort(PortRole::Controller, port);
}

void Document::SetBPort(int port)
{
    SetPort(PortRole::BPort, port);
}

void Document::SetPort(PortRole role, int port)
{
    if (RoleInfo(role).modulePair)
        m_proteus->ClosePort();
    else
        m_alternatePort->ClosePort();
    m_ports[RoleIndex(role)] = port;
}

void Document::OnShortData(std::uint32_t packed)
{
    TLOG(8, u"%s(0x%x)", u"Document::OnShortData", packed);
    // Only what a keyboard may pass on goes to the module; the channel is the
    // panel's, put in when the message is sent.
    if (!MidiThruMessage(packed, 0))
        return;
    if (!m_proteus->IsReady() || !m_proteus->IsInputOpen() || !m_proteus->IsOutputOpen())
        return;
    const std::uint8_t bytes[4] = {std::uint8_t(packed & 0xFF), std::uint8_t((packed >> 8) & 0xFF),
                                   std::uint8_t((packed >> 16) & 0xFF), std::uint8_t((packed >> 24) & 0xFF)};
    m_proteus->SendShortMidiMessage(bytes);
}

void Document::UpdateChannelRange()
{
    if (m_view)
        m_view->UpdateChannelRange();
}

bool Document::CanCloseFrame()
{
    return !m_view || m_view->QueryClose();
}

void Document::UpdateAllViews()
{
    if (m_view)
        m_view->OnUpdate();
    UpdateFrameTitle();
}

void Document::UpdateFrameTitle()
{
    if (!m_view)
        return;
    if (auto* frame = qobject_cast<Frame*>(m_view->window()))
        frame->OnUpdateFrameTitle();
}
