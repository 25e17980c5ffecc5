#include "app/Document.h"

#include "app/ConfigureDeviceDlg.h"
#include "app/Frame.h"
#include "app/View.h"
#include "core/Logger.h"
#include "core/MessageBox.h"
#include "core/ProgramEnd.h"
#include "core/Settings.h"
#include "core/StringIds.h"
#include "core/ThreadMailbox.h"
#include "midi/MidiBackend.h"
#include "midi/MidiMessages.h"
#include "midi/PortSelection.h"
#include "midi/WaitGuard.h"
#include "module/ParameterIds.h"
#include "connection/Proteus.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>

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
    const QString name = GetGlobalConfigurations().ReadString(PortNameValue(id), QString());
    return name.isEmpty() ? QString::number(number) : u'"' + name + u'"';
}

} // namespace

// Tells once the modal dialog it watches has closed or gone (later, from the
// event loop: when it closes, it may still be the modal one).
class ModalEndWatch final : public QObject {
public:
    explicit ModalEndWatch(std::function<void()> ended) : m_ended(std::move(ended)) {}

    void Watch(QWidget* modal)
    {
        if (modal == m_watched)
            return;
        if (m_watched)
            m_watched->removeEventFilter(this);
        m_watched = modal;
        modal->installEventFilter(this);
        connect(modal, &QObject::destroyed, this, [this] { Ended(); }, Qt::UniqueConnection);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_watched && event->type() == QEvent::Hide)
            Ended();
        return false;
    }

private:
    void Ended()
    {
        QMetaObject::invokeMethod(this, [this] { m_ended(); }, Qt::QueuedConnection);
    }

    std::function<void()> m_ended;
    QPointer<QWidget> m_watched;
};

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
      m_home(std::make_unique<QObject>()),
      m_mailbox(std::make_shared<ThreadMailbox>(m_home.get())),
      m_noAnswer(std::make_unique<QTimer>()),
      m_modalEnd(std::make_unique<ModalEndWatch>([this] { RunHeld(); }))
{
    // Channels 16-31 of a 32-channel module go out on the B port.
    m_proteus->SetAlternatePort(m_alternatePort.get());
    m_noAnswer->setSingleShot(true);
    QObject::connect(m_noAnswer.get(), &QTimer::timeout, m_home.get(), [this] {
        WhenFree([this, work = m_work] {
            if (work == m_work)
                NoAnswer();
        });
    });
    LoadPortSettings();
}

Document::~Document()
{
    // What the MIDI system answers from now on finds no document.
    m_mailbox->Close();
    m_noAnswer->stop();
    m_held.clear();
    m_modalEnd.reset();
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
    m_inputPort = IntSetting(InputPort);
    m_outputPort = IntSetting(OutputPort);
    m_deviceId = static_cast<std::uint8_t>(IntSetting(DeviceId));
    m_bPort = IntSetting(BPort);
    m_controllerPort = IntSetting(ControllerPort);
}

QStringList Document::FindConfiguredPorts(const PortListing& listing)
{
    LoadPortSettings();
    QStringList missing;
    auto find = [&](ConfigurationId id, int& field) {
        const QString name = GetGlobalConfigurations().ReadString(PortNameValue(id), QString());
        if (field == -1 || name.isEmpty())
            return;
        field = ConfiguredPortNumber(id, listing);
        if (field == -1)
            missing << u'"' + name + u'"';
    };
    find(InputPort, m_inputPort);
    find(OutputPort, m_outputPort);
    find(ControllerPort, m_controllerPort);
    find(BPort, m_bPort);
    return missing;
}

