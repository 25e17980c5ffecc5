// The main panel on a real X display as a screen-reader user meets it: read
// over the AT-SPI bus by a reader (pyatspi, as Orca reads), a whole connect
// listened to over that bus, and the focus coming back to the control it
// left when a popup or dialog closes, under a window manager.
//
// The AT-SPI test needs a session bus of its own with the accessibility bus
// (at-spi2-core) and the reader (python3-pyatspi), which scripts/deps.sh
// installs; it runs this program again under dbus-run-session, and skips,
// saying what is missing, where they are not there.
#include "../app/ViewFixture.h"
#include "EditorTestSupport.h"
#include "EveryWindow.h"

#include "app/ConfigureDeviceDlg.h"
#include "app/Frame.h"
#include "app/OptionsDlg.h"
#include "core/MessageBox.h"
#include "editors/EditPopup.h"
#include "editors/EditorPopups.h"
#include "editors/SplitsPopup.h"
#include "editors/TuningEditPopup.h"
#include "module/ParameterIds.h"
#include "midi/WaitGuard.h"
#include "module/ValueFormats.h"
#include "support/Screenshots.h"
#include "support/SlowPortsBackend.h"
#include "support/WindowManager.h"
#include "ui/controls/ButtonCtrl.h"
#include "ui/controls/EditCtrls.h"
#include "ui/controls/EnvGraphCtrl.h"
#include "ui/controls/KeyBoardCtrl.h"
#include "ui/controls/LoggerPopup.h"
#include "ui/controls/ObjectSelectCtrl.h"
#include "ui/controls/ProgressCtrl.h"
#include "ui/controls/ProgressOverlay.h"
#include "ui/controls/SelectionPopups.h"
#include "ui/controls/SwitchCtrl.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/controls/ValueMenuCtrl.h"
#include "ui/framework/Caption.h"
#include "ui/framework/CommandIds.h"
#include "ui/framework/LabelCtrl.h"
#include "ui/reader/ReaderSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>

namespace {

// Set in the run on a bus of its own (XServer.h then keeps the bus).
constexpr const char* kChildMark = "TABRINE_TEST_SESSION_BUS";

// The reader: the sliders, buttons and text fields of the application with
// process id argv[1], one a line: role, name, then value, minimum and
// maximum where the control has a value, and "checked" where it is; for a
// text field its text, the line at the caret and the text as a reader
// speaks it as the field takes the focus (Orca: run of attributes by run,
// from the first run's start to the last run's end).
const char* const kReader = R"PY(
import sys, time
import pyatspi

def walk(o):
    yield o
    for i in range(o.childCount):
        c = o.getChildAtIndex(i)
        if c is not None:
            yield from walk(c)

pid = int(sys.argv[1])
# The application comes on the bus when its accessibility starts: looked for
# until it is there, for two minutes at most.
deadline = time.monotonic() + 120
while True:
    apps = [a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.get_process_id() == pid]
    if (apps and apps[0].childCount > 0) or time.monotonic() > deadline:
        break
    time.sleep(0.2)
if not apps or apps[0].childCount == 0:
    print("no application with process id %d on the accessibility bus" % pid, file=sys.stderr)
    sys.exit(2)
for o in walk(apps[0]):
    role = o.getRoleName()
    if role in ("text", "entry"):
        t = o.queryText()
        line = t.getTextAtOffset(t.caretOffset, pyatspi.TEXT_BOUNDARY_LINE_START)[0]
        runs = []
        offset = 0
        while offset < t.characterCount:
            attributes, start, end = t.getAttributeRun(offset)
            runs.append((max(start, offset), end))
            offset = max(end, offset + 1)
        spoken = t.getText(runs[0][0], runs[-1][1]) if runs else ""
        print("\t".join([role, o.name, t.getText(0, -1), line.rstrip("\n"), spoken]))
        continue
    if role not in ("slider", "push button", "toggle button", "check box"):
        continue
    line = [role, o.name]
    try:
        v = o.queryValue()
        line += ["%g" % v.currentValue, "%g" % v.minimumValue, "%g" % v.maximumValue]
    except NotImplementedError:
        pass
    if o.getState().contains(pyatspi.STATE_CHECKED):
        line.append("checked")
    print("\t".join(line))
)PY";

// The listener: prints "registered" once it listens, then the value, name and
// checked-state changes the application with process id argv[1] announces,
// one a line: event, role, name (and the new value of a value change), until
// its input ends.
const char* const kListener = R"PY(
import os, sys
import pyatspi
from gi.repository import GLib

pid = int(sys.argv[1])

def heard(event):
    try:
        if event.source is None or event.source.get_application().get_process_id() != pid:
            return
        line = [event.type, event.source.getRoleName(), event.source.name]
        if event.type.endswith("accessible-value"):
            line.append("%g" % event.source.queryValue().currentValue)
        print("\t".join(str(x) for x in line), flush=True)
    except Exception as e:
        print("error\t%s" % e, flush=True)

pyatspi.Registry.registerEventListener(heard, "object:property-change:accessible-value",
                                       "object:property-change:accessible-name", "object:state-changed:checked")

def input_came(channel, condition):
    if condition & GLib.IOCondition.IN and os.read(0, 4096):
        return True
    pyatspi.Registry.stop()
    return False

GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.PRIORITY_DEFAULT,
                  GLib.IOCondition.IN | GLib.IOCondition.HUP, input_came)
print("registered", flush=True)
pyatspi.Registry.start(gil=False)
)PY";

// The hearer: prints "ready", then, until a line or the end comes on its
// input, the value and name changes the application with process id
// argv[1] announces, one a line: event, role, name and, for a value change,
// what a reader speaks of it: a spin box's text, a slider's number, else the
// name.
const char* const kHearer = R"PY(
import sys
import pyatspi
from gi.repository import GLib

pid = int(sys.argv[1])

def heard(event):
    try:
        source = event.source
        if source is None or source.get_application().get_process_id() != pid:
            return
        role = source.getRoleName()
        line = [event.type, role, source.name]
        if event.type.endswith("accessible-value"):
            if role == "spin button":
                line.append(source.queryText().getText(0, -1))
            elif role == "slider":
                line.append("%g" % source.queryValue().currentValue)
            else:
                line.append(source.name)
        print("\t".join(str(x) for x in line), flush=True)
    except Exception as e:
        print("error\t%s" % e, flush=True)

def stop(channel, condition):
    pyatspi.Registry.stop()
    return False

pyatspi.Registry.registerEventListener(heard, "object:property-change:accessible-value",
                                       "object:property-change:accessible-name")
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, stop)
print("ready", flush=True)
pyatspi.Registry.start()
)PY";

// The listener across a connect: prints "ready"; the first source whose
// name it finds to be "Listener mark" is the probe, and it answers "marked".
// From then on it keeps, for every event the application with process id
// argv[1] sends, one line: the event, its first detail, a number for its
// source (the same for the same source), the source's role and name, and
// whether the window it is in shows ("shown" or "hidden"). At a description
// change of the probe it prints the lines and stops.
const char* const kConnectListener = R"PY(
import sys
import pyatspi

pid = int(sys.argv[1])
sources = {}
lines = []
probe = None

def window_of(o):
    while True:
        p = o.parent
        if p is None or p.getRole() == pyatspi.ROLE_APPLICATION:
            return o
        o = p

def source_of(o):
    if o not in sources:
        try:
            if o.get_application().get_process_id() != pid:
                sources[o] = None
            else:
                shown = window_of(o).getState().contains(pyatspi.STATE_SHOWING)
                sources[o] = [str(len(sources)), o.getRoleName(), "shown" if shown else "hidden"]
        except Exception:
            sources[o] = [str(len(sources)), "gone", "gone"]
    return sources[o]

def name_of(o):
    try:
        return o.name
    except Exception:
        return ""

def heard(event):
    global probe
    try:
        o = event.source
        if o is None or source_of(o) is None:
            return
        if probe is None:
            if event.type.endswith("accessible-name") and name_of(o) == "Listener mark":
                probe = o
                print("marked", flush=True)
            return
        if o == probe:
            if event.type.endswith("accessible-description"):
                print("\n".join(lines), flush=True)
                pyatspi.Registry.stop()
            return
        source = source_of(o)
        lines.append("\t".join([event.type, str(event.detail1), source[0], source[1], name_of(o), source[2]]))
    except Exception as e:
        lines.append("error\t%s" % e)

# A loaded machine may answer slowly: no question is given up before a minute.
pyatspi.setTimeout(60000, 60000)
pyatspi.Registry.registerEventListener(heard, "object:", "focus:", "window:")
print("ready", flush=True)
pyatspi.Registry.start()
)PY";

QString SystemPython() { return QStringLiteral("/usr/bin/python3"); }

