// The main panel on a real X display as a screen-reader user meets it: read
// over the AT-SPI bus by a reader (pyatspi, as Orca reads), and the focus
// coming back to the control it left when a popup or dialog closes, under a
// window manager.
//
// The AT-SPI test needs a session bus of its own with the accessibility bus
// (at-spi2-core) and the reader (python3-pyatspi), which scripts/deps.sh
// installs; it runs this program again under dbus-run-session, and skips,
// saying what is missing, where they are not there.
#include "../app/ViewFixture.h"
#include "EditorTestSupport.h"
#include "EveryWindow.h"

#include "app/OptionsDlg.h"
#include "core/MessageBox.h"
#include "editors/EditorPopups.h"
#include "support/WindowManager.h"
#include "ui/framework/Caption.h"
#include "ui/controls/ObjectSelectCtrl.h"
#include "ui/controls/SelectionPopups.h"
#include "ui/controls/TrackerCtrl.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <iostream>

namespace {

// Set in the run on a bus of its own (XServer.h then keeps the bus).
constexpr const char* kChildMark = "TABRINE_TEST_SESSION_BUS";

// The reader: the sliders and buttons of the application with process id
// argv[1], one a line: role, name, then value, minimum and maximum where the
// control has a value, and "checked" where it is.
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

class ScreenReaderXDisplayTest : public viewtest::ViewFixture {
protected:
    void SetUp() override
    {
        presenter = std::make_shared<editortests::ScriptedPresenter>();
        SetMessagePresenter(presenter);
        Start(R"({"base": "full"})");
        view->SetEditorPopups(EditorPopupRows());
        Connect();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void TearDown() override
    {
        ViewFixture::TearDown();
        SetMessagePresenter(nullptr);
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
        const QString script = dir.filePath(QStringLiteral("reader.py"));
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0)
            return {};
        file.close();
        QProcess reader;
        reader.start(SystemPython(), {script, QString::number(QCoreApplication::applicationPid())});
        QByteArray output;
        auto lines = [&] {
            output += reader.readAllStandardOutput();
            return QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        };
        if (act) {
            // The listener hears this program once the program has learnt that
            // it listens: a probe's name changes (at every tenth look, so as
            // not to flood the bus) until the listener hears it.
            QWidget probe;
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
        const bool done = QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, kBound);
        if (!done) {
            reader.kill();
            reader.waitForFinished(5000);
        }
        const QString err = QString::fromUtf8(reader.readAllStandardError());
        EXPECT_TRUE(done && reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0)
            << err.toStdString();
        QStringList result;
        for (const QString& line : lines())
            if (line != QStringLiteral("registered") && !line.contains(QStringLiteral("Listener probe ")))
                result.append(line);
        return result;
    }
    QStringList Read() { return RunScript(kReader); }
    static QString Line(const QStringList& lines, const QString& start)
    {
        for (const QString& line : lines)
            if (line.startsWith(start))
                return line;
        return {};
    }

    std::shared_ptr<editortests::ScriptedPresenter> presenter;
};

TEST_F(ScreenReaderXDisplayTest, AReaderOnTheAccessibilityBusHearsTheVolumeAndThePreset)
{
    if (qEnvironmentVariableIsEmpty(kChildMark)) {
        // This process has no session bus: run the test again in one.
        const QString missing = ReaderMissing();
        if (!missing.isEmpty())
            GTEST_SKIP() << "No screen-reader bus to read the panel over: " << missing.toStdString()
                         << " (scripts/deps.sh installs it)";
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
        ASSERT_TRUE(child.waitForFinished(240000));
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }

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
                           QStringLiteral("object:property-change:accessible-value\tslider\tVolume: %1\t%2")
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

} // namespace
