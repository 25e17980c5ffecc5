#include "app/Application.h"

#include "app/AboutDlg.h"
#include "app/Document.h"
#include "app/Frame.h"
#include "app/QtMessagePresenter.h"
#include "app/View.h"
#include "core/GlobalResources.h"
#include "core/Logger.h"
#include "core/MainWindowRepaint.h"
#include "core/MessageBox.h"
#include "core/ProgramEnd.h"
#include "core/RegistryKey.h"
#include "core/Settings.h"
#include "core/resources/GlobalStyle.h"
#include "dump/LayerChooser.h"
#include "midi/MidiBackend.h"
#include "module/NameLists.h"
#include "module/TriggerSets.h"
#include "ui/framework/ChooseLayerDlg.h"
#include "ui/framework/CommandIds.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// String-table entries: another instance runs; no help file.
constexpr unsigned kAlreadyRunning = 207;
constexpr unsigned kNoHelpFile = 230;
// No viewer could be started for a file or web address (its place is given).
constexpr unsigned kCouldNotOpen = 226;

Application* g_theApp = nullptr;

/// The profile's version below which the configuration file setting is reset.
constexpr std::uint32_t kFirstConfigFileVersion = 0x10004;
/// What a missing or zero profile version counts as.
constexpr std::uint32_t kOldestProfileVersion = 0x10003;

constexpr char16_t kHelpFileName[] = u"tabrine.html";

QString ProfileKey(const QString& section)
{
    return QString::fromUtf16(kProgramRegistryKey) + u'\\' + section;
}

// The signals that end the program as Exit does. Their handler only writes
// the signal's number into a pipe and marks the end as asked for (waits give
// up at their next pass); the user-interface thread reads the pipe.
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_endPipe[2] = {-1, -1};

void PassEndSignal(int signal)
{
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_endPipe[1], &number, 1);
    RequestProgramEnd();
    errno = savedErrno;
}

// Owns what watches for the end of the run: the pipe's notifier, the session
// manager's connections, and the filter that, once the end is under way,
// ends every dialog and message box as its Cancel would as soon as it shows,
// and after an agreed session end turns the session manager's quit into an
// end without a second question.
class EndWatcher final : public QObject {
public:
    EndWatcher(std::function<void()> end, std::function<bool()> ending, std::function<bool()> quitEnds)
        : m_end(std::move(end)), m_ending(std::move(ending)), m_quitEnds(std::move(quitEnds))
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && m_ending()) {
            if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow())
                QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
            return false;
        }
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && m_quitEnds()) {
            m_end();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_end;
    std::function<bool()> m_ending;
    std::function<bool()> m_quitEnds;
};

// Keeps what Exit keeps: the window's place and the changed shared documents.
void SaveRunState(Frame* frame, GlobalStyle* resources)
{
    if (frame)
        frame->SavePosition();
    if (resources)
        resources->SaveDocuments();
}

} // namespace

Application* TheApp()
{
    return g_theApp;
}

void SetTheApp(Application* app)
{
    g_theApp = app;
}

void BuildStartupGlobals()
{
    // Problems of the settings file found from here on are shown once the
    // configuration is open.
    CollectSettingsProblems();
    GetGlobalConfigurations();
    // The start-up logger deletes the previous run's log file before
    // anything of this run is logged.
    TheTmpLogStore();
    BuildTriggerSets();
    GetNameListByNumber(1);
}

Application::Application() = default;

Application::~Application()
{
    // A run that ended without its shutdown (an exception out of the event
    // loop) still lets go of its windows before the resources they use.
    m_frame.reset();
    m_document.reset();
    m_resources.reset();
    if (g_theApp == this)
        g_theApp = nullptr;
}