// What the reader lacks here; empty when it has all it needs.
QString ReaderMissing()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty())
        return QStringLiteral("dbus-run-session (dbus-daemon) is not installed");
    if (!QFile::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher")) &&
        QStandardPaths::findExecutable(QStringLiteral("at-spi-bus-launcher")).isEmpty())
        return QStringLiteral("at-spi2-core (the accessibility bus) is not installed");
    QProcess probe;
    probe.start(SystemPython(), {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("python3-pyatspi (the reader) is not installed");
    return {};
}

// A hearer script running beside the test: the lines it printed so far.
class Hearer {
public:
    explicit Hearer(QWidget* panel) : m_probe(panel)
    {
        m_probe.setGeometry(0, 0, 1, 1);
        m_probe.show();
    }
    ~Hearer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(30000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Starts the script and waits until the application knows it listens:
    // a name change of a probe label comes back.
    bool Start(const char* text)
    {
        QFile file(m_dir.filePath(QStringLiteral("hearer.py")));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0)
            return false;
        file.close();
        m_process.start(SystemPython(), {file.fileName(), QString::number(QCoreApplication::applicationPid())});
        if (Next([](const QString& line) { return line == QLatin1String("ready"); }).isEmpty())
            return false;
        int probe = 0;
        return QTest::qWaitFor(
            [&] {
                m_probe.setAccessibleName(QStringLiteral("Reader probe %1").arg(++probe));
                return !Next([](const QString& line) { return line.contains(QLatin1String("Reader probe")); }, 500)
                            .isEmpty();
            },
            60000);
    }

    // Waits for the next line that matches, up to timeout; the line, else empty.
    QString Next(const std::function<bool(const QString&)>& matches, int timeout = 30000)
    {
        QString found;
        (void)QTest::qWaitFor(
            [&] {
                while (m_process.canReadLine()) {
                    const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
                    m_lines << line;
                    if (matches(line)) {
                        found = line;
                        return true;
                    }
                }
                return m_process.state() == QProcess::NotRunning;
            },
            timeout);
        return found;
    }

    QString Heard() { return m_lines.join(QLatin1Char('\n')) + QString::fromUtf8(m_process.readAllStandardError()); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QLabel m_probe;
    QStringList m_lines;
};

// A widget of in that draws nothing and shows, through which a test tells a
// listener script something (a hidden one tells a reader nothing).
class Probe : public QWidget {
public:
    explicit Probe(QWidget* in) : QWidget(in)
    {
        setGeometry(0, 0, 1, 1);
        show();
    }
};

// Runs the current test again in a process of its own under a session bus
// of its own (with the accessibility bus on it), and checks that it passed.
void RunAgainOnABusOfItsOwn()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildMark), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    child.start(QStringLiteral("dbus-run-session"),
                {QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromLatin1(info->test_suite_name()),
                                                             QString::fromLatin1(info->name()))});
    ASSERT_TRUE(child.waitForFinished(360000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// A process without a session bus of its own (the test as ctest starts it)
// runs the test again on one and ends it here; it skips, saying what is
// missing, where the reader cannot run.
#define ON_A_BUS_OF_ITS_OWN()                                                                                   \
    if (qEnvironmentVariableIsEmpty(kChildMark)) {                                                              \
        const QString missing = ReaderMissing();                                                                \
        if (!missing.isEmpty())                                                                                 \
            GTEST_SKIP() << "No screen-reader bus to read the panel over: " << missing.toStdString()            \
                         << " (scripts/deps.sh installs it)";                                                   \
        RunAgainOnABusOfItsOwn();                                                                               \
        return;                                                                                                 \
    }

class ScreenReaderXDisplayTest : public viewtest::ViewFixture {
protected:
    void SetUp() override { ShowPanel(R"({"base": "full"})", true); }
    // The panel with the program's editors on a module of profileJson,
    // connected or not, shown.
    void ShowPanel(const QByteArray& profileJson, bool connect)
    {
        presenter = std::make_shared<editortests::ScriptedPresenter>();
        SetMessagePresenter(presenter);
        Start(profileJson);
        view->SetEditorPopups(EditorPopupRows());
        if (connect)
            Connect();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void TearDown() override
    {
        ViewFixture::TearDown();
        SetMessagePresenter(nullptr);
    }

    // Writes a reader's script into dir and starts it on this program.
    static bool StartScript(const QTemporaryDir& dir, const char* text, QProcess& reader)
    {
        const QString script = dir.filePath(QStringLiteral("reader.py"));
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0)
            return false;
        file.close();
        reader.start(SystemPython(), {script, QString::number(QCoreApplication::applicationPid())});
        return true;
    }
    // Waits (two minutes at most) for the script to end, and checks that it ended well.
    static void EndScript(QProcess& reader)
    {
        const bool done = QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 120000);
        if (!done) {
            reader.kill();
            reader.waitForFinished(5000);
        }
        const QString err = QString::fromUtf8(reader.readAllStandardError());
        EXPECT_TRUE(done && reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0)
            << err.toStdString();
    }

    // Runs a reader's script about this program, the event loop answering it
    // meanwhile. With act, the script is the listener: once it hears this
    // program, act runs, and the script listens until it has heard every line
    // expected() gives (asked after act), or for two minutes at most. The
    // lines it printed, without the probe's.
    QStringList RunScript(const char* text, const std::function<void()>& act = {},
                          const std::function<QStringList()>& expected = {})
    {
        constexpr int kBound = 120000; // what the reader waits for comes long before
        QTemporaryDir dir;
        QProcess reader;
        if (!StartScript(dir, text, reader))
            return {};
        QByteArray output;
        auto lines = [&] {
            output += reader.readAllStandardOutput();
            return QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        };
        if (act) {
            // The listener hears this program once the program has learnt that
            // it listens: a probe's name changes (at every tenth look, so as
            // not to flood the bus) until the listener hears it.
            // It is a shown widget of the panel: a hidden one tells a reader nothing.
            Probe probe(view.get());
            int looks = 0;
            const QString probeName = QStringLiteral("Listener probe ");
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    if (reader.state() == QProcess::NotRunning)
                        return true;
                    for (const QString& line : lines())
                        if (line.contains(probeName))
                            return true;
                    if (looks++ % 10 == 0)
                        probe.setAccessibleName(probeName + QString::number(looks));
                    return false;
                },
                kBound))
                << "the listener heard no probe";
            act();
            const bool heard = QTest::qWaitFor(
                [&] {
                    const QStringList got = lines();
                    if (reader.state() == QProcess::NotRunning)
                        return true;
                    for (const QString& line : expected())
                        if (!got.contains(line))
                            return false;
                    return true;
                },
                kBound);
            EXPECT_TRUE(heard) << "the listener heard:\n" << lines().join(QLatin1Char('\n')).toStdString();
            reader.closeWriteChannel();
        }
        EndScript(reader);
        QStringList result;
        for (const QString& line : lines())
            if (line != QStringLiteral("registered") && !line.contains(QStringLiteral("Listener probe ")))
                result.append(line);
        return result;
    }
    // Runs a listener script that prints "ready" once it listens and ends by
    // itself; act runs after "ready" (the script's process is `running`
    // meanwhile). Its lines.
    QStringList RunListener(const char* text, const std::function<void()>& act)
    {
        QTemporaryDir dir;
        QProcess reader;
        if (!StartScript(dir, text, reader))
            return {};
        running = &reader;
        EXPECT_TRUE(QTest::qWaitFor([&] { return reader.canReadLine() || reader.state() == QProcess::NotRunning; }, 120000));
        EXPECT_EQ(reader.readLine().trimmed(), QByteArray("ready"));
        act();
        EndScript(reader);
        running = nullptr;
        return QString::fromUtf8(reader.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Names probe (a shown widget) "Listener mark" for RunListener's
    // listener, told again now and then (not to flood a slow listener)
    // until the listener answers that it heard it: then the application
    // knows the listener and sends it every event. Whether it answered so.
    bool MarkListener(QWidget& probe)
    {
        probe.setAccessibleName(QStringLiteral("Listener mark"));
        QElapsedTimer told;
        if (!QTest::qWaitFor(
                [&] {
                    if (!told.isValid() || told.elapsed() > 250) {
                        QAccessibleEvent event(&probe, QAccessible::NameChanged);
                        QAccessible::updateAccessibility(&event);
                        told.start();
                    }
                    return running->canReadLine();
                },
                120000))
            return false;
        return running->readLine().trimmed() == QByteArray("marked");
    }
    QStringList Read() { return RunScript(kReader); }
    // Waits for the end of the fixture's connect to be said (later than
    // the connect, once all settles), so that a test's listener hears only
    // its own notices.
    void WaitForTheConnectsEnd()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view->IsProgressActive() && !view->HasProgressEndToSay(); }));
    }
    // Whether window's notices have said words (a reader is told of them
    // once the work that led to them is over).
    static bool Notified(QWidget* window, const QString& words)
    {
        for (QLabel* notice : window->findChildren<QLabel*>(QStringLiteral("readerNotice"), Qt::FindDirectChildrenOnly))
            if (QAccessibleInterface* told = QAccessible::queryAccessibleInterface(notice);
                told && told->text(QAccessible::Name) == words)
                return true;
        return false;
    }
    // The words of window's notices, for a message.
    static std::string NoticesIn(QWidget* window)
    {
        QStringList words;
        for (QLabel* notice : window->findChildren<QLabel*>(QStringLiteral("readerNotice"), Qt::FindDirectChildrenOnly))
            words << QAccessible::queryAccessibleInterface(notice)->text(QAccessible::Name);
        return "the window's notices: " + words.join(QStringLiteral(" | ")).toStdString();
    }
    // The notices a reader speaks among kConnectListener's lines (fields:
    // event, detail, source, role, name, shown): the lines that come to show.
    static QStringList Notices(const QStringList& heard)
    {
        QStringList spoken;
        for (const QString& line : heard) {
            const QStringList f = line.split(QLatin1Char('\t'));
            if (f.size() >= 6 && f[0] == QLatin1String("object:state-changed:showing") && f[1] == QLatin1String("1") &&
                f[3] == QLatin1String("notification"))
                spoken << f[4];
        }
        return spoken;
    }
    // The tuning editor (as OpenTuningEditor) with its Scala import button,
    // whose file dialog is the real one, answered as a user does.
    TuningEditPopup* OpenForScalaImport()
    {
        SetFileDialogScript({});
        TuningEditPopup* tuning = OpenTuningEditor();
        return tuning && tuning->Button(1014) ? tuning : nullptr;
    }
    // A scale of quarter tones, "quarter.scl", written in folder: its path.
    static QString WriteQuarterTones(const QTemporaryDir& folder)
    {
        QByteArray scale = "! quarter.scl\nQuarter tones\n 12\n!\n";
        for (int i = 1; i <= 12; ++i)
            scale += QByteArray::number(i == 12 ? 1200.0 : i * 50.0, 'f', 1) + '\n';
        return editortests::WriteFileIn(folder, QStringLiteral("quarter.scl"), scale);
    }
    // Presses import (the tuning editor's Scala import) and answers its file
    // dialog as a user does: path chosen and accepted, or cancelled.
    static void ImportScala(ButtonCtrl* import, const QString& path, bool accept)
    {
        editortests::When([] { return qobject_cast<FileDialogBase*>(QApplication::activeModalWidget()) != nullptr; },
                          [&] {
                              auto* dialog = qobject_cast<FileDialogBase*>(QApplication::activeModalWidget());
                              if (accept) {
                                  dialog->selectFile(path);
                                  QMetaObject::invokeMethod(dialog, "accept");
                              } else {
                                  dialog->reject();
                              }
                          });
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
        QCoreApplication::sendEvent(import, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
        QCoreApplication::sendEvent(import, &release);
    }
    static QString Line(const QStringList& lines, const QString& start)
    {
        for (const QString& line : lines)
            if (line.startsWith(start))
                return line;
        return {};
    }

    // The preset editor, shown and active.
    EditPopup* OpenPresetEditor()
    {
        auto* editor = dynamic_cast<EditPopup*>(view->GetPopup(View::EditPopup));
        if (!editor)
            return nullptr;
        if (!editor->isVisible())
            view->ItemAs<PopupSwitchCtrl>(View::EditPresetItem)->Toggle();
        if (!QTest::qWaitFor([&] { return editor->isVisible(); }))
            return nullptr;
        editor->activateWindow();
        return QTest::qWaitForWindowActive(editor) ? editor : nullptr;
    }
    // The tuning editor of a preset on a user tuning, shown and active.
    TuningEditPopup* OpenTuningEditor()
    {
        link->withDevice([&](sim::Device&) { module->setParameterValue(PRESET_KBD_TUNE, 13); });
        EditPopup* editor = OpenPresetEditor();
        if (!editor)
            return nullptr;
        auto* tuning = dynamic_cast<TuningEditPopup*>(editor->ChildPopup(QStringLiteral("Tuning")));
        if (!tuning)
            return nullptr;
        if (!tuning->isVisible())
            editor->ChildSwitch(EditPopup::EditTuningItem)->Toggle();
        if (!QTest::qWaitFor([&] { return tuning->isVisible() && tuning->CoarseSlider(1)->isEnabled(); }))
            return nullptr;
        tuning->activateWindow();
        return QTest::qWaitForWindowActive(tuning) ? tuning : nullptr;
    }

    std::shared_ptr<editortests::ScriptedPresenter> presenter;
    /// The listener's process while RunListener runs it.
    QProcess* running = nullptr;
};

