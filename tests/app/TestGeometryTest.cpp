// The test-only geometry report: the file the end-to-end test reads to find the
// program's windows and the main panel's controls.
#include "app/TestGeometry.h"
#include "support/ProgramDriver.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QString ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Lets the report's deferred rewrite run, then reads the file.
QString Settled(const QString& path)
{
    // Five passes is a fixed count, not a wait on any signal; a rewrite that needs more posted
    // events than five passes deliver would be read stale.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // A missing report reads as an empty string, the same as an empty one. The last check of the
    // first test accepts either.
    return ReadAll(path);
}

} // namespace

class TestGeometry : public ::testing::Test {
protected:
    // Runs once for the whole suite, so every test of this fixture reads and rewrites the same
    // file in one temporary folder. The environment variable is set before the install call.
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        path = folder->filePath(QStringLiteral("geometry.txt"));
        qputenv("TABRINE_TEST_GEOMETRY", path.toLocal8Bit());
        InstallTestGeometryReport();
        InstallTestGeometryReport(); // a second call installs nothing more
    }
    // Deleting the QTemporaryDir removes the folder and the report file in it. Clearing the
    // pointer leaves no dangling value for a later suite.
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    // Static, so the folder lives from SetUpTestSuite to TearDownTestSuite and is shared by every
    // test of the fixture.
    static QTemporaryDir* folder;
    static QString path;
};
QTemporaryDir* TestGeometry::folder = nullptr;
QString TestGeometry::path;

TEST_F(TestGeometry, ListsVisibleWindowsAndPanelItemsAndFollowsTheirChanges)
{
    QMainWindow frame;
    frame.setObjectName(QStringLiteral("Frame"));
    frame.setWindowTitle(QStringLiteral("Tabrine \"x\" -- Not Connected"));
    auto* panel = new QWidget;
    auto* channel = new QPushButton(QStringLiteral("Channel"), panel);
    // Judging by the expected text, the report turns an object name "item" plus digits into "item
    // <digits>".
    channel->setObjectName(QStringLiteral("item1015"));
    channel->setGeometry(10, 20, 80, 24);
    auto* soundsOff = new QPushButton(QStringLiteral("Sounds Off"), panel);
    soundsOff->setObjectName(QStringLiteral("item1105"));
    soundsOff->setGeometry(100, 20, 60, 24);
    soundsOff->setEnabled(false);
    // Hidden, so it must be absent from the first report; it is shown later to check that it then
    // appears.
    auto* hidden = new QPushButton(QStringLiteral("Arp"), panel);
    hidden->setObjectName(QStringLiteral("item1052"));
    hidden->hide();
    // Its object name is not of the "item" form, and the exact comparison at the first check
    // proves it is never listed.
    auto* label = new QLabel(QStringLiteral("no item"), panel);
    label->setObjectName(QStringLiteral("progress"));
    panel->setFixedSize(200, 100);
    frame.setCentralWidget(panel);
    frame.move(30, 40);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));

    // Item coordinates are global: the panel's global top-left plus the button's own position. For
    // example, a panel origin of (40, 60) makes item 1015 "item 1015 50 80 80 24 1".
    const QPoint origin = panel->mapToGlobal(QPoint(0, 0));
    const QString expectedItems =
        QStringLiteral("item 1015 %1 %2 80 24 1\nitem 1105 %3 %4 60 24 0\n")
            .arg(origin.x() + 10).arg(origin.y() + 20).arg(origin.x() + 100).arg(origin.y() + 20);
    const QPoint frameAt = frame.mapToGlobal(QPoint(0, 0));
    // Each window line gives the name, the global top-left, the size, and the title in quotes.
    // Quotes inside the title are escaped with a backslash, as the \"x\" shows.
    const QString expectedWindow = QStringLiteral("window Frame %1 %2 %3 %4 \"Tabrine \\\"x\\\" -- Not Connected\"\n")
                                       .arg(frameAt.x()).arg(frameAt.y()).arg(frame.width()).arg(frame.height());
    // Exact equality fixes the order: the window line first, then the items 1015 and 1105. The
    // disabled button's last field is 0.
    EXPECT_EQ(Settled(path), expectedWindow + expectedItems);

    // A control of the panel is enabled; the title changes.
    soundsOff->setEnabled(true);
    // Both changes are made before a single settle, so one rewrite has to pick up an enabled
    // change and a title change together.
    frame.setWindowTitle(QStringLiteral("Tabrine"));
    QString report = Settled(path);
    EXPECT_TRUE(report.contains(QStringLiteral("item 1105 %1 %2 60 24 1\n").arg(origin.x() + 100).arg(origin.y() + 20)))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("\"Tabrine\"\n"))) << report.toStdString();

    // The whole panel is disabled, as the view does while no module is connected.
    panel->setEnabled(false);
    // Disabling the parent makes each child report 0 even though its own enabled flag was never
    // cleared. The items are told apart by their sizes.
    report = Settled(path);
    EXPECT_TRUE(report.contains(QStringLiteral(" 80 24 0\n"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral(" 60 24 0\n"))) << report.toStdString();

    // A dialog comes and goes; a hidden item appears when shown.
    QDialog dialog(&frame);
    dialog.setObjectName(QStringLiteral("ConfigureDeviceDlg"));
    dialog.setWindowTitle(QStringLiteral("Configure Device"));
    dialog.resize(120, 80);
    dialog.show();
    hidden->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    report = Settled(path);
    EXPECT_TRUE(report.contains(QStringLiteral("window ConfigureDeviceDlg "))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral(" 120 80 \"Configure Device\"\n"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("item 1052 "))) << report.toStdString();
    // Hiding the dialog has to drop its line on the next rewrite; the frame's line and the items
    // stay.
    dialog.hide();
    report = Settled(path);
    EXPECT_FALSE(report.contains(QStringLiteral("ConfigureDeviceDlg"))) << report.toStdString();

    // A window that goes takes its items with it.
    frame.hide();
    // With no visible window the report is empty, so the panel's items go along with the frame.
    EXPECT_EQ(Settled(path), QString());
}