std::uint32_t Application::CheckProfileVersion()
{
    RegistryKey version(ProfileKey(QStringLiteral("Version")), true);
    std::uint32_t stored = version.ReadDword(QStringLiteral("Version"), 0);
    if (stored == 0)
        stored = kOldestProfileVersion;
    if (stored < kFirstConfigFileVersion) {
        RegistryKey settings(ProfileKey(QString::fromUtf16(kDefaultConfigurationName)), true);
        settings.WriteString(QStringLiteral("ConfigFile"), QString::fromUtf16(kDefaultConfigurationFile));
    }
    version.WriteDword(QStringLiteral("Version"), kProfileVersion);
    return kProfileVersion;
}

QString Application::InstanceLockName(const QString& configuration)
{
    // Percent-encoding leaves letters, digits and "-._~" as they are and
    // turns everything else (separators, blanks, quotes) into plain text.
    return QStringLiteral("TabrineInstanceEvent_")
           + QString::fromLatin1(QUrl::toPercentEncoding(configuration)) + QStringLiteral(".lock");
}

QString Application::InstanceLockFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

bool Application::HoldsInstanceLock() const
{
    return m_instanceLock && m_instanceLock->isLocked();
}

bool Application::InitInstance(const QString& commandLine)
{
    m_exitCode = ExitOk;
    m_endRequested = false;
    m_sessionEndAgreed = false;
    // The end handlers come before anything shows a box or starts a thread:
    // an end asked for from here on goes through the normal shutdown.
    if (m_options.endOnSignals)
        InstallEndHandlers();
    if (m_options.installMessagePresenter) {
        m_presenter = std::make_shared<QtMessagePresenter>();
        SetMessagePresenter(m_presenter);
    }

    // The shared resources: colours, skin, the four shared documents.
    m_resources = std::make_unique<GlobalStyle>();
    if (m_options.locations)
        m_resources->SetDataLocations(*m_options.locations);
    m_resources->Initialise();

    CheckProfileVersion();

    const ConfigurationChoice configuration = ChooseConfiguration(commandLine);
    GlobalConfigurations& settings = GetGlobalConfigurations();
    settings.SetKeyName(configuration.name);
    settings.SetString(ConfigFile, configuration.fileName);
    ShowSettingsProblems();
    if (!configuration.warning.isEmpty())
        ShowMessage(nullptr, msgbox::Ok | msgbox::IconWarning, false, kPlainText, configuration.warning);

    TLOG(kLogNotice, u"Tabrine initialised");
    if (EndAskedFor())
        return false;

    // One running instance per configuration: one atomic acquire of a lock
    // file that the system lets go of when the process ends, however it ends.
    const QString lockFolder = InstanceLockFolder();
    QDir().mkpath(lockFolder);
    m_instanceLock = std::make_unique<QLockFile>(QDir(lockFolder).filePath(InstanceLockName(configuration.name)));
    m_instanceLock->setStaleLockTime(0);
    if (!m_instanceLock->tryLock(0)) {
        m_instanceLock.reset();
        ShowMessage(nullptr, msgbox::Ok, false, kAlreadyRunning);
        m_exitCode = ExitAlreadyRunning;
        return false;
    }
    m_started = true;
    if (EndAskedFor())
        return false;
    // The configuration names the MIDI system: its client (slow to make on
    // JACK) is made while the windows are built.
    if (!m_options.backend)
        CurrentMidiBackend()->Prepare();

    // The document, the main window around the panel, the panel bound, then the ports.
    m_document = std::make_unique<Document>(m_options.backend);
    if (m_options.onDocumentCreated)
        m_options.onDocumentCreated(*m_document);
    m_frame = std::make_unique<Frame>(*m_document);
    Frame* frame = m_frame.get();
    if (m_presenter)
        m_presenter->SetMainWindow(frame);
    InstallLayerChooser(frame);
    // A wait paints what has changed, not the whole window, on every pass.
    SetMainWindowRepaint([window = QPointer<Frame>(frame)] {
        if (window) {
            window->RefreshTitle();
            Frame::PaintInvalid(window);
        }
    });
    frame->SetHelpHandler(cmd::HelpFinder, [this] { OnHelp(); });
    frame->SetHelpHandler(cmd::WebSite, [this] { OnWebSite(); });
    frame->SetHelpHandler(cmd::ReadMe, [this] { OnReadMe(); });
    frame->SetHelpHandler(cmd::About, [this] { OnAppAbout(); });
    frame->SetAboutAvailable(HasAboutBox());

    frame->GetView()->SetEditorPopups(m_options.editorPopups);
    frame->GetView()->OnInitialUpdate();
    frame->FitToPanel();
    if (EndAskedFor())
        return false;
    // The window shows before the ports are looked for: a MIDI system that
    // is slow to answer (or does not) holds up nothing on the screen, and the
    // set-up's boxes and dialog come over the window.
    frame->OnUpdateFrameTitle();
    if (m_options.showMainWindow)
        frame->show();
    if (!m_document->OnNewDocument()) {
        // A dialog or box of the ports' set-up that the end cancelled is no failure.
        if (EndAskedFor())
            return false;
        m_exitCode = ExitNoDocument;
        return false;
    }
    if (EndAskedFor())
        return false;
    frame->OnUpdateFrameTitle();
    return true;
}