TEST_F(ScreenReaderXDisplayTest, AReaderOnTheAccessibilityBusHearsTheVolumeAndThePreset)
{
    ON_A_BUS_OF_ITS_OWN();

    auto* volume = qobject_cast<TrackerCtrl*>(view->Item(View::VolumeItem));
    ASSERT_NE(volume, nullptr);
    const int value = volume->Value();
    const QStringList before = Read();
    const QString volumeLine = Line(before, QStringLiteral("slider\tVolume: "));
    EXPECT_EQ(volumeLine, QStringLiteral("slider\tVolume: %1\t%1\t%2\t%3")
                              .arg(value)
                              .arg(volume->Minimum())
                              .arg(volume->Maximum()))
        << before.join(QLatin1Char('\n')).toStdString();
    auto* preset = dynamic_cast<SelectLogic*>(view->Item(View::PresetItem));
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(Line(before, QStringLiteral("push button\tPreset: ")),
              QStringLiteral("push button\t") + AccessibleNameFromCaption(preset->Text()))
        << before.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(AccessibleNameFromCaption(preset->Text()).startsWith(QStringLiteral("Preset: ")));

    // One step down with the keys, and Latch switched on with the space bar:
    // the reader hears the new volume and the switch's new state.
    QWidget* latch = view->Item(View::LatchItem);
    const QStringList stepped = {
        QStringLiteral("object:property-change:accessible-value\tslider\tVolume: %1\t%1").arg(value - 1),
        QStringLiteral("object:state-changed:checked\tcheck box\tLatch")};
    const QStringList heard = RunScript(
        kListener,
        [&] {
            volume->setFocus();
            QTest::keyClick(volume, Qt::Key_Left);
            latch->setFocus();
            QTest::keyClick(latch, Qt::Key_Space);
        },
        [&] { return stepped; });
    ASSERT_EQ(volume->Value(), value - 1);
    for (const QString& line : stepped)
        EXPECT_TRUE(heard.contains(line)) << line.toStdString() << "\n" << heard.join(QLatin1Char('\n')).toStdString();
    const QStringList after = Read();
    EXPECT_TRUE(Line(after, QStringLiteral("slider\tVolume: %1\t%1\t").arg(value - 1)).size() > 0)
        << after.join(QLatin1Char('\n')).toStdString();
    // The keyboard's mode buttons say what they are.
    for (const char* name : {"Latch", "Repeat", "Chord"})
        EXPECT_FALSE(Line(after, QStringLiteral("check box\t%1").arg(QString::fromLatin1(name))).isEmpty())
            << name << "\n" << after.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(Line(after, QStringLiteral("push button\tClear")).isEmpty()) << after.join(QLatin1Char('\n')).toStdString();

    // The next preset picked in Select Preset with the arrow key, and the
    // editor's volume one step up: the reader
    // hears the preset button's new name and the editor's new volume.
    QWidget* presetButton = view->Item(View::PresetItem);
    auto* editor = dynamic_cast<BasicDialog*>(view->GetPopup(View::EditPopup));
    ASSERT_NE(editor, nullptr);
    auto* editorVolume = editor->ItemAs<TrackerCtrl>(1050);
    ASSERT_NE(editorVolume, nullptr);
    const QString presetBefore = AccessibleNameFromCaption(preset->Text());
    auto presetAndVolume = [&] {
        return QStringList{QStringLiteral("object:property-change:accessible-name\tpush button\t") +
                               AccessibleNameFromCaption(preset->Text()),
                           // The editor's volume shows "1 dB": a spin box, whose text a reader speaks.
                           QStringLiteral("object:property-change:accessible-value\tspin button\tVolume: %1\t%2")
                               .arg(editorVolume->ValueText())
                               .arg(editorVolume->Value())};
    };
    const QStringList picked = RunScript(kListener, [&] {
        presetButton->setFocus();
        QTest::keyClick(presetButton, Qt::Key_Space);
        NameSelectionPopup* select = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            select = qobject_cast<NameSelectionPopup*>(QApplication::activeWindow());
            return select != nullptr;
        }));
        QWidget* list = select->ItemAs<QWidget>(NameSelectionPopup::ListItem);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);
        ASSERT_TRUE(QTest::qWaitFor([&] { return AccessibleNameFromCaption(preset->Text()) != presetBefore; }));
        if (select->isVisible())
            QTest::keyClick(select, Qt::Key_Escape);
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
        editorVolume->setFocus();
        QTest::keyClick(editorVolume, Qt::Key_Right);
    }, presetAndVolume);
    EXPECT_NE(AccessibleNameFromCaption(preset->Text()), presetBefore);
    for (const QString& line : presetAndVolume())
        EXPECT_TRUE(picked.contains(line)) << line.toStdString() << "\n" << picked.join(QLatin1Char('\n')).toStdString();
    // What the reader heard, for a person to read.
    std::cout << "The reader heard:\n  " << heard.join(QStringLiteral("\n  ")).toStdString() << "\n  "
              << picked.join(QStringLiteral("\n  ")).toStdString() << std::endl;
}

// Select Preset, opened from the Preset button with the space bar, and
// Options, a modal dialog opened while the volume slider has the focus, each
// closed with Esc: the panel is the active window again, its control focused.
void CheckFocusComesBack(View& view)
{
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));

    QWidget* preset = view.Item(View::PresetItem);
    preset->setFocus();
    QTest::keyClick(preset, Qt::Key_Space);
    NameSelectionPopup* select = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        select = qobject_cast<NameSelectionPopup*>(QApplication::activeWindow());
        return select != nullptr;
    }));
    QTest::keyClick(select, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &view; }))
        << "after Select Preset the active window is "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString() : "none");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == preset; }));

    QWidget* volume = view.Item(View::VolumeItem);
    volume->setFocus();
    bool closed = false;
    editortests::When([] { return qobject_cast<OptionsDlg*>(QApplication::activeModalWidget()) != nullptr; },
                      [&] {
                          QWidget* dialog = QApplication::activeModalWidget();
                          EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
                          QTest::keyClick(dialog, Qt::Key_Escape);
                          closed = true;
                      });
    {
        OptionsDlg options(QStringLiteral("Tabrine Options"), &view, &view);
        options.exec();
    }
    EXPECT_TRUE(closed);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &view; }))
        << "after Options the active window is "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString() : "none");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == volume; }));
}

TEST_F(ScreenReaderXDisplayTest, FocusComesBackToTheControlItLeftWhenAPopupOrDialogCloses)
{
    {
        SCOPED_TRACE("without a window manager");
        CheckFocusComesBack(*view);
    }
    WindowManager manager;
    ASSERT_TRUE(manager.Start()) << "openbox is needed (scripts/deps.sh)";
    // Shown again, so the manager frames the panel.
    view->hide();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    SCOPED_TRACE("under a window manager");
    CheckFocusComesBack(*view);
}

// A key pressed and released on w, sent straight to it: the accessibility
// bridge holds back keys the window system sends (QTest's look so) to offer
// them to a reader's key listeners first, and none listens here.
void Press(QObject* w, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(w, &release);
}

// Opens menu's value menu by the keyboard and chooses another value than
// the one it shows: the menu opens on its first item, so the first item
// unless that one is checked, else the second.
void ChooseAnotherValue(MenuCtrl* menu)
{
    const std::vector<ValueMenuItem> items = menu->BuildMenu();
    const int target = items.at(0).checked ? 1 : 0;
    editortests::When([&] { return menu->OpenMenuWidget() != nullptr; },
                      [&] {
                          for (int i = 0; i < target; ++i)
                              Press(menu->OpenMenuWidget(), Qt::Key_Down);
                          Press(menu->OpenMenuWidget(), Qt::Key_Return);
                      });
    Press(menu, Qt::Key_Space);
}

// A key pressed (held) or released on w, sent straight to it.
void Key(QObject* w, bool down, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(w, &event);
}

// The test-note keys (Ctrl+Shift+Z), pressed and held or released, at the
// window, where the keyboard takes them.
void TestNoteKey(QWindow* window, bool down)
{
    const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::ShiftModifier;
    if (down) {
        Key(window, true, Qt::Key_Control, Qt::ControlModifier);
        Key(window, true, Qt::Key_Shift, both);
        Key(window, true, Qt::Key_Z, both);
    } else {
        Key(window, false, Qt::Key_Z, both);
        Key(window, false, Qt::Key_Shift, Qt::ControlModifier);
        Key(window, false, Qt::Key_Control, Qt::NoModifier);
    }
}