TEST_F(TestGeometry, AWindowWithoutANameIsWrittenWithADash)
{
    // No object name is set, so the name field has to be written as a dash.
    QWidget box;
    box.setWindowTitle(QStringLiteral("Tabrine"));
    box.resize(50, 30);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_TRUE(Settled(path).startsWith(QStringLiteral("window - "))) << Settled(path).toStdString();
    EXPECT_TRUE(Settled(path).endsWith(QStringLiteral(" 50 30 \"Tabrine\"\n"))) << Settled(path).toStdString();
}

// The end-to-end test's reader takes back exactly what the report writes.
TEST_F(TestGeometry, TheDriversReaderReadsTheReportBack)
{
    // The title holds quotes, backslashes and a literal backslash-n. Parse has to undo exactly the
    // escaping the writer applied and return the title unchanged.
    QMainWindow frame;
    frame.setObjectName(QStringLiteral("MainFrame"));
    const QString title = QStringLiteral("Tabrine \"odd\" \\name\\n -- Not Connected");
    frame.setWindowTitle(title);
    auto* panel = new QWidget;
    auto* volume = new QPushButton(panel);
    volume->setObjectName(QStringLiteral("item1020"));
    volume->setGeometry(5, 6, 70, 20);
    volume->setEnabled(false);
    frame.setCentralWidget(panel);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));

    // TestGeometryReportText gives the report text directly, with no wait on the file, and Parse
    // builds the reader's view of it.
    const GeometryReport r = GeometryReport::Parse(TestGeometryReportText());
    ASSERT_EQ(r.windows.size(), 1u);
    EXPECT_EQ(r.windows[0].name, QStringLiteral("MainFrame"));
    EXPECT_EQ(r.windows[0].title, title);
    // A window's rect is its global top-left with the widget's size, the same numbers as its
    // report line.
    EXPECT_EQ(r.windows[0].rect, QRect(frame.mapToGlobal(QPoint(0, 0)), frame.size()));
    ASSERT_NE(r.FindItem(1020), nullptr);
    EXPECT_EQ(r.FindItem(1020)->rect, QRect(volume->mapToGlobal(QPoint(0, 0)), QSize(70, 20)));
    EXPECT_TRUE(r.Disabled({1020}));
    // MainWindow returns a pointer into the parsed windows, here the only one, so OtherWindows is
    // empty.
    EXPECT_EQ(r.MainWindow(), &r.windows[0]);
    EXPECT_TRUE(r.OtherWindows().empty());
}