void Document::NameUnnamedPorts(const PortListing& listing)
{
    // A choice kept before names were kept, or one the dialog did not name,
    // gets its name now.
    auto name = [&](ConfigurationId id, int number) {
        if (number == -1 || !GetGlobalConfigurations().ReadString(PortNameValue(id), QString()).isEmpty())
            return;
        const std::vector<MidiPortInfo>& ports = IsInputPortSetting(id) ? listing.inputs : listing.outputs;
        const auto port = std::find_if(ports.begin(), ports.end(), [&](const MidiPortInfo& p) { return p.number == number; });
        if (port != ports.end())
            StorePortChoice(id, number, port->name);
    };
    name(InputPort, m_inputPort);
    name(OutputPort, m_outputPort);
    name(ControllerPort, m_controllerPort);
    name(BPort, m_bPort);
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
    BeginWork([this] {
        LoadPortSettings();
        if (ConfigureDevice())
            ReopenPorts();
    });
    m_startUpWork = m_work;
    AskForPorts([this](const PortListing& listing) { SetUpPorts(listing); });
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
    if (!missing.isEmpty() || m_inputPort == -1 || m_outputPort == -1)
        accepted |= ConfigureDevice();
    if (m_controllerPort != -1 && m_controllerPort == m_inputPort) {
        ShowMessage(nullptr, msgbox::Ok, true, kInputIsController);
        accepted |= ConfigureDevice();
    }
    if (m_bPort != -1 && m_bPort == m_outputPort) {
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

    TLOG(3, u"Opening MIDI ports %x, %x, %x, %x", m_inputPort, m_outputPort, int(m_deviceId), m_controllerPort);
    OpenClosedPorts();
    UpdateFrameTitle();
}

void Document::OpenClosedPorts()
{
    GlobalConfigurations& settings = GetGlobalConfigurations();
    const unsigned timeout = settings.GetDword(LongTimeout);
    const unsigned work = m_work;
    // Each open that comes (or fails) is one answer of the work; the view
    // names the ports as opened, and the title follows.
    auto opened = [this, work](bool) {
        if (work != m_work)
            return;
        Answered();
        WhenFree([this] { UpdateAllViews(); });
    };
    if (!m_proteus->IsInputOpen() && !m_proteus->IsOutputOpen() && m_inputPort != -1 && m_outputPort != -1) {
        ++m_waiting;
        m_proteus->OpenPortInBackground(m_inputPort, m_outputPort, m_deviceId, timeout, IntSetting(WriteDelay),
                                        IntSetting(SysExDelay), settings.GetBool(SkipScreenDump), opened);
    }
    // Without a controller keyboard or a B port there is nothing to open: an
    // open of neither side would only run into its time-out and report a
    // port that does not answer.
    if (!m_alternatePort->IsInputOpen() && !m_alternatePort->IsOutputOpen()
        && (m_controllerPort != -1 || m_bPort != -1)) {
        ++m_waiting;
        m_alternatePort->OpenPortInBackground(m_controllerPort, m_bPort, timeout, opened);
    }
    AwaitAnswer();
}

// ------------------------------------------------------------ the MIDI system's answers

void Document::BeginWork(std::function<void()> afterNoAnswer)
{
    ++m_work;
    m_waiting = 0;
    m_noAnswer->stop();
    m_afterNoAnswer = std::move(afterNoAnswer);
}

void Document::AskForPorts(std::function<void(const PortListing&)> then)
{
    const unsigned work = m_work;
    ++m_waiting;
    m_proteus->Backend().ListPortsInBackground([this, work, then, mailbox = m_mailbox](PortListing listing) {
        mailbox->Deliver([this, work, then, listing = std::move(listing)] {
            if (work != m_work || ProgramEnding())
                return;
            // The answer counts from now, though what it leads to may wait.
            Answered();
            WhenFree([this, work, then, listing] {
                if (work == m_work && !ProgramEnding())
                    then(listing);
            });
        });
    });
    AwaitAnswer();
}

void Document::AwaitAnswer()
{
    // Nothing waits when the answers came at once (a MIDI system whose
    // listings and opens never wait).
    if (m_waiting == 0)
        return;
    SetBusyCursor(true);
    m_noAnswer->start(m_proteus->Backend().AnswerLimit());
}

void Document::Answered()
{
    if (m_waiting > 0 && --m_waiting == 0) {
        m_noAnswer->stop();
        SetBusyCursor(false);
    }
}

void Document::NoAnswer()
{
    if (m_waiting == 0)
        return;
    std::function<void()> after = std::move(m_afterNoAnswer);
    // When the module's ports opened and only the other pair's open is late,
    // the user is told which port that is.
    const bool moduleLate = m_proteus->IsOpening();
    const bool alternateLate = m_alternatePort->IsOpening();
    GiveUpWork();
    const unsigned givenUp = m_work;
    TLOG(kLogError, u"The MIDI system (%s) did not answer within %d ms", m_proteus->Backend().Name(),
         int(m_proteus->Backend().AnswerLimit().count()));
    const unsigned flags = msgbox::Ok | msgbox::IconWarning;
    if (!alternateLate || moduleLate)
        ShowMessage(nullptr, flags, true, kMidiSystemNoAnswer);
    else if (m_bPort == -1)
        ShowMessage(nullptr, flags, true, kControllerPortNoAnswer, PortLabel(ControllerPort, m_controllerPort));
    else if (m_controllerPort == -1)
        ShowMessage(nullptr, flags, true, kBPortNoAnswer, PortLabel(BPort, m_bPort));
    else
        ShowMessage(nullptr, flags, true, kAlternatePortsNoAnswer, PortLabel(ControllerPort, m_controllerPort),
                    PortLabel(BPort, m_bPort));
    if (after && givenUp == m_work && !ProgramEnding())
        after();
}

void Document::GiveUpWork()
{
    // What the MIDI system answers later is not used; an open it has not
    // answered is given up.
    BeginWork();
    SetBusyCursor(false);
    if (m_proteus->IsOpening())
        m_proteus->ClosePort();
    if (m_alternatePort->IsOpening())
        m_alternatePort->ClosePort();
    UpdateFrameTitle();
}

void Document::TellListingFailed(const MidiResult& result)
{
    const MidiBackend& backend = m_proteus->Backend();
    TLOG(kLogError, u"The MIDI system (%s) did not list its ports: %s", backend.Name(),
         result.detail.isEmpty() ? MidiErrorText(result.code) : result.detail);
    ShowMessage(nullptr, msgbox::Ok | msgbox::IconWarning, true,
                NoJackServer(backend.Name(), result) ? kNoJackServer : kMidiSystemNoAnswer);
}

bool Document::HoldsAnswers() const
{
    if (WaitGuard::IsWaiting() || m_deviceDialogs > 0)
        return true;
    return qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::activeModalWidget();
}

void Document::WhenFree(std::function<void()> call)
{
    m_held.push_back(std::move(call));
    RunHeld();
}

void Document::RunHeld()
{
    // One runs them at a time, in order; what they hold back in turn runs after them.
    if (m_runningHeld)
        return;
    m_runningHeld = true;
    while (!m_held.empty() && !HoldsAnswers()) {
        std::function<void()> call = std::move(m_held.front());
        m_held.pop_front();
        call();
    }
    m_runningHeld = false;
    if (m_held.empty())
        return;
    // What holds them back: a wait (they run once the outermost one ends),
    // a modal dialog (once it closes), or the device dialog (once it returns).
    if (WaitGuard::IsWaiting()) {
        if (!m_releaseAfterWait) {
            m_releaseAfterWait = true;
            WaitGuard::CallWhenNoWait(m_home.get(), [this] {
                m_releaseAfterWait = false;
                RunHeld();
            });
        }
    } else if (QWidget* modal = qobject_cast<QApplication*>(QCoreApplication::instance())
                                    ? QApplication::activeModalWidget()
                                    : nullptr) {
        m_modalEnd->Watch(modal);
    }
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
    dialog.m_inputPort = fields.inputPort;
    dialog.m_outputPort = fields.outputPort;
    dialog.m_deviceId = fields.deviceId;
    dialog.m_bPort = fields.bPort;
    dialog.m_controllerPort = fields.controllerPort;
    dialog.m_longTimeout = fields.longTimeout;
    dialog.m_writeDelay = fields.writeDelay;
    dialog.m_sysExDelay = fields.sysExDelay;
    // The dialog finds the stored ports by their names.
    GlobalConfigurations& settings = GetGlobalConfigurations();
    dialog.m_inputName = settings.ReadString(PortNameValue(InputPort), QString());
    dialog.m_outputName = settings.ReadString(PortNameValue(OutputPort), QString());
    dialog.m_bPortName = settings.ReadString(PortNameValue(BPort), QString());
    dialog.m_controllerName = settings.ReadString(PortNameValue(ControllerPort), QString());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    fields.inputPort = dialog.m_inputPort;
    fields.outputPort = dialog.m_outputPort;
    fields.deviceId = dialog.m_deviceId;
    fields.bPort = dialog.m_bPort;
    fields.controllerPort = dialog.m_controllerPort;
    fields.longTimeout = dialog.m_longTimeout;
    fields.writeDelay = dialog.m_writeDelay;
    fields.sysExDelay = dialog.m_sysExDelay;
    fields.inputName = dialog.m_inputName;
    fields.outputName = dialog.m_outputName;
    fields.bPortName = dialog.m_bPortName;
    fields.controllerName = dialog.m_controllerName;
    return true;
}

bool Document::ConfigureDevice()
{
    auto storedName = [](ConfigurationId id) {
        return GetGlobalConfigurations().ReadString(PortNameValue(id), QString());
    };
    DeviceSettings before;
    before.inputPort = m_inputPort;
    before.outputPort = m_outputPort;
    before.deviceId = m_deviceId;
    before.bPort = m_bPort;
    before.controllerPort = m_controllerPort;
    before.longTimeout = IntSetting(LongTimeout);
    before.writeDelay = IntSetting(WriteDelay);
    before.sysExDelay = IntSetting(SysExDelay);
    DeviceSettings fields = before;
    // The names the ports are stored with, to tell a port found under
    // another number from another port.
    before.inputName = storedName(InputPort);
    before.outputName = storedName(OutputPort);
    before.bPortName = storedName(BPort);
    before.controllerName = storedName(ControllerPort);
    QWidget* owner = m_view ? m_view->window() : nullptr;
    // What the MIDI system answers meanwhile waits for the dialog to end,
    // and for what its caller does then (a new piece of work may replace it).
    ++m_deviceDialogs;
    const bool accepted = m_runDeviceDialog ? m_runDeviceDialog(fields) : RunDeviceDialog(fields, owner);
    --m_deviceDialogs;
    if (!m_held.empty())
        QMetaObject::invokeMethod(m_home.get(), [this] { RunHeld(); }, Qt::QueuedConnection);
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
    auto same = [](int number, const QString& name, int was, const QString& wasName) {
        if (number == was)
            return name.isEmpty() || wasName.isEmpty() || name == wasName;
        return !name.isEmpty() && name == wasName;
    };
    auto keep = [&](ConfigurationId id, int& field, int number, const QString& name, const QString& wasName) {
        if (number != field || (!name.isEmpty() && name != wasName))
            StorePortChoice(id, number, name.isEmpty() ? wasName : name);
        field = number;
    };
    if (!same(fields.inputPort, fields.inputName, before.inputPort, before.inputName)
        || !same(fields.outputPort, fields.outputName, before.outputPort, before.outputName)
        || fields.deviceId != before.deviceId) {
        // Another module (or the same one elsewhere): probe it again at the next connect.
        SetIntSetting(Capabilities, 0);
        StorePortChoice(InputPort, fields.inputPort, fields.inputName);
        StorePortChoice(OutputPort, fields.outputPort, fields.outputName);
        SetIntSetting(DeviceId, fields.deviceId);
        SetInputPort(fields.inputPort);
        SetOutputPort(fields.outputPort);
        m_deviceId = static_cast<std::uint8_t>(fields.deviceId);
    } else {
        keep(InputPort, m_inputPort, fields.inputPort, fields.inputName, before.inputName);
        keep(OutputPort, m_outputPort, fields.outputPort, fields.outputName, before.outputName);
    }
    if (!same(fields.controllerPort, fields.controllerName, before.controllerPort, before.controllerName)) {
        StorePortChoice(ControllerPort, fields.controllerPort, fields.controllerName);
        SetControllerPort(fields.controllerPort);
    } else {
        keep(ControllerPort, m_controllerPort, fields.controllerPort, fields.controllerName, before.controllerName);
    }
    if (!same(fields.bPort, fields.bPortName, before.bPort, before.bPortName)) {
        StorePortChoice(BPort, fields.bPort, fields.bPortName);
        SetBPort(fields.bPort);
    } else {
        keep(BPort, m_bPort, fields.bPort, fields.bPortName, before.bPortName);
    }
    return true;
}

void Document::OnConfigureMidi()
{
    TLOG(3, u"Attempting to configure MIDI ports");
    // The start-up's ports still wait for the MIDI system: this dialog takes
    // that work over, so the start-up neither tells that it did not answer
    // nor asks again; the ports are looked for once the dialog ends.
    const bool takesOver = WaitsForMidiSystem() && m_work == m_startUpWork;
    if (takesOver)
        GiveUpWork();
    if (!ConfigureDevice()) {
        if (takesOver && !TestUIOn())
            ReopenPorts();
        return;
    }
    TLOG(3, u"Configure MIDI ports successful - opening ports %x, %x, %x, %x", m_inputPort, m_outputPort,
         int(m_deviceId), m_controllerPort);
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
    if (!moduleClosed && (!alternateClosed || (m_controllerPort == -1 && m_bPort == -1)))
        return; // ports that were not changed stay open and are not reopened
    // The ports are looked for by their names in a listing of now, off this
    // thread, then opened off it.
    BeginWork();
    AskForPorts([this](const PortListing& listing) {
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
    m_proteus->ClosePort();
    m_inputPort = port;
}

void Document::SetOutputPort(int port)
{
    m_proteus->ClosePort();
    m_outputPort = port;
}

void Document::SetControllerPort(int port)
{
    m_alternatePort->ClosePort();
    m_controllerPort = port;
}

void Document::SetBPort(int port)
{
    m_alternatePort->ClosePort();
    m_bPort = port;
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