TEST_F(ScreenReaderXDisplayTest, AfterAKeyTheReaderHearsWhatEachControlShows)
{
    ON_A_BUS_OF_ITS_OWN();
    auto* editor = dynamic_cast<EditPopup*>(view->GetPopup(View::EditPopup));
    ASSERT_NE(editor, nullptr);
    auto* splits = dynamic_cast<SplitsPopup*>(editor->ChildPopup(QStringLiteral("Splits")));
    ASSERT_NE(splits, nullptr);
    auto* mix = qobject_cast<MenuCtrl*>(view->Item(View::MixItem));
    ASSERT_NE(mix, nullptr);
    // A reader finds the application first, as one does when it starts.
    ASSERT_FALSE(Line(Read(), QStringLiteral("slider\tVolume: ")).isEmpty());
    Hearer hearer(view.get());
    ASSERT_TRUE(hearer.Start(kHearer)) << hearer.Heard().toStdString();

    const auto nudge = [](int up, int down) {
        return [up, down](SelfDrawnControl* control, const std::function<QString()>& shown) {
            const QString before = shown();
            Press(control, Qt::Key(up));
            if (shown() == before) // at the end already
                Press(control, Qt::Key(down));
        };
    };
    const auto sliderText = [](SelfDrawnControl* c) { return static_cast<TrackerCtrl*>(c)->ValueText(); };
    const auto pointLabel = [](SelfDrawnControl* c) { return static_cast<EnvGraphCtrl*>(c)->PointLabel(); };
    const auto menuText = [](SelfDrawnControl* c) { return AccessibleNameFromCaption(static_cast<MenuCtrl*>(c)->Text()); };
    // The notes the keyboard marks as held.
    const auto heldNotes = [](SelfDrawnControl* c) {
        QStringList held;
        for (int note : dynamic_cast<KeyboardLogic*>(c)->Marked())
            held << FormatNoteName(note);
        return held.isEmpty() ? QStringLiteral("no note held") : QStringLiteral("holding ") + held.join(QLatin1Char(' '));
    };
    QWindow* panelWindow = view->window()->windowHandle();
    // Each control, the key or keys pressed on it, what it shows after, and
    // the event that says so: a value change a reader speaks as the shown
    // text (Heard), or a name change to the shown name.
    const struct {
        const char* what;
        SelfDrawnControl* control;
        std::function<void(SelfDrawnControl*, const std::function<QString()>&)> press;
        std::function<QString(SelfDrawnControl*)> shown;
        bool valueEvent;
        std::function<void()> after = {};
    } cases[] = {
        {"Channel", view->ItemAs<TrackerCtrl>(View::ChannelItem), nudge(Qt::Key_Right, Qt::Key_Left), sliderText, true},
        {"Pan", view->ItemAs<TrackerCtrl>(View::PanItem), nudge(Qt::Key_Right, Qt::Key_Left), sliderText, true},
        {"Key High", splits->Slider(2), nudge(Qt::Key_Left, Qt::Key_Right), sliderText, true},
        {"envelope", editor->ItemAs<EnvGraphCtrl>(1039), nudge(Qt::Key_Up, Qt::Key_Down), pointLabel, true},
        // Ctrl+arrow selects the next or the previous point: only the name changes.
        {"envelope point",
         editor->ItemAs<EnvGraphCtrl>(1039),
         [](SelfDrawnControl* control, const std::function<QString()>& shown) {
             const QString before = shown();
             Press(control, Qt::Key_Right, Qt::ControlModifier);
             if (shown() == before) // on the last point already
                 Press(control, Qt::Key_Left, Qt::ControlModifier);
         },
         pointLabel, true},
        {"keyboard",
         view->ItemAs<SelfDrawnControl>(View::KeyboardItem),
         [panelWindow](SelfDrawnControl*, const std::function<QString()>&) { TestNoteKey(panelWindow, true); },
         heldNotes, true, [panelWindow] { TestNoteKey(panelWindow, false); }},
        {"Mix",
         mix,
         [mix](SelfDrawnControl*, const std::function<QString()>&) { ChooseAnotherValue(mix); },
         menuText, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.control, nullptr);
        // The user is in the control's window, on the control.
        QWidget* window = c.control->window();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        c.control->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.control->hasFocus(); }));
        const QString before = c.shown(c.control);
        c.press(c.control, [&] { return c.shown(c.control); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.shown(c.control) != before; }, 30000)) << before.toStdString();
        const QString shown = c.shown(c.control);
        // The first change the control announces is what it shows now.
        QString prefix = AccessibleNameFromCaption(c.control->Caption());
        if (prefix.isEmpty())
            prefix = QAccessible::queryAccessibleInterface(c.control)->text(QAccessible::Name).section(QStringLiteral(": "), 0, 0);
        const QString type = QStringLiteral("object:property-change:accessible-%1").arg(c.valueEvent ? "value" : "name");
        const QString line = hearer.Next([&](const QString& l) {
            const QStringList f = l.split(QLatin1Char('\t'));
            return f.size() >= 3 && f[0] == type && f[2].contains(prefix);
        });
        ASSERT_FALSE(line.isEmpty()) << "nothing heard\n" << hearer.Heard().toStdString();
        const QStringList f = line.split(QLatin1Char('\t'));
        EXPECT_TRUE(f[2].endsWith(shown)) << "the name " << f[2].toStdString() << " for " << shown.toStdString();
        if (c.valueEvent) {
            ASSERT_EQ(f.size(), 4) << line.toStdString();
            // A reader speaks a spin box's text, a slider's number, else the name.
            EXPECT_EQ(f[3], f[1] == QLatin1String("spin button") || f[1] == QLatin1String("slider") ? shown : f[2])
                << line.toStdString();
        }
        if (c.after)
            c.after();
    }
    std::cout << "The reader heard:\n  " << hearer.Heard().replace(QLatin1Char('\n'), QStringLiteral("\n  ")).toStdString()
              << std::endl;
}

// A window taken down while a reader listens, a control of it changing as
// another child goes (as the panel's switches turn off when the panel goes):
// nothing asks the window about its children then, and nothing crashes.
TEST_F(ScreenReaderXDisplayTest, AWindowTakenDownWhileAReaderListensAsksNothingOfItsGoingChildren)
{
    ON_A_BUS_OF_ITS_OWN();
    // A reader finds the application and listens: the program tells it of changes.
    ASSERT_FALSE(Line(Read(), QStringLiteral("slider\tVolume: ")).isEmpty());
    Hearer hearer(view.get());
    ASSERT_TRUE(hearer.Start(kHearer)) << hearer.Heard().toStdString();
    ASSERT_TRUE(QAccessible::isActive());
    // A child that turns a switch off as it goes.
    class TurnsOffAsItGoes : public QWidget {
    public:
        TurnsOffAsItGoes(QWidget* parent, SwitchCtrl* control) : QWidget(parent), m_control(control) {}
        ~TurnsOffAsItGoes() override { m_control->SetState(false); }

    private:
        SwitchCtrl* m_control;
    };
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "never shown");
        auto* window = new QWidget;
        new QWidget(window); // goes first
        auto* control = new SwitchCtrl;
        new TurnsOffAsItGoes(window, control);
        control->setParent(window); // goes last
        control->SetCaption(QStringLiteral("Repeat"));
        control->SetState(true);
        if (shown) {
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        }
        // What a reader finds: from here on each change is told.
        ASSERT_NE(QAccessible::queryAccessibleInterface(control), nullptr);
        control->SetState(false);
        control->SetState(true);
        delete window;
    }
}

// A layer's mute switch, its lamp lit while the layer sounds and "1" its
// caption under "Mute:", is heard as "Mute 1", checked while the layer is
// muted.
TEST_F(ScreenReaderXDisplayTest, ALayersMuteSwitchSaysWhetherTheLayerIsMuted)
{
    ON_A_BUS_OF_ITS_OWN();
    EditPopup* editor = OpenPresetEditor();
    ASSERT_NE(editor, nullptr);
    auto* mute = editor->ItemAs<LitButtonCtrl>(EditPopup::FirstMuteItem);
    ASSERT_NE(mute, nullptr);
    ASSERT_TRUE(mute->isVisible());
    ASSERT_TRUE(mute->IsOn()); // the layer sounds
    const QStringList before = Read();
    EXPECT_TRUE(before.contains(QStringLiteral("check box\tMute 1"))) << before.join(QLatin1Char('\n')).toStdString();
    const QStringList muted = {QStringLiteral("object:state-changed:checked\tcheck box\tMute 1")};
    const QStringList heard = RunScript(
        kListener,
        [&] {
            mute->setFocus();
            Press(mute, Qt::Key_Space);
        },
        [&] { return muted; });
    ASSERT_FALSE(mute->IsOn());
    EXPECT_TRUE(heard.contains(muted[0])) << heard.join(QLatin1Char('\n')).toStdString();
    const QStringList after = Read();
    EXPECT_TRUE(after.contains(QStringLiteral("check box\tMute 1\tchecked"))) << after.join(QLatin1Char('\n')).toStdString();
    std::cout << "The picture: " << SaveScreenshot(editor, QStringLiteral("reader-mute-layer1")).toStdString() << std::endl;
    Press(mute, Qt::Key_Space); // sounding again
}

// Each notice a reader is told, and whether a message box showed then.
std::vector<std::pair<QString, bool>> g_notices;
QAccessible::UpdateHandler g_noting = nullptr;
void NoteNotice(QAccessibleEvent* event)
{
    if (event->type() == QAccessible::ObjectShow)
        if (auto* notice = qobject_cast<QLabel*>(event->object());
            notice && notice->objectName() == QLatin1String("readerNotice")) {
            const QList<QWidget*> windows = QApplication::topLevelWidgets();
            const bool box = std::any_of(windows.begin(), windows.end(), [](QWidget* w) {
                return qobject_cast<QMessageBox*>(w) && w->isVisible();
            });
            g_notices.emplace_back(QAccessible::queryAccessibleInterface(notice)->text(QAccessible::Name), box);
        }
    if (g_noting)
        g_noting(event);
}

// Undo and Redo heard whatever has the focus: an undone value menu (Group)
// says what it shows again, with the focus on it and with the focus on
// another control; a reader hears a notice with the menu's name as shown.
TEST_F(ScreenReaderXDisplayTest, AnUndoneValueMenuIsHeardAsItShowsWhereverTheFocusIs)
{
    ON_A_BUS_OF_ITS_OWN();
    WaitForTheConnectsEnd();
    EditPopup* editor = OpenPresetEditor();
    ASSERT_NE(editor, nullptr);
    auto* group = editor->ItemAs<MenuCtrl>(1034);
    auto* volume = editor->ItemAs<TrackerCtrl>(1050);
    ASSERT_TRUE(group && volume);
    const auto name = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
    Probe probe(editor);
    QStringList expected;
    QString shot;
    const QStringList heard = RunListener(kConnectListener, [&] {
        ASSERT_TRUE(MarkListener(probe));
        g_notices.clear();
        g_noting = QAccessible::installUpdateHandler(&NoteNotice);
        for (QWidget* focus : {static_cast<QWidget*>(group), static_cast<QWidget*>(volume)}) {
            // Another group chosen in the menu, as the user does.
            group->setFocus();
            const QString before = name(group);
            ChooseAnotherValue(group);
            ASSERT_TRUE(QTest::qWaitFor([&] { return name(group) != before; }));
            focus->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return focus->hasFocus(); }));
            editor->OnCommand(cmd::Undo); // Ctrl+Z
            ASSERT_EQ(name(group), before);
            expected << before;
            // Said once the undo's changes are told.
            ASSERT_TRUE(QTest::qWaitFor([&] { return g_notices.size() == size_t(expected.size()); }));
            if (focus == volume)
                shot = SaveScreenshot(editor, QStringLiteral("reader-undo-group"));
        }
        QAccessible::installUpdateHandler(g_noting);
        probe.setAccessibleDescription(QStringLiteral("Listener end"));
    });
    const QStringList spoken = Notices(heard);
    EXPECT_EQ(spoken, expected) << heard.join(QLatin1Char('\n')).toStdString();
    std::cout << "Heard after each undo: " << spoken.join(QStringLiteral(" | ")).toStdString()
              << "; the picture: " << shot.toStdString() << std::endl;
}