// The menu bar's items, and an open menu's, are listed where a click reaches
// them, by the text a user reads, with their enabled state.
TEST_F(TestGeometry, MenuItemsAreListedWhereAClickReachesThem)
{
    QMainWindow frame;
    frame.setCentralWidget(new QWidget);
    // The ampersand mnemonics are dropped from the listed text: "&Setup" is found as "Setup" and
    // "Confi&gure MIDI..." as "Configure MIDI...".
    QMenu* setup = frame.menuBar()->addMenu(QStringLiteral("&Setup"));
    setup->addAction(QStringLiteral("Confi&gure MIDI..."));
    setup->addSeparator();
    QAction* restore = setup->addAction(QStringLiteral("Restore Backup"));
    restore->setEnabled(false);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));

    GeometryReport r = GeometryReport::Parse(TestGeometryReportText());
    ASSERT_NE(r.FindMenuItem(QStringLiteral("Setup")), nullptr);
    // Only centers are compared, at the point where a click lands on the menu bar entry.
    EXPECT_EQ(r.FindMenuItem(QStringLiteral("Setup"))->rect.center(),
              frame.menuBar()->mapToGlobal(frame.menuBar()->actionGeometry(setup->menuAction()).center()));
    EXPECT_EQ(r.FindMenuItem(QStringLiteral("Restore Backup")), nullptr) << "a closed menu's items are not listed";

    // Opening the popup lists its actions, and it must be exposed before the report is read again.
    setup->popup(frame.mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(setup));
    r = GeometryReport::Parse(TestGeometryReportText());
    ASSERT_NE(r.FindMenuItem(QStringLiteral("Configure MIDI...")), nullptr);
    ASSERT_NE(r.FindMenuItem(QStringLiteral("Restore Backup")), nullptr);
    EXPECT_TRUE(r.FindMenuItem(QStringLiteral("Configure MIDI..."))->enabled);
    EXPECT_FALSE(r.FindMenuItem(QStringLiteral("Restore Backup"))->enabled);
    EXPECT_EQ(r.FindMenuItem(QStringLiteral("Restore Backup"))->rect.center(),
              setup->mapToGlobal(setup->actionGeometry(restore).center()));
    // Hidden so the open popup does not stay on screen into later tests.
    setup->hide();
}

// A window over the panel is not taken for the main window (nor the main
// window, then, for a message box): a dialog listed before it and covering some
// of its items, or an editor larger than it that covers all of them.
TEST(GeometryReportReader, AWindowOverThePanelIsNotTakenForTheMainWindow)
{
    // Each case is report text written by hand, so this needs no fixture or windows.
    struct Case {
        const char* name;
        const char* report;
        const char* other;
    };
    // In the first case the dialog spans x 109 to 520 and y 0 to 281. It covers item 1010 at (245,
    // 73) but not item 1140 at y 305. In the second case the editor's 950 by 940 covers the whole
    // 650 by 350 frame. In both, the covering window is listed first.
    const Case cases[] = {
        {"a dialog",
         "window BackupDlg 109 0 411 281 \"Backup Module\"\n"
         "window MainFrame 0 0 649 350 \"Tabrine\"\n"
         "item 1010 245 73 77 20 1\n"
         "item 1140 75 305 245 15 1\n",
         "Backup Module"},
        {"an editor",
         "window EditPopup 0 0 950 940 \"Edit Layer\"\n"
         "window MainFrame 0 0 650 350 \"Tabrine -- Not Connected\"\n"
         "item 1010 20 80 60 20 0\n",
         "Edit Layer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GeometryReport r = GeometryReport::Parse(QString::fromLatin1(c.report));
        ASSERT_NE(r.MainWindow(), nullptr);
        EXPECT_EQ(r.MainWindow()->name, QStringLiteral("MainFrame"));
        ASSERT_EQ(r.OtherWindows().size(), 1u);
        EXPECT_EQ(r.OtherWindows().front().title, QString::fromLatin1(c.other));
    }
}
