// What a screen reader is told of a long work, heard in the program itself
// (ScreenReader::Overhear) on the simulated module, offscreen: "<work>:
// done" for a work that ended well only, never for one that failed, before
// or after its failure box; the end of one work before the next one's lines.

#include "ViewFixture.h"

#include "core/MessageBox.h"
#include "core/StringIds.h"
#include "ui/framework/Popup.h"
#include "support/ModuleStopper.h"
#include "ui/reader/ScreenReader.h"

#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Answers every box OK, noting how many notices were said before it.
class NotingPresenter final : public MessagePresenter {
public:
    explicit NotingPresenter(const QStringList& heard) : m_heard(heard) {}
    int Present(QObject*, const QString& text, const QString&, unsigned) override
    {
        boxes << text;
        heardBefore.push_back(int(m_heard.size()));
        return msgbox::IdOk;
    }
    QStringList boxes;
    std::vector<int> heardBefore;

private:
    const QStringList& m_heard;
};

class ReaderWorkEnd : public viewtest::ViewFixture {
protected:
    void SetUp() override {}
    void TearDown() override
    {
        ScreenReader::Get().Overhear(nullptr);
        SetMessagePresenter(nullptr);
        ViewFixture::TearDown();
    }
    void Listen(const QByteArray& profile)
    {
        Start(profile);
        view->show();
        Connect();
        presenter = std::make_shared<NotingPresenter>(heard);
        SetMessagePresenter(presenter);
        ScreenReader::Get().Overhear([this](QWidget*, const QString& words) { heard << words; });
    }
    // Until the work shown is over and its end, if any, said.
    void WorkOver()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view->IsProgressActive() && !view->HasProgressEndToSay(); }));
        bool passed = false;
        QMetaObject::invokeMethod(view.get(), [&] { passed = true; }, Qt::QueuedConnection);
        EXPECT_TRUE(QTest::qWaitFor([&] { return passed; }));
    }
    QStringList Ends() const { return heard.filter(QStringLiteral(": done")); }

    QStringList heard;
    std::shared_ptr<NotingPresenter> presenter;
};

struct WorkCase {
    const char* what;
    const char* profile;
    /// Runs the work; whether it ended well.
    std::function<bool()> run;
    /// The end said; empty: none.
    QString end;
};

TEST_F(ReaderWorkEnd, AWorksEndIsSaidOnlyWhenItEndedWell)
{
    const WorkCase cases[] = {
        {"a save the module acknowledges", R"({"base": "minimal"})",
         [this] { return Connection().SaveEditBuffer(3); }, QStringLiteral("Saving Edit buffer: done")},
        {"a save the module acknowledges too late",
         R"({"base": "minimal", "timing": {"processingMicros": {"0x10": 30000000}}})",
         [this] { return Connection().SaveEditBuffer(3); }, QString()},
        {"a backup whose module's ports go away", R"({"base": "full"})",
         [this] {
             proteustest::ModuleStopper stopper(Connection(),
                                                [&] { backend->RemoveDevice(QStringLiteral("Proteus")); });
             stopper.Arm({.atProgress = QStringLiteral("Backing Up Setup")});
             QTemporaryDir folder;
             const bool done = Connection().BackupModule(folder.path(), true, true, true, true, true, true);
             EXPECT_TRUE(stopper.Stopped());
             return done;
         },
         QString()},
    };
    for (const WorkCase& c : cases) {
        SCOPED_TRACE(c.what);
        Listen(c.profile);
        heard.clear();
        const bool ended = c.run();
        EXPECT_EQ(ended, !c.end.isEmpty());
        WorkOver();
        const std::string all = heard.join(QStringLiteral(" | ")).toStdString();
        if (c.end.isEmpty()) {
            EXPECT_TRUE(Ends().isEmpty()) << all;
            EXPECT_FALSE(presenter->boxes.isEmpty()) << all; // the failure told
        } else {
            EXPECT_EQ(Ends(), QStringList{c.end}) << all;
            EXPECT_EQ(heard.back(), c.end) << all;
        }
        ScreenReader::Get().Overhear(nullptr);
    }
}

// A question that opens just after a save that ended well comes after the
// save's end.
TEST_F(ReaderWorkEnd, TheEndOfASaveComesBeforeTheQuestionAfterIt)
{
    Listen(R"({"base": "minimal"})");
    heard.clear();
    ASSERT_TRUE(Connection().SaveEditBuffer(3));
    QMetaObject::invokeMethod(
        view.get(),
        [] {
            ShowMessage(nullptr, msgbox::YesNo | msgbox::IconQuestion, false, kPlainText,
                        QStringLiteral("Do you want to save the tuning changes?"));
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !presenter->boxes.isEmpty(); }));
    const QString done = QStringLiteral("Saving Edit buffer: done");
    EXPECT_TRUE(heard.mid(0, presenter->heardBefore.front()).contains(done))
        << heard.join(QStringLiteral(" | ")).toStdString();
}

// Works told one after the other: each one's end before the next one's
// lines, also where a box that opened as one ended held its end, and the
// next begins in the pass that answers the box; one that failed has none.
TEST_F(ReaderWorkEnd, AWorksEndComesBeforeTheNextWorksLines)
{
    Listen(R"({"base": "minimal"})");
    heard.clear();
    view->OnBeginProgress(0, 7, QStringLiteral("Checking Hardware"));
    view->OnProgressSucceeded();
    view->OnEndProgress();
    {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Tabrine"), QStringLiteral("Connected."),
                        QMessageBox::Ok);
        // Answered once the end, held over it, has been told.
        QMetaObject::invokeMethod(&box, [&] { box.done(QMessageBox::Ok); }, Qt::QueuedConnection);
        box.exec();
    }
    EXPECT_FALSE(view->HasProgressEndToSay());
    view->OnBeginProgress(0, 9, QStringLiteral("Loading Names"));
    view->OnProgressText(QStringLiteral("Composer Presets"));
    view->OnEndProgress(); // given up
    view->OnBeginProgress(0, 9, QStringLiteral("Loading User Data"));
    view->OnProgressSucceeded();
    view->OnEndProgress();
    WorkOver();
    EXPECT_EQ(heard, (QStringList{QStringLiteral("Checking Hardware"), QStringLiteral("Checking Hardware: done"),
                                  QStringLiteral("Loading Names"), QStringLiteral("Composer Presets"),
                                  QStringLiteral("Loading User Data"), QStringLiteral("Loading User Data: done")}));
}

} // namespace