// An undo made from another control is heard by the control and the point
// it changed, as they show: an envelope point's time and level while the
// graph has another point selected, and a Splits slider whose window is
// closed, heard in the editor the user is in.
TEST_F(ScreenReaderXDisplayTest, AnUndoneChangeIsHeardByTheControlAndPointItChanged)
{
    ON_A_BUS_OF_ITS_OWN();
    WaitForTheConnectsEnd();
    EditPopup* editor = OpenPresetEditor();
    ASSERT_NE(editor, nullptr);
    auto* envelope = editor->ItemAs<EnvGraphCtrl>(1039);
    auto* volume = editor->ItemAs<TrackerCtrl>(1050);
    auto* splits = dynamic_cast<SplitsPopup*>(editor->ChildPopup(QStringLiteral("Splits")));
    ASSERT_TRUE(envelope && volume && splits);
    TrackerCtrl* keyLow = splits->Slider(0);
    const auto focus = [](QWidget* w) {
        w->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w->window()));
        w->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->hasFocus(); }));
    };
    // A key that changes what control shows, else the opposite one (at an end).
    const auto nudge = [](QWidget* control, Qt::Key key, Qt::Key back, const std::function<QString()>& shown) {
        const QString before = shown();
        Press(control, key);
        if (shown() == before)
            Press(control, back);
        ASSERT_NE(shown(), before);
    };
    const auto points = [&] { return QAccessible::queryAccessibleInterface(envelope)->text(QAccessible::Description); };
    // The first point as the graph shows it, named as the graph is.
    const auto firstPoint = [&] {
        const std::array<int, 12> values = envelope->ShownValues();
        const QString name = QAccessible::queryAccessibleInterface(envelope)->text(QAccessible::Name);
        return name.left(name.lastIndexOf(envelope->PointLabel())) + EnvGraphLogic::Label(0, values[0], values[6]);
    };
    // What a reader reads of Key Low when Splits shows.
    const auto keyLowShown = [&] { return QAccessible::queryAccessibleInterface(keyLow)->text(QAccessible::Name); };
    Probe probe(editor);
    QStringList expected;
    QString shot;
    const QStringList heard = RunListener(kConnectListener, [&] {
        ASSERT_TRUE(MarkListener(probe));
        // The first point's time and level changed, then the second point
        // selected; what each undo brings back is what showed before.
        focus(envelope);
        ASSERT_EQ(envelope->LabelPoint(), 0);
        const QString untouched = firstPoint();
        nudge(envelope, Qt::Key_Right, Qt::Key_Left, points);
        const QString timeChanged = firstPoint();
        nudge(envelope, Qt::Key_Up, Qt::Key_Down, points);
        Press(envelope, Qt::Key_Right, Qt::ControlModifier);
        ASSERT_EQ(envelope->LabelPoint(), 1);
        // Key Low changed in Splits, which is closed again.
        editor->ChildSwitch(EditPopup::SplitsItem)->Toggle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return keyLow->isVisible(); }));
        focus(keyLow);
        const QString keyLowBefore = keyLowShown();
        nudge(keyLow, Qt::Key_Right, Qt::Key_Left, [&] { return keyLow->ValueText(); });
        editor->ChildSwitch(EditPopup::SplitsItem)->Toggle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !keyLow->isVisible(); }));
        // Ctrl+Z three times on the editor's Volume.
        focus(volume);
        for (const QString& back : {keyLowBefore, timeChanged, untouched}) {
            editor->OnCommand(cmd::Undo);
            expected << back;
            ASSERT_TRUE(QTest::qWaitFor([&] { return Notified(editor, back); }))
                << back.toStdString() << "; " << NoticesIn(editor);
        }
        EXPECT_EQ(envelope->LabelPoint(), 1);
        shot = SaveScreenshot(editor, QStringLiteral("reader-undo-envelope"));
        probe.setAccessibleDescription(QStringLiteral("Listener end"));
    });
    const QStringList spoken = Notices(heard);
    EXPECT_EQ(spoken, expected) << heard.join(QLatin1Char('\n')).toStdString();
    std::cout << "Heard after each undo: " << spoken.join(QStringLiteral(" | ")).toStdString()
              << "; the picture: " << shot.toStdString() << std::endl;
}

// What a reader is told of the controls' names and values, in order.
std::vector<std::pair<QObject*, QAccessible::Event>> g_told;
QAccessible::UpdateHandler g_telling = nullptr;
void NoteTold(QAccessibleEvent* event)
{
    if (event->type() == QAccessible::ValueChanged || event->type() == QAccessible::NameChanged)
        g_told.emplace_back(event->object(), event->type());
    if (g_telling)
        g_telling(event);
}

// While the program waits on the module (an editor reading a preset back
// sets every control, some to another value on the way), a reader is told
// at once of the control with the focus only; the others once the wait is
// over, as they then show, and a control set and set back tells nothing.
TEST_F(ScreenReaderXDisplayTest, DuringAModuleWaitOnlyTheFocusedControlIsToldAtOnce)
{
    ON_A_BUS_OF_ITS_OWN();
    WaitForTheConnectsEnd();
    Probe probe(view.get());
    // Three sliders of a window, as an editor's, set while it is hidden.
    QWidget window;
    window.resize(240, 170);
    TrackerCtrl* sliders[3];
    for (int i = 0; i < 3; ++i) {
        sliders[i] = new TrackerCtrl(nullptr, &window);
        sliders[i]->setGeometry(10, 10 + 50 * i, 200, 40);
        sliders[i]->SetCaption(QStringLiteral("Slider %1").arg(i + 1));
        sliders[i]->SetRange(0, 127);
        sliders[i]->Setup(0, false, false);
    }
    TrackerCtrl* focused = sliders[0];
    TrackerCtrl* other = sliders[1];
    TrackerCtrl* setBack = sliders[2];
    const auto told = [](QObject* o) {
        return std::count_if(g_told.begin(), g_told.end(), [o](const auto& e) { return e.first == o; });
    };
    (void)RunListener(kConnectListener, [&] {
        ASSERT_TRUE(MarkListener(probe)); // a reader listens: the program tells it
        for (TrackerCtrl* slider : sliders) {
            ASSERT_NE(QAccessible::queryAccessibleInterface(slider), nullptr); // a reader has met it at 0
            slider->SetPosition(64);
        }
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        focused->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return focused->hasFocus(); }));
        QCoreApplication::processEvents();
        g_told.clear();
        g_telling = QAccessible::installUpdateHandler(&NoteTold);
        {
            WaitGuard wait(QStringLiteral("ScreenReaderXDisplayTest"));
            focused->SetPosition(0); // what it showed before it was shown
            other->SetPosition(1);
            other->SetPosition(2);
            setBack->SetPosition(3);
            wait.KeepAlive(); // the pass's end, inside the wait
            setBack->SetPosition(64);
            wait.KeepAlive();
            EXPECT_GT(told(focused), 0);
            EXPECT_EQ(told(other), 0);
            EXPECT_EQ(told(setBack), 0);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return told(other) > 0; }));
        QCoreApplication::processEvents();
        QAccessible::installUpdateHandler(g_telling);
        probe.setAccessibleDescription(QStringLiteral("Listener end"));
    });
    EXPECT_EQ(told(setBack), 0);
    // Its name and its value once, as it shows now.
    std::vector<QAccessible::Event> otherTold;
    for (const auto& [object, type] : g_told)
        if (object == other)
            otherTold.push_back(type);
    EXPECT_EQ(otherTold, (std::vector{QAccessible::NameChanged, QAccessible::ValueChanged}));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(other)->text(QAccessible::Name), QStringLiteral("Slider 2: 2"));
}

// A value menu opened and closed by the keyboard in a main window (a frame
// to a reader, as the program's is): the menu takes the keyboard from the
// window, which stays the active one, so a reader is told nothing of the
// window (Orca would announce it again after the menu's first item).
TEST_F(ScreenReaderXDisplayTest, AValueMenuOfAMainWindowTellsNothingOfTheWindow)
{
    ON_A_BUS_OF_ITS_OWN();
    WaitForTheConnectsEnd();
    // As the user has it: a managed window (the manager gives it the keyboard).
    WindowManager manager;
    ASSERT_TRUE(manager.Start()) << "openbox is needed (scripts/deps.sh)";
    QMainWindow frame;
    frame.setWindowTitle(QStringLiteral("Menu frame"));
    frame.setCentralWidget(new QWidget);
    frame.resize(300, 200);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    ASSERT_EQ(QAccessible::queryAccessibleInterface(&frame)->role(), QAccessible::Window);
    Probe probe(&frame);
    const std::vector<ValueMenuItem> items = {{0, QStringLiteral("Main"), true}, {1, QStringLiteral("Send 1")}};
    const QStringList heard = RunListener(kConnectListener, [&] {
        ASSERT_TRUE(MarkListener(probe));
        ValueMenuPopup menu(items, nullptr, false, &frame);
        // Once the menu has the keyboard (the window system took it from the
        // main window), Escape.
        editortests::When([&] { return QGuiApplication::focusWindow() == menu.windowHandle(); },
                          [&] { Press(&menu, Qt::Key_Escape); });
        EXPECT_FALSE(menu.Exec(frame.mapToGlobal(QPoint(20, 20))).has_value());
        // The keyboard back in the main window.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == frame.windowHandle(); }));
        probe.setAccessibleDescription(QStringLiteral("Listener end"));
    });
    const std::string all = heard.join(QLatin1Char('\n')).toStdString();
    for (const QString& line : heard)
        EXPECT_FALSE(line.startsWith(QStringLiteral("window:")) ||
                     line.startsWith(QStringLiteral("object:state-changed:active")))
            << line.toStdString() << "\nall:\n"
            << all;
}

