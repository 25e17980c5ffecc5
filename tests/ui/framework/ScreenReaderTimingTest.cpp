// When a screen reader is told what the program tells it of its own, heard in
// the program itself (ScreenReader::Overhear), offscreen: each timing against
// the pass of the event loop, a module wait and a message box, and the
// changes of controls held over a module wait.

#include "midi/WaitGuard.h"
#include "ui/reader/ScreenReader.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// What happened, in order: the words said, and the test's own marks.
QStringList g_log;

class ScreenReaderTiming : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        window.resize(200, 100);
        window.show();
        ScreenReader::Get().Overhear([](QWidget*, const QString& words) { g_log << words; });
    }
    void TearDown() override { ScreenReader::Get().Overhear(nullptr); }

    QWidget window;
};

// A notice said by each timing, with a module wait or a message box under
// way as it is asked: what comes before it.
struct TimingCase {
    const char* what;
    ReaderTiming when;
    bool inWait;
    bool overBox;
    QStringList order;
};

TEST_F(ScreenReaderTiming, ANoticeComesAfterWhatItsTimingWaitsFor)
{
    const TimingCase cases[] = {
        {"now", ReaderTiming::Now, false, false, {"notice", "asked"}},
        {"after the pass", ReaderTiming::AfterPass, false, false, {"asked", "notice"}},
        {"after the pass, in a wait", ReaderTiming::AfterPass, true, false, {"asked", "notice", "wait over"}},
        {"after the wait", ReaderTiming::AfterWait, true, false, {"asked", "wait over", "notice"}},
        {"settled", ReaderTiming::Settled, true, false, {"asked", "wait over", "notice"}},
        {"now, over a box", ReaderTiming::Now, false, true, {"asked", "box answered", "notice"}},
        {"settled, over a box", ReaderTiming::Settled, false, true, {"asked", "box answered", "notice"}},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.what);
        g_log.clear();
        if (c.overBox) {
            QMessageBox box(QMessageBox::Question, QStringLiteral("Tabrine"), QStringLiteral("A question?"),
                            QMessageBox::Yes | QMessageBox::No);
            QMetaObject::invokeMethod(
                &box,
                [&] {
                    ScreenReader::Get().Say(&window, QStringLiteral("notice"), c.when);
                    g_log << QStringLiteral("asked");
                    // Answered once the notice would have been said.
                    ScreenReader::Get().At(ReaderTiming::Settled, &box, [&] {
                        g_log << QStringLiteral("box answered");
                        box.done(QMessageBox::No);
                    });
                },
                Qt::QueuedConnection);
            box.exec();
        } else if (c.inWait) {
            WaitGuard wait(QStringLiteral("ScreenReaderTiming"));
            ScreenReader::Get().Say(&window, QStringLiteral("notice"), c.when);
            g_log << QStringLiteral("asked");
            // Passes of the event loop inside the wait, until one has run
            // what was posted after the notice.
            bool passed = false;
            QMetaObject::invokeMethod(&window, [&] { passed = true; }, Qt::QueuedConnection);
            while (!passed)
                wait.KeepAlive();
            g_log << QStringLiteral("wait over");
        } else {
            ScreenReader::Get().Say(&window, QStringLiteral("notice"), c.when);
            g_log << QStringLiteral("asked");
        }
        EXPECT_TRUE(QTest::qWaitFor([] { return g_log.contains(QStringLiteral("notice")); }))
            << g_log.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(g_log, c.order) << g_log.join(QStringLiteral(" | ")).toStdString();
    }
}

// Changes of controls during a module wait: the focused control's is told
// at the end of the pass, the others' once the wait is over, each once.
TEST_F(ScreenReaderTiming, DuringAModuleWaitOnlyTheFocusedControlsChangeIsToldAtOnce)
{
    auto* focused = new QLabel(QStringLiteral("focused"), &window);
    auto* other = new QLabel(QStringLiteral("other"), &window);
    focused->setFocusPolicy(Qt::StrongFocus);
    focused->show();
    other->move(0, 40);
    other->show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    focused->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == focused; }));
    const auto tell = [](QWidget* control) { g_log << static_cast<QLabel*>(control)->text(); };
    {
        WaitGuard wait(QStringLiteral("ScreenReaderTiming"));
        ScreenReader::Get().Changed(other, tell);
        ScreenReader::Get().Changed(focused, tell);
        ScreenReader::Get().Changed(other, tell); // twice in the pass: told once
        bool passed = false;
        QMetaObject::invokeMethod(&window, [&] { passed = true; }, Qt::QueuedConnection);
        while (!passed)
            wait.KeepAlive();
        ScreenReader::Get().Changed(other, tell); // again in a later pass of the wait
        passed = false;
        QMetaObject::invokeMethod(&window, [&] { passed = true; }, Qt::QueuedConnection);
        while (!passed)
            wait.KeepAlive();
        g_log << QStringLiteral("wait over");
    }
    EXPECT_TRUE(QTest::qWaitFor([] { return g_log.contains(QStringLiteral("other")); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(g_log, (QStringList{QStringLiteral("focused"), QStringLiteral("wait over"), QStringLiteral("other")}));
}

// A window's notices go when it hides: shown again, it says nothing it said
// before; the same words said again are a notice again.
TEST_F(ScreenReaderTiming, AWindowShownAgainSaysNothingItSaidBefore)
{
    const auto shownNotices = [&] {
        QStringList shown;
        for (QLabel* notice : window.findChildren<QLabel*>(QStringLiteral("readerNotice"), Qt::FindDirectChildrenOnly))
            if (notice->isVisible())
                shown << QAccessible::queryAccessibleInterface(notice)->text(QAccessible::Name);
        return shown;
    };
    ScreenReader::Get().Say(&window, QStringLiteral("Group: Poly All"));
    ScreenReader::Get().Say(&window, QStringLiteral("Saving Edit buffer: done"));
    EXPECT_EQ(shownNotices().size(), 2);
    window.hide();
    window.show();
    EXPECT_TRUE(shownNotices().isEmpty()) << shownNotices().join(QStringLiteral(" | ")).toStdString();
    g_log.clear();
    ScreenReader::Get().Say(&window, QStringLiteral("Group: Poly All"));
    EXPECT_EQ(shownNotices(), QStringList{QStringLiteral("Group: Poly All")});
    EXPECT_EQ(g_log, QStringList{QStringLiteral("Group: Poly All")});
}

} // namespace