bool Application::CatchEndSignals()
{
    if (g_endPipe[0] != -1)
        return true;
    if (::pipe2(g_endPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_endPipe[0] = g_endPipe[1] = -1;
        return false;
    }
    struct sigaction action {};
    action.sa_handler = PassEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kEndSignals)
        ::sigaction(signal, &action, nullptr);
    return true;
}

void Application::InstallEndHandlers()
{
    auto watcher = std::make_unique<EndWatcher>([this] { EndWithoutAsking(); }, [this] { return m_endRequested; },
                                                [this] { return m_sessionEndAgreed; });
    if (!CatchEndSignals()) {
        TLOG(kLogError, u"Cannot watch for the signals that end Tabrine: %s", QString::fromLocal8Bit(std::strerror(errno)));
    } else {
        auto* notifier = new QSocketNotifier(g_endPipe[0], QSocketNotifier::Read, watcher.get());
        QObject::connect(notifier, &QSocketNotifier::activated, watcher.get(), [this] { TakeEndSignals(); });
    }
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(
            gui, &QGuiApplication::commitDataRequest, watcher.get(),
            [this](QSessionManager& manager) {
                const bool mayAsk = manager.allowsInteraction();
                if (!OnSessionEnd(mayAsk))
                    manager.cancel();
                if (mayAsk)
                    manager.release();
            },
            Qt::DirectConnection);
        QObject::connect(
            gui, &QGuiApplication::saveStateRequest, watcher.get(),
            [this](QSessionManager&) { SaveRunState(m_frame.get(), m_resources.get()); }, Qt::DirectConnection);
    }
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(watcher.get());
    m_endWatcher = std::move(watcher);
}

void Application::TakeEndSignals()
{
    if (g_endPipe[0] == -1)
        return;
    unsigned char numbers[16];
    int signal = 0;
    for (ssize_t n; (n = ::read(g_endPipe[0], numbers, sizeof numbers)) > 0;)
        signal = numbers[n - 1];
    if (signal == 0 || m_endRequested)
        return;
    TLOG(kLogNotice, u"Ending on signal %d", signal);
    EndWithoutAsking();
}

bool Application::EndAskedFor()
{
    if (m_endWatcher)
        TakeEndSignals();
    return m_endRequested;
}

void Application::RemoveEndHandlers()
{
    if (!m_endWatcher)
        return;
    if (g_endPipe[0] != -1) {
        for (const int signal : kEndSignals)
            ::signal(signal, SIG_DFL);
        ::close(g_endPipe[0]);
        ::close(g_endPipe[1]);
        g_endPipe[0] = g_endPipe[1] = -1;
    }
    m_endWatcher.reset();
}