// A save of the edit buffer from the preset editor heard over the AT-SPI bus:
// the work's percentage comes from one bar alone, the box's in the editor
// where the user is, named by the line the box shows; that line is a notice
// a reader speaks, and the end is said.
TEST_F(ScreenReaderXDisplayTest, ASavesProgressIsNamedByItsLineAndReportedByOneBar)
{
    ON_A_BUS_OF_ITS_OWN();
    WaitForTheConnectsEnd();
    EditPopup* editor = OpenPresetEditor();
    ASSERT_NE(editor, nullptr);
    auto* panelBar = view->ItemAs<ProgressCtrl>(View::ProgressBarItem);
    ASSERT_NE(panelBar, nullptr);
    Probe probe(editor);
    QString shot;
    // What a reader finds while the box shows.
    QString barName;
    QString lineName;
    QString shownLine;
    bool lineIsLabel = false;
    bool boxReports = false;
    bool panelReports = true;
    const QStringList heard = RunListener(kConnectListener, [&] {
        ASSERT_TRUE(MarkListener(probe));
        editortests::When(
            [&] {
                const std::vector<ProgressOverlay*> boxes = view->ProgressOverlays();
                return !boxes.empty() && boxes.front()->isVisible() && boxes.front()->window() == editor;
            },
            [&] {
                ProgressOverlay* box = view->ProgressOverlays().front();
                QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(box->Bar());
                QAccessibleInterface* line = QAccessible::queryAccessibleInterface(box->Line());
                barName = bar->text(QAccessible::Name);
                lineName = line->text(QAccessible::Name);
                shownLine = box->Text();
                lineIsLabel = line->role() == QAccessible::StaticText;
                boxReports = box->Bar()->Reported();
                panelReports = panelBar->Reported();
                shot = SaveScreenshot(editor, QStringLiteral("reader-save-progress"));
            });
        EXPECT_TRUE(Connection().SaveEditBuffer(3)); // as the editor's save does
        EXPECT_TRUE(QTest::qWaitFor([&] { return Notified(editor, QStringLiteral("Saving Edit buffer: done")); }));
        probe.setAccessibleDescription(QStringLiteral("Listener end"));
    });
    const std::string all = heard.join(QLatin1Char('\n')).toStdString();
    std::cout << "A save heard as " << heard.size() << " events; the picture: " << shot.toStdString() << std::endl;
    EXPECT_FALSE(shownLine.isEmpty());
    EXPECT_EQ(barName, NameFromLabel(shownLine));
    EXPECT_EQ(lineName, NameFromLabel(shownLine));
    EXPECT_TRUE(lineIsLabel);
    // Said by notices (the line shown stays a label): each line once as it
    // comes, the line seen among them, and the end of the whole save, not
    // of the download inside it.
    const QStringList spoken = Notices(heard);
    ASSERT_GE(spoken.size(), 2) << all;
    EXPECT_EQ(spoken.front(), QStringLiteral("Saving Edit buffer")) << all;
    EXPECT_EQ(spoken.back(), QStringLiteral("Saving Edit buffer: done")) << all;
    EXPECT_TRUE(spoken.contains(NameFromLabel(shownLine))) << all;
    EXPECT_EQ(QStringList(spoken).removeDuplicates(), 0) << all;
    EXPECT_TRUE(boxReports);
    EXPECT_FALSE(panelReports);
    // Fields: event, detail, source, role, name, shown. The panel's bar,
    // which stays, told no percentage.
    for (const QString& line : heard)
        EXPECT_FALSE(line.startsWith(QStringLiteral("object:property-change:accessible-value\t")) &&
                     line.section(QLatin1Char('\t'), 3, 4) == QStringLiteral("progress bar\tProgress"))
            << all;
}

// The end of a save is said as the screen shows the work over, and never
// over a message box: a question that opens as the save ends (the tuning
// editor asking to keep its changes as the saved preset is selected) is
// heard whole, the end once it is answered.
TEST_F(ScreenReaderXDisplayTest, ASavesEndIsSaidAsItEndsAndNeverOverAMessageBox)
{
    ON_A_BUS_OF_ITS_OWN();
    WaitForTheConnectsEnd();
    EditPopup* editor = OpenPresetEditor();
    ASSERT_NE(editor, nullptr);
    const QString done = QStringLiteral("Saving Edit buffer: done");
    Probe probe(editor);
    bool boxShown = false;
    (void)RunListener(kConnectListener, [&] {
        ASSERT_TRUE(MarkListener(probe)); // a reader listens: the program tells it
        g_notices.clear();
        g_noting = QAccessible::installUpdateHandler(&NoteNotice);
        // The bar gone, the end is said once the event loop runs again.
        ASSERT_TRUE(Connection().SaveEditBuffer(3));
        ASSERT_FALSE(view->IsProgressActive());
        QCoreApplication::processEvents();
        EXPECT_TRUE(Notified(editor, done));
        // Again, a question opening as it ends; answered once the end is no
        // longer waiting to be said.
        ASSERT_TRUE(Connection().SaveEditBuffer(3));
        QMessageBox box(QMessageBox::Question, QStringLiteral("Tabrine"),
                        QStringLiteral("Do you want to save the tuning changes?"), QMessageBox::Yes | QMessageBox::No,
                        editor);
        editortests::When([&] { return box.isVisible(); },
                          [&] {
                              boxShown = true;
                              (void)QTest::qWaitFor([&] { return !view->HasProgressEndToSay(); });
                              box.done(QMessageBox::No);
                          });
        box.exec();
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return std::count(g_notices.begin(), g_notices.end(), std::pair(done, false)) >= 2;
        }));
        QAccessible::installUpdateHandler(g_noting);
        probe.setAccessibleDescription(QStringLiteral("Listener end"));
    });
    EXPECT_TRUE(boxShown);
    QStringList said;
    for (const auto& [words, overABox] : g_notices) {
        said << words + (overABox ? QStringLiteral(" (over a box)") : QString());
        EXPECT_FALSE(overABox) << words.toStdString();
    }
    std::cout << "Said: " << said.join(QStringLiteral(" | ")).toStdString() << std::endl;
}

// The tuning editor's Coarse and Fine sliders, which show no value of their
// own, are heard as the cents their key's label reads, also as they change;
// each slider is named by the note over its group and its caption.
TEST_F(ScreenReaderXDisplayTest, TuningCoarseAndFineAreHeardAsTheCentsTheyShow)
{
    ON_A_BUS_OF_ITS_OWN();
    TuningEditPopup* tuning = OpenTuningEditor();
    ASSERT_NE(tuning, nullptr);
    ASSERT_FALSE(Line(Read(), QStringLiteral("slider\tVolume: ")).isEmpty());
    Hearer hearer(tuning);
    ASSERT_TRUE(hearer.Start(kHearer)) << hearer.Heard().toStdString();
    const auto name = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
    const auto text = [](QWidget* w) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        return iface->textInterface() ? iface->textInterface()->text(0, iface->textInterface()->characterCount())
                                      : QString();
    };
    const QString note = tuning->NoteLabel(1)->text(); // "C#"
    for (TrackerCtrl* slider : {tuning->CoarseSlider(1), tuning->FineSlider(1)}) {
        SCOPED_TRACE(slider->Caption().toStdString());
        slider->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return slider->hasFocus(); }));
        const QString before = tuning->CentsLabel(1)->text();
        // What a reader finds: a spin box whose text is the cents shown.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(slider)->role(), QAccessible::SpinBox);
        EXPECT_EQ(text(slider), before);
        EXPECT_EQ(name(slider), note + QLatin1Char(' ') + AccessibleNameFromCaption(slider->Caption()) +
                                    QStringLiteral(": ") + before);
        Press(slider, slider->Value() < slider->Maximum() ? Qt::Key_Right : Qt::Key_Left);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tuning->CentsLabel(1)->text() != before; }));
        const QString shown = tuning->CentsLabel(1)->text();
        // What a reader hears of the change: the cents shown now.
        const QString line = hearer.Next([&](const QString& l) {
            const QStringList f = l.split(QLatin1Char('\t'));
            return f.size() == 4 && f[0].endsWith(QLatin1String("accessible-value")) && f[2].startsWith(note + QLatin1Char(' '));
        });
        ASSERT_FALSE(line.isEmpty()) << "nothing heard\n" << hearer.Heard().toStdString();
        EXPECT_EQ(line.section(QLatin1Char('\t'), 1, 1), QStringLiteral("spin button")) << line.toStdString();
        EXPECT_EQ(line.section(QLatin1Char('\t'), 3, 3), shown) << line.toStdString();
    }
    std::cout << "The reader heard:\n  " << hearer.Heard().replace(QLatin1Char('\n'), QStringLiteral("\n  ")).toStdString()
              << "\nThe picture: " << SaveScreenshot(tuning, QStringLiteral("reader-tuning-fine")).toStdString()
              << std::endl;
}

// A Scala import from the tuning editor, accepted and cancelled: the focus
// is back on the editor's control that opened the file dialog, in the
// editor, with and without a window manager.
TEST_F(ScreenReaderXDisplayTest, AfterAScalaImportOrItsCancelTheFocusIsBackInTheTuningEditor)
{
    TuningEditPopup* tuning = OpenForScalaImport();
    ASSERT_NE(tuning, nullptr);
    ButtonCtrl* import = tuning->Button(1014);
    QTemporaryDir folder;
    const QString path = WriteQuarterTones(folder);
    const auto importOnce = [&](bool accept, const QString& shotName) {
        SCOPED_TRACE(accept ? "accepted" : "cancelled");
        tuning->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(tuning));
        import->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return import->hasFocus(); }));
        ImportScala(import, path, accept);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == tuning && import->hasFocus(); }))
            << "the active window: "
            << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString() : "none")
            << ", the focus on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
        if (accept) {
            EXPECT_EQ(tuning->CentsLabel(1)->text(), QStringLiteral("50.0000 cents"));
        }
        if (!shotName.isEmpty())
            std::cout << "The picture: " << SaveScreenshot(tuning, shotName).toStdString() << std::endl;
    };
    {
        SCOPED_TRACE("without a window manager");
        importOnce(true, {});
        importOnce(false, {});
    }
    WindowManager manager;
    ASSERT_TRUE(manager.Start()) << "openbox is needed (scripts/deps.sh)";
    // The editors shown again, so the manager frames them.
    auto* editor = dynamic_cast<EditPopup*>(view->GetPopup(View::EditPopup));
    editor->ChildSwitch(EditPopup::EditTuningItem)->Toggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tuning->isVisible(); }));
    view->ItemAs<PopupSwitchCtrl>(View::EditPresetItem)->Toggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->isVisible(); }));
    ASSERT_EQ(OpenTuningEditor(), tuning);
    SCOPED_TRACE("under a window manager");
    importOnce(true, QStringLiteral("reader-scala-imported"));
    importOnce(false, QStringLiteral("reader-scala-cancelled"));
}

