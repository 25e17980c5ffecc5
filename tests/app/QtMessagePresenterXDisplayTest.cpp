// Where the focus goes after the program's boxes on a real X display, where
// windows become active only when the window system says so: an editor's
// save as the user meets it (a dialog to choose the preset, a question, then
// two failure boxes one after another) leaves the user in the editor, on the
// control they were in, with and without a window manager.
#include "app/QtMessagePresenter.h"

#include "platform/SettingsStore.h"
#include "support/WindowManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <string>

namespace {

std::string Describe(QWidget* w)
{
    if (!w)
        return "nothing";
    return (w->window()->windowTitle() + QStringLiteral(" / ") + QString::fromLatin1(w->metaObject()->className()))
        .toStdString();
}

// Answers each modal window with Return once it is the active window, as a
// keyboard user does, and counts them.
class KeyboardAnswers {
public:
    KeyboardAnswers()
    {
        QObject::connect(&m_watch, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == m_last || QApplication::activeWindow() != modal)
                return;
            m_last = modal;
            ++m_answered;
            QTest::keyClick(modal, Qt::Key_Return);
        });
        m_watch.start(5);
    }
    int Answered() const { return m_answered; }

private:
    QTimer m_watch;
    QPointer<QWidget> m_last;
    int m_answered = 0;
};

class QtMessagePresenterXDisplayTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SetCurrentSettingsStore(platform::MakeMemorySettingsStore()); }
    void TearDown() override { SetMessagePresenter(nullptr); }

    // The editor's save: the choice of preset (a dialog of the editor), the
    // overwrite question (owned by the editor), the wait's failure (owned by
    // the window the user is in) and the save's own failure (owned by the
    // editor), each answered by Return. After the question and after the
    // failures the user is back in the editor, on the button they pressed.
    void SaveThatFails()
    {
        QMainWindow main;
        main.setWindowTitle(QStringLiteral("Main"));
        main.setCentralWidget(new QLineEdit);
        main.resize(400, 300);
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

        QWidget editor(&main, Qt::Dialog);
        editor.setWindowTitle(QStringLiteral("Editor"));
        auto* layout = new QVBoxLayout(&editor);
        layout->addWidget(new QLineEdit);
        auto* save = new QPushButton(QStringLiteral("Save"));
        layout->addWidget(save);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        editor.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
        save->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return save->hasFocus(); }));

        auto presenter = std::make_shared<QtMessagePresenter>();
        presenter->SetMainWindow(&main);
        SetMessagePresenter(presenter);
        KeyboardAnswers answers;
        {
            QDialog choose(&editor);
            choose.setWindowTitle(QStringLiteral("Save Preset"));
            auto* ok = new QPushButton(QStringLiteral("OK"), &choose);
            ok->setDefault(true);
            QObject::connect(ok, &QPushButton::clicked, &choose, &QDialog::accept);
            ASSERT_EQ(choose.exec(), QDialog::Accepted);
        }
        EXPECT_EQ(ShowMessage(&editor, msgbox::YesNo | msgbox::IconQuestion, false, 300, QStringLiteral("x")),
                  msgbox::IdYes);
        const auto backInTheEditor = [&](const char* after) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &editor && save->hasFocus(); }))
                << after << ": the active window: " << Describe(QApplication::activeWindow()) << ", the focus on "
                << Describe(QApplication::focusWidget());
        };
        backInTheEditor("after the question"); // the save's wait takes its time
        ShowMessage(nullptr, msgbox::Ok | msgbox::IconError, false, 340);
        ShowMessage(&editor, msgbox::Ok | msgbox::IconError, false, 340);
        EXPECT_EQ(answers.Answered(), 4);
        backInTheEditor("after the failures");
    }
};

TEST_F(QtMessagePresenterXDisplayTest, AfterAFailedSavesBoxesTheUserIsBackInTheEditor)
{
    {
        SCOPED_TRACE("without a window manager");
        SaveThatFails();
    }
    WindowManager manager;
    ASSERT_TRUE(manager.Start()) << "openbox is needed (scripts/deps.sh)";
    SCOPED_TRACE("under a window manager");
    SaveThatFails();
}

} // namespace