bool Application::OnSessionEnd(bool mayAsk)
{
    // An editor with unsaved changes asks, as it does when the window closes.
    if (mayAsk && m_document && !m_document->CanCloseFrame())
        return false;
    TLOG(kLogNotice, u"The desktop session ends");
    SaveRunState(m_frame.get(), m_resources.get());
    // The session manager's quit that follows ends the run without asking again.
    m_sessionEndAgreed = true;
    return true;
}

void Application::EndWithoutAsking()
{
    m_endRequested = true;
    // Every wait for the module gives up at its next pass, and what runs long
    // (a connect, a backup, a restore) stops there.
    RequestProgramEnd();
    // Open dialogs and message boxes end as their Cancel would.
    for (int i = 0; i < 32; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal)
            break;
    }
    if (m_frame)
        m_frame->SavePosition();
    // Every event loop ends; ExitInstance then saves and lets go as on Exit.
    QCoreApplication::exit(ExitOk);
}

int Application::ExitInstance()
{
    // The main window and the document go first (the ports close), then the
    // program's own shutdown.
    SetMainWindowRepaint({});
    SetLayerChooser(nullptr);
    if (m_presenter)
        m_presenter->SetMainWindow(nullptr);
    m_frame.reset();
    m_document.reset();
    ReleaseDefaultMidiBackend();
    TLOG(kLogNotice, u"Tabrine shutdown");
    // Only an instance that ran saves the shared documents: a refused second
    // instance of a configuration must not write over the running one's work.
    if (m_resources) {
        if (m_started)
            m_resources->Shutdown();
        m_resources.reset();
    }
    if (m_instanceLock) {
        m_instanceLock->unlock();
        m_instanceLock.reset();
    }
    m_started = false;
    RemoveEndHandlers();
    // The end is over: a test's next run starts afresh.
    ClearProgramEnd();
    if (m_presenter) {
        SetMessagePresenter(nullptr);
        m_presenter.reset();
    }
    return m_exitCode;
}

// ------------------------------------------------------------------ help

bool Application::OpenUrl(const QUrl& url)
{
    const bool opened = m_options.openUrl ? m_options.openUrl(url) : QDesktopServices::openUrl(url);
    // Without a viewer nothing would happen on screen: the user is told
    // where the file or page is, to open it another way.
    if (!opened) {
        const QString place = url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString();
        ShowMessage(m_frame.get(), msgbox::Ok | msgbox::IconWarning, true, kCouldNotOpen, place);
    }
    return opened;
}

QString Application::HelpFilePath(const QString& programFolder)
{
    if (programFolder.isEmpty())
        return QString();
    const QDir folder(programFolder);
    const QString beside = folder.filePath(QString::fromUtf16(kHelpFileName));
    if (QFileInfo::exists(beside))
        return beside;
    return QDir::cleanPath(folder.filePath(QStringLiteral("../help/") + QString::fromUtf16(kHelpFileName)));
}

QUrl Application::WebSiteUrl()
{
    return QUrl(QStringLiteral("https://www.brimcote.com/"));
}

void Application::OnHelp()
{
    const QString programFolder =
        m_options.programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_options.programFolder;
    const QString path = HelpFilePath(programFolder);
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        ShowMessage(nullptr, msgbox::Ok, true, kNoHelpFile);
        return;
    }
    OpenUrl(QUrl::fromLocalFile(path));
}

void Application::OnWebSite()
{
    OpenUrl(WebSiteUrl());
}

void Application::OnReadMe()
{
    GlobalResources* resources = TheGlobalResources();
    const QString path = resources ? resources->GetDataFilePath(false, QStringLiteral("ReadMe.txt")) : QString();
    if (!path.isEmpty())
        OpenUrl(QUrl::fromLocalFile(path));
}

bool Application::HasAboutBox()
{
    return true;
}

void Application::OnAppAbout()
{
    // The box tells about the module the document talks to, if there is one.
    CAboutDlg about(QStringLiteral("About Box"), m_document ? &m_document->GetProteus() : nullptr, m_frame.get());
    if (m_options.runAboutBox)
        m_options.runAboutBox(about);
    else
        about.exec();
}