// A text field is read as it shows, whole: the log window's level field
// showing "0" (the focus on it, heard by its name) and the preset editor's
// name field.
TEST_F(ScreenReaderXDisplayTest, ATextFieldIsReadWholeAsItShows)
{
    ON_A_BUS_OF_ITS_OWN();
    EditPopup* editor = OpenPresetEditor();
    ASSERT_NE(editor, nullptr);
    auto* presetName = editor->ItemAs<QLineEdit>(EditPopup::NameItem);
    ASSERT_NE(presetName, nullptr);
    presetName->setText(QStringLiteral("Warm Strings"));
    LoggerPopup* log = view->GetMessageLog();
    ASSERT_NE(log, nullptr);
    log->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(log));
    log->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(log));
    EditCtrl* level = log->LevelEdit();
    level->setText(QStringLiteral("0"));
    level->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return level->hasFocus(); }));
    const QString name = QAccessible::queryAccessibleInterface(level)->text(QAccessible::Name);
    EXPECT_EQ(name, QStringLiteral("Level at which logging occurs"));
    const QStringList read = Read();
    const auto lineOf = [&](QWidget* field) {
        const QString fieldName = QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name);
        for (const QString& l : read)
            if (l.section(QLatin1Char('\t'), 1, 1) == fieldName)
                return l;
        return QString();
    };
    // Fields: role, name, text, the line at the caret, the text as spoken.
    for (QLineEdit* field : {static_cast<QLineEdit*>(level), presetName}) {
        const QString text = field->text();
        EXPECT_EQ(lineOf(field).section(QLatin1Char('\t'), 2), QStringList({text, text, text}).join(QLatin1Char('\t')))
            << read.join(QLatin1Char('\n')).toStdString();
    }
    std::cout << "The reader reads: " << lineOf(level).toStdString() << " | " << lineOf(presetName).toStdString()
              << "; the picture: " << SaveScreenshot(log, QStringLiteral("reader-log-level")).toStdString() << std::endl;
    log->hide();
}

// Randomise Preset, pressed, is heard as an undone change is: by the preset
// name it shows now.
TEST_F(ScreenReaderXDisplayTest, ARandomisedPresetIsHeardByTheNameItShows)
{
    ON_A_BUS_OF_ITS_OWN();
    WaitForTheConnectsEnd();
    EditPopup* editor = OpenPresetEditor();
    ASSERT_NE(editor, nullptr);
    auto* randomise = editor->ItemAs<ButtonCtrl>(EditPopup::RandomiseItem);
    ASSERT_NE(randomise, nullptr);
    // Each name field as a reader hears it: its name, then what it shows.
    const auto shown = [&] {
        QStringList words;
        for (int item : {EditPopup::CategoryItem, EditPopup::NameItem}) {
            auto* field = editor->ItemAs<QLineEdit>(item);
            words << QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name) + QStringLiteral(": ") +
                         field->text().trimmed();
        }
        return words.join(QStringLiteral(", "));
    };
    Probe probe(editor);
    QString shot;
    const QStringList heard = RunListener(kConnectListener, [&] {
        ASSERT_TRUE(MarkListener(probe));
        randomise->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return randomise->hasFocus(); }));
        const int before = link->withDevice([&](sim::Device&) { return module->state().randomisations; });
        Press(randomise, Qt::Key_Space);
        ASSERT_EQ(link->withDevice([&](sim::Device&) { return module->state().randomisations; }), before + 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Notified(editor, shown()); }))
            << shown().toStdString() << "; " << NoticesIn(editor);
        shot = SaveScreenshot(editor, QStringLiteral("reader-randomised"));
        probe.setAccessibleDescription(QStringLiteral("Listener end"));
    });
    EXPECT_EQ(Notices(heard), QStringList{shown()}) << heard.join(QLatin1Char('\n')).toStdString();
    std::cout << "Heard after Randomise Preset: " << Notices(heard).join(QStringLiteral(" | ")).toStdString()
              << "; the picture: " << shot.toStdString() << std::endl;
}

// A Scala import accepted in the tuning editor is heard once, as a notice
// naming the file the dialog showed; a cancelled one says nothing.
TEST_F(ScreenReaderXDisplayTest, AnAcceptedScalaImportIsHeardOnceByItsFilesName)
{
    ON_A_BUS_OF_ITS_OWN();
    WaitForTheConnectsEnd();
    TuningEditPopup* tuning = OpenForScalaImport();
    ASSERT_NE(tuning, nullptr);
    ButtonCtrl* import = tuning->Button(1014);
    QTemporaryDir folder;
    const QString path = WriteQuarterTones(folder);
    Probe probe(tuning);
    QString shot;
    const QStringList heard = RunListener(kConnectListener, [&] {
        ASSERT_TRUE(MarkListener(probe));
        for (const bool accept : {false, true}) {
            import->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return import->hasFocus(); }));
            ImportScala(import, path, accept);
            ASSERT_TRUE(QTest::qWaitFor([&] { return import->hasFocus(); }));
        }
        ASSERT_EQ(tuning->CentsLabel(1)->text(), QStringLiteral("50.0000 cents"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return Notified(tuning, QStringLiteral("quarter.scl imported")); }));
        shot = SaveScreenshot(tuning, QStringLiteral("reader-scala-heard"));
        probe.setAccessibleDescription(QStringLiteral("Listener end"));
    });
    const std::string all = heard.join(QLatin1Char('\n')).toStdString();
    const QStringList spoken = Notices(heard);
    EXPECT_EQ(spoken, QStringList{QStringLiteral("quarter.scl imported")}) << all;
    // Fields: event, detail, source, role, name, shown. The editor's buttons
    // change their state and their name once at most for the whole import
    // (on the screen Previous, Next and Redo stay off all along).
    const QStringList buttons = {QStringLiteral("Previous"), QStringLiteral("Next"), QStringLiteral("Undo"),
                                 QStringLiteral("Redo"), QStringLiteral("Apply")};
    std::map<QString, int> changes;
    for (const QString& line : heard) {
        const QStringList f = line.split(QLatin1Char('\t'));
        const bool button = f.size() >= 6 && f[3] == QLatin1String("push button") &&
                            std::any_of(buttons.begin(), buttons.end(),
                                        [&](const QString& word) { return f[4].startsWith(word); });
        if (button && (f[0].startsWith(QLatin1String("object:state-changed:enabled")) ||
                       f[0] == QLatin1String("object:property-change:accessible-name")))
            ++changes[f[2] + QLatin1Char(' ') + f[4] + QLatin1Char(' ') + f[0]];
    }
    for (const auto& [change, count] : changes)
        EXPECT_LE(count, 1) << change.toStdString() << "\n" << all;
    std::cout << "Heard after the import: " << spoken.join(QStringLiteral(" | ")).toStdString() << "; "
              << heard.size() << " events in all; the picture: " << shot.toStdString() << std::endl;
}

// The panel before its first connect, on the small module, with the
// Screen Reader Friendly option off and on.
class ScreenReaderConnectTest : public ScreenReaderXDisplayTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        ShowPanel(R"({"base": "minimal"})", false);
        GetGlobalConfigurations().SetBool(ReaderFriendly, GetParam());
    }
};

// A whole first connect heard over the AT-SPI bus, the panel the active
// window: the editors it makes, hidden, say nothing and take no focus; the
// download's progress bar is heard, and each stage's line and each end as
// notices; at the end the focus comes to the panel's first control once,
// when it shows the module's value, and it says nothing more.
TEST_P(ScreenReaderConnectTest, HiddenWindowsSayNothingAndTheEndOfTheConnectIsHeardOnce)
{
    ON_A_BUS_OF_ITS_OWN();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // What the test tells the listener through: a shown widget of the panel.
    Probe probe(view.get());

    const QStringList heard = RunListener(kConnectListener, [&] {
        ASSERT_TRUE(MarkListener(probe));
        Connect();
        EXPECT_TRUE(QTest::qWaitFor([&] { return Notified(view->window(), QStringLiteral("Loading User Data: done")); }));
        probe.setAccessibleDescription(QStringLiteral("Listener end"));
    });
    const std::string all = heard.join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(heard.isEmpty());

    // Nothing from a window that does not show.
    QStringList hidden;
    for (const QString& line : heard)
        if (line.endsWith(QStringLiteral("\thidden")) || line.startsWith(QStringLiteral("error\t")))
            hidden << line;
    EXPECT_TRUE(hidden.isEmpty()) << hidden.size() << " events from hidden windows, the first:\n"
                                  << hidden.mid(0, 20).join(QLatin1Char('\n')).toStdString();

    // The download's progress is a progress bar whose value changes are heard.
    EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("object:property-change:accessible-value\t")) &&
               line.section(QLatin1Char('\t'), 3, 3) == QStringLiteral("progress bar");
    })) << all;

    // One focus, on the control that has it now, and nothing more said of it.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(view->isAncestorOf(focus));
    QStringList focused;
    qsizetype at = -1;
    for (qsizetype i = 0; i < heard.size(); ++i)
        if (heard[i].startsWith(QStringLiteral("focus:\t"))) {
            focused << heard[i];
            at = i;
        }
    ASSERT_EQ(focused.size(), 1) << all;
    const QString id = heard[at].section(QLatin1Char('\t'), 2, 2);
    EXPECT_EQ(heard[at].section(QLatin1Char('\t'), 4, 4),
              QAccessible::queryAccessibleInterface(focus)->text(QAccessible::Name))
        << all;
    for (qsizetype i = at + 1; i < heard.size(); ++i)
        EXPECT_FALSE(heard[i].startsWith(QStringLiteral("object:property-change:")) &&
                     heard[i].section(QLatin1Char('\t'), 2, 2) == id)
            << "said again after the focus came: " << heard[i].toStdString();
    // Each line of the work said once as it comes, then its end; a reader
    // that comes to them late still hears each one's own words.
    const QStringList spoken = Notices(heard);
    ASSERT_GE(spoken.size(), 2) << all;
    for (qsizetype i = 1; i < spoken.size(); ++i)
        EXPECT_NE(spoken[i], spoken[i - 1]) << spoken.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(spoken.contains(QStringLiteral("Min/Max Settings"))) << spoken.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(spoken.back().endsWith(QStringLiteral(": done"))) << spoken.join(QStringLiteral(" | ")).toStdString();
    std::cout << "Across the connect the reader heard " << heard.size() << " events; the focus: " << heard[at].toStdString()
              << "; the notices: " << Notices(heard).join(QStringLiteral(" | ")).toStdString() << std::endl;
}

// The undo and redo of a whole Scala import and of a whole File Load of the
// tuning editor (every key changed at once) are heard as the button that
// made them says it, not by the first key they changed.
TEST_F(ScreenReaderXDisplayTest, AnImportsOrALoadsUndoAndRedoAreHeardByTheirButtonsCaption)
{
    ON_A_BUS_OF_ITS_OWN();
    WaitForTheConnectsEnd();
    TuningEditPopup* tuning = OpenForScalaImport();
    ASSERT_NE(tuning, nullptr);
    QTemporaryDir folder;
    const QString scale = WriteQuarterTones(folder);
    // The tuning as it is, saved to load it back over the import.
    const QString saved = folder.filePath(QStringLiteral("saved.sysex"));
    ImportScala(tuning->Button(1225), saved, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(saved); }));
    Probe probe(tuning);
    QStringList expected;
    const QStringList heard = RunListener(kConnectListener, [&] {
        ASSERT_TRUE(MarkListener(probe));
        g_notices.clear();
        g_noting = QAccessible::installUpdateHandler(&NoteNotice);
        const std::pair<int, QString> steps[] = {{1014, scale}, {1224, saved}}; // import, load
        for (const auto& [button, path] : steps) {
            ImportScala(tuning->Button(button), path, true);
            ASSERT_TRUE(QTest::qWaitFor([&] { return tuning->GetUndoText() == QStringLiteral("Tuning Changes"); }));
            if (button == 1014) { // the import's own words first
                ASSERT_TRUE(QTest::qWaitFor([&] { return Notified(tuning, QStringLiteral("quarter.scl imported")); }));
            }
            for (const int undoOrRedo : {1056, 1057}) {
                const QString caption = tuning->Button(undoOrRedo)->Caption();
                expected << caption;
                const std::size_t before = g_notices.size();
                tuning->Button(undoOrRedo)->OnClicked();
                ASSERT_TRUE(QTest::qWaitFor([&] { return g_notices.size() > before; })) << caption.toStdString();
            }
        }
        QAccessible::installUpdateHandler(g_noting);
        probe.setAccessibleDescription(QStringLiteral("Listener end"));
    });
    QStringList spoken = Notices(heard);
    spoken.removeAll(QStringLiteral("quarter.scl imported"));
    EXPECT_EQ(spoken, expected) << heard.join(QLatin1Char('\n')).toStdString();
    std::cout << "Heard after each undo and redo: " << spoken.join(QStringLiteral(" | ")).toStdString() << std::endl;
}

// Configure Device on a MIDI system that does not answer: each port list's
// one line is heard as the list takes the focus; when the ports come and
// fill the lists, the caret in Device Id, no list is told as having the
// focus.
TEST_F(ScreenReaderXDisplayTest, ConfigureDevicesLinesAreHeardAndTheListsFilledLaterTellNoFocus)
{
    ON_A_BUS_OF_ITS_OWN();
    WaitForTheConnectsEnd();
    auto backend = std::make_shared<SlowPortsBackend>(
        std::vector<MidiPortInfo>{{0, QStringLiteral("Synth In")}, {1, QStringLiteral("Keyboard")}},
        std::vector<MidiPortInfo>{{0, QStringLiteral("Synth Out")}, {1, QStringLiteral("Second Synth")}});
    const std::shared_ptr<MidiBackend> before = CurrentMidiBackend();
    SetCurrentMidiBackend(backend);
    const std::shared_ptr<void> back(nullptr, [before](void*) { SetCurrentMidiBackend(before); });
    ConfigureDeviceDlg dialog(QStringLiteral("Configure Device"), view.get());
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    const QString noAnswer = LoadResourceString(338);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return dialog.InputList()->count() == 1 && dialog.InputList()->item(0)->data(Qt::AccessibleTextRole) == noAnswer;
    }));
    const auto focusOn = [](QWidget* w) {
        w->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->hasFocus(); }));
    };
    focusOn(dialog.DeviceIdEdit()); // from the list the dialog opened in
    Probe probe(&dialog);
    // What took the focus, in turn (fields: event, detail, source, role, name,
    // shown): the role and name of each.
    const auto focused = [](const QStringList& heard) {
        QStringList roleAndName;
        for (const QString& line : heard) {
            const QStringList f = line.split(QLatin1Char('\t'));
            if (f.size() >= 6 && f[0] == QLatin1String("object:state-changed:focused") && f[1] == QLatin1String("1"))
                roleAndName << f[3] + QLatin1Char(' ') + f[4];
        }
        return roleAndName;
    };
    // Tab to the input list (the listener has read all it heard before the
    // ports come and take the line away).
    const QStringList toTheList = RunListener(kConnectListener, [&] {
        ASSERT_TRUE(MarkListener(probe));
        focusOn(dialog.InputList());
        QCoreApplication::processEvents(); // what the focus told after it
        probe.setAccessibleDescription(QStringLiteral("Listener end"));
    });
    EXPECT_TRUE(focused(toTheList).contains(QStringLiteral("list item ") + noAnswer))
        << "the list's line is never heard: " << toTheList.join(QLatin1Char('\n')).toStdString();
    // Back in Device Id, the ports come.
    probe.setAccessibleName(QString());
    probe.setAccessibleDescription(QString());
    const QStringList portsCame = RunListener(kConnectListener, [&] {
        ASSERT_TRUE(MarkListener(probe));
        focusOn(dialog.DeviceIdEdit());
        backend->Answer();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.ControllerList()->count() == 3; }));
        QCoreApplication::processEvents();
        probe.setAccessibleDescription(QStringLiteral("Listener end"));
    });
    const QStringList afterwards = focused(portsCame);
    ASSERT_FALSE(afterwards.isEmpty()) << portsCame.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(afterwards, QStringList{afterwards.front()}) << "told as having the focus after the caret went to Device Id: "
                                                          << afterwards.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(afterwards.front().endsWith(QStringLiteral("Device Id"))) << afterwards.front().toStdString();
    std::cout << "What took the focus: " << focused(toTheList).join(QStringLiteral(" | ")).toStdString() << "; then "
              << afterwards.join(QStringLiteral(" | ")).toStdString() << std::endl;
}

// F10 marks the first menu's title, as Alt alone does, and Right and Left go
// from title to title: each heard by the menu's name, never as the control
// the window's focus is on; Down opens the menu, Escape twice brings the
// focus back to that control.
TEST_F(ScreenReaderXDisplayTest, F10ThenRightOrLeftAreHeardAsTheMenusNotAsTheWindowsControl)
{
    ON_A_BUS_OF_ITS_OWN();
    Frame frame(*document);
    auto* control = new QPushButton(QStringLiteral("Edit Preset"), frame.GetView());
    frame.show();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    control->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->hasFocus(); }));
    QMenuBar* bar = frame.menuBar();
    const QList<QAction*> menus = bar->actions();
    // A menu's title marked on the bar, no menu open.
    const auto marked = [&](int menu) {
        return bar->activeAction() == menus[menu] && !QApplication::activePopupWidget() && bar->hasFocus();
    };
    Probe probe(&frame);
    const QStringList heard = RunListener(kConnectListener, [&] {
        ASSERT_TRUE(MarkListener(probe));
        QTest::keyClick(&frame, Qt::Key_F10);
        ASSERT_TRUE(QTest::qWaitFor([&] { return marked(0); }));
        const std::pair<Qt::Key, int> steps[] = {{Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_Left, 1}};
        for (const auto& [key, menu] : steps) {
            QTest::keyClick(bar, key);
            ASSERT_TRUE(QTest::qWaitFor([&, menu = menu] { return marked(menu); }));
        }
        QCoreApplication::processEvents();
        probe.setAccessibleDescription(QStringLiteral("Listener end"));
    });
    // Fields: event, detail, source, role, name, shown. What took the focus, in turn.
    QStringList focused;
    for (const QString& line : heard) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() >= 6 && (f[0] == QLatin1String("focus:") ||
                              (f[0] == QLatin1String("object:state-changed:focused") && f[1] == QLatin1String("1"))))
            focused << f[0] + QLatin1Char(' ') + f[3] + QLatin1Char(' ') + f[4];
    }
    const std::string all = heard.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(focused.isEmpty()) << all;
    for (const QString& line : focused)
        EXPECT_FALSE(line.endsWith(QStringLiteral(" Edit Preset"))) << "heard as the window's control: " << all;
    // Each menu by its name, in turn (a reader says the last of a key's).
    QStringList names;
    for (const QString& line : focused)
        if (names.isEmpty() || names.constLast() != line.section(QLatin1Char(' '), -1))
            names << line.section(QLatin1Char(' '), -1);
    EXPECT_EQ(names, (QStringList{QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("View"),
                                  QStringLiteral("Edit")}))
        << all;
    std::cout << "What took the focus: " << focused.join(QStringLiteral(" | ")).toStdString() << std::endl;
    // Down opens the marked menu; Escape twice gives the focus back to the control.
    QTest::keyClick(bar, Qt::Key_Down);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return shown && shown->menuAction() == menus[1];
    }));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QApplication::activePopupWidget() && control->hasFocus(); }));
}

INSTANTIATE_TEST_SUITE_P(ReaderFriendly, ScreenReaderConnectTest, testing::Bool());

// The panel on the small module that acknowledges each packet of a preset
// upload too late.
class ScreenReaderLateAckTest : public ScreenReaderXDisplayTest {
protected:
    void SetUp() override
    {
        ShowPanel(R"({"base": "minimal", "timing": {"processingMicros": {"0x10": 30000000}}})", true);
    }
};

// A save from the preset editor that the module does not acknowledge, heard
// over the AT-SPI bus: its lines and its failure, never "done", before or
// after the box; the editor hidden and shown again says none of the
// notices it said before.
TEST_F(ScreenReaderLateAckTest, AFailedSaveIsNeverHeardDoneAndAReopenedEditorSaysNothingOld)
{
    ON_A_BUS_OF_ITS_OWN();
    WaitForTheConnectsEnd();
    EditPopup* editor = OpenPresetEditor();
    ASSERT_NE(editor, nullptr);
    Probe probe(editor);
    Probe marker(editor);
    const QStringList heard = RunListener(kConnectListener, [&] {
        ASSERT_TRUE(MarkListener(probe));
        EXPECT_FALSE(Connection().SaveEditBuffer(3)); // as the editor's save does
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view->IsProgressActive() && !view->HasProgressEndToSay(); }));
        bool passed = false;
        QMetaObject::invokeMethod(view.get(), [&] { passed = true; }, Qt::QueuedConnection);
        EXPECT_TRUE(QTest::qWaitFor([&] { return passed; }));
        marker.setAccessibleName(QStringLiteral("Reopen mark")); // heard: the probe's own are not
        editor->hide();
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
        QCoreApplication::processEvents();
        probe.setAccessibleDescription(QStringLiteral("Listener end"));
    });
    const std::string all = heard.join(QLatin1Char('\n')).toStdString();
    qsizetype mark = 0;
    while (mark < heard.size() && !heard[mark].contains(QStringLiteral("Reopen mark")))
        ++mark;
    ASSERT_LT(mark, heard.size()) << all;
    const QStringList saving = Notices(heard.mid(0, mark));
    const QStringList reopening = Notices(heard.mid(mark));
    std::cout << "Heard across the failed save: " << saving.join(QStringLiteral(" | ")).toStdString()
              << "; as the editor showed again: " << reopening.join(QStringLiteral(" | ")).toStdString() << std::endl;
    EXPECT_FALSE(saving.isEmpty()) << all;
    EXPECT_TRUE(saving.filter(QStringLiteral(": done")).isEmpty()) << all;
    EXPECT_TRUE(reopening.isEmpty()) << all;
}

} // namespace
