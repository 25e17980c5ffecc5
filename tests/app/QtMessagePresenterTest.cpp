#include "app/QtMessagePresenter.h"

#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <thread>

namespace {

// Captures the owner the presenter chose instead of running a modal box.
struct CapturedBox {
    int count = 0;
    QWidget* parent = nullptr;
    QString text;
    QString caption;
    unsigned type = 0;
};

class QtMessagePresenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetCurrentSettingsStore(platform::MakeMemorySettingsStore());
        m_main.setWindowTitle(QStringLiteral("Main"));
        m_main.show();
        m_presenter->SetMainWindow(&m_main);
    }
    void TearDown() override
    {
        SetMessagePresenter(nullptr);
        QApplication::setActiveWindow(nullptr);
    }

    CapturedBox m_box;
    std::shared_ptr<QtMessagePresenter> m_presenter = std::make_shared<QtMessagePresenter>(
        [this](QWidget* parent, const QString& text, const QString& caption, unsigned type) {
            m_box = {m_box.count + 1, parent, text, caption, type};
            return msgbox::IdYes;
        });
    QMainWindow m_main;
};

TEST_F(QtMessagePresenterTest, OwnerIsTheNearestWindowThatCanTakeInput)
{
    // A modeless popup whose child control has the focus owns the box.
    QDialog popup(&m_main);
    auto* edit = new QLineEdit(&popup);
    popup.show();
    QApplication::setActiveWindow(&popup);
    edit->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), edit);
    SetMessagePresenter(m_presenter);
    EXPECT_EQ(ShowMessage(nullptr, msgbox::YesNo, false, 300, QStringLiteral("x.xml")), msgbox::IdYes);
    EXPECT_EQ(m_box.count, 1);
    EXPECT_EQ(m_box.parent, &popup);
    EXPECT_EQ(m_box.text, QStringLiteral("Are you sure you want to overwrite x.xml?"));
    EXPECT_EQ(m_box.caption, QStringLiteral("Tabrine"));
    EXPECT_EQ(m_box.type, msgbox::YesNo);

    // An owner given by the caller wins.
    QWidget given;
    EXPECT_EQ(m_presenter->ChooseOwner(&given), &given);
    QObject notAWidget;
    EXPECT_EQ(m_presenter->ChooseOwner(&notAWidget), &popup);

    // A disabled top-level window cannot take input: the main window owns the box.
    QWidget blocked;
    blocked.show();
    QApplication::setActiveWindow(&blocked);
    blocked.setEnabled(false);
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    ASSERT_EQ(QApplication::activeWindow(), &blocked);
    EXPECT_EQ(m_presenter->ChooseOwner(nullptr), &m_main);

    // Nothing active and no main window: no owner.
    QApplication::setActiveWindow(nullptr);
    m_presenter->SetMainWindow(nullptr);
    EXPECT_EQ(m_presenter->ChooseOwner(nullptr), nullptr);
}

// Once a box is answered the focus is back on the control the user was in;
// where the box's news disabled or hid that control (the ports closed), on
// the main window, which a reader then names and from which Tab and F10 go
// on. The box is the real one, answered as the user does.
TEST_F(QtMessagePresenterTest, AfterABoxTheFocusIsBackWhereItWasElseOnTheMainWindow)
{
    enum class Back { Control, ItsWindow, MainWindow };
    struct Case {
        const char* what;
        bool inEditor; // the control is in a window of its own beside the main window
        bool focusless; // nothing has the focus when the box comes (a window a work disabled)
        std::function<void(QWidget*)> meanwhile; // done to the control while the box shows
        Back back;
    };
    const Case cases[] = {
        {"the control as it was", false, false, [](QWidget*) {}, Back::Control},
        {"the control disabled", false, false, [](QWidget* w) { w->setEnabled(false); }, Back::MainWindow},
        {"the control hidden", false, false, [](QWidget* w) { w->hide(); }, Back::MainWindow},
        {"an editor's control as it was", true, false, [](QWidget*) {}, Back::Control},
        // A save that failed: the editor stays the window the user works in.
        {"an editor's control disabled", true, false, [](QWidget* w) { w->setEnabled(false); }, Back::ItsWindow},
        // A window back with no focused control gives the focus to its first control.
        {"an editor without a focused control", true, true, [](QWidget*) {}, Back::Control},
        {"an editor hidden", true, false, [](QWidget* w) { w->window()->hide(); }, Back::MainWindow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* central = new QWidget;
        m_main.setCentralWidget(central);
        QWidget editor(&m_main, Qt::Dialog);
        editor.setWindowTitle(QStringLiteral("Editor"));
        QWidget* window = c.inEditor ? &editor : static_cast<QWidget*>(&m_main);
        auto* edit = new QLineEdit(c.inEditor ? &editor : central);
        if (c.inEditor)
            editor.show();
        QApplication::setActiveWindow(window);
        edit->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), edit);
        if (c.focusless) {
            edit->clearFocus();
            ASSERT_EQ(QApplication::focusWidget(), nullptr);
        }
        auto presenter = std::make_shared<QtMessagePresenter>();
        presenter->SetMainWindow(&m_main);
        SetMessagePresenter(presenter);
        // Once the box shows, the news acts on the control and the user answers.
        bool answered = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || answered)
                return;
            answered = true;
            c.meanwhile(edit);
            box->button(QMessageBox::Ok)->click();
        });
        watch.start(1);
        EXPECT_EQ(ShowMessage(nullptr, msgbox::Ok | msgbox::IconWarning, true, 340), msgbox::IdOk);
        watch.stop();
        ASSERT_TRUE(answered);
        QWidget* expected = c.back == Back::Control     ? static_cast<QWidget*>(edit)
                            : c.back == Back::ItsWindow ? window
                                                        : static_cast<QWidget*>(&m_main);
        // The window system's word that the box went comes after it.
        QElapsedTimer bound;
        bound.start();
        while (QApplication::focusWidget() != expected && bound.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(QApplication::focusWidget(), expected)
            << "the focus is on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        EXPECT_EQ(QApplication::activeWindow(), expected->window());
    }
}

TEST_F(QtMessagePresenterTest, OffTheUserInterfaceThreadNothingIsShown)
{
    SetMessagePresenter(m_presenter);
    int answer = 0;
    std::thread([&] { answer = ShowMessage(nullptr, msgbox::YesNoCancel, false, 301); }).join();
    EXPECT_EQ(answer, msgbox::IdCancel);
    EXPECT_EQ(m_box.count, 0);
}

TEST(QtMessageBox, BoxShowsPlainTextWithTheButtonsAndIconOfItsType)
{
    QWidget parent;
    const struct {
        const char* name;
        unsigned type;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
        QMessageBox::Icon icon;
    } rows[] = {
        {"ok", msgbox::Ok, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::NoIcon},
        {"ok cancel", msgbox::OkCancel | msgbox::IconInformation, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Information},
        {"yes no", msgbox::YesNo | msgbox::IconWarning, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::Warning},
        {"yes no, No the default", msgbox::YesNo | msgbox::DefaultButton2, QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::NoIcon},
        {"ok, no second button", msgbox::Ok | msgbox::DefaultButton2, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::NoIcon},
        {"yes no cancel", msgbox::YesNoCancel | msgbox::IconQuestion, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes, QMessageBox::Question},
        {"retry cancel", msgbox::RetryCancel | msgbox::IconError, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry, QMessageBox::Critical},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto box = QtMessagePresenter::BuildMessageBox(&parent, QStringLiteral("<b>Warm</b> & <i>Pad</i>"),
                                                       QStringLiteral("Tabrine"), row.type);
        EXPECT_EQ(box->parentWidget(), &parent);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Tabrine"));
        EXPECT_EQ(box->text(), QStringLiteral("<b>Warm</b> & <i>Pad</i>"));
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->standardButtons(), row.buttons);
        EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(row.defaultButton));
        EXPECT_EQ(box->icon(), row.icon);
    }
    const struct {
        int clicked;
        unsigned type;
        int answer;
    } answers[] = {
        {QMessageBox::Ok, msgbox::Ok, msgbox::IdOk},
        {QMessageBox::Cancel, msgbox::OkCancel, msgbox::IdCancel},
        {QMessageBox::Yes, msgbox::YesNo, msgbox::IdYes},
        {QMessageBox::No, msgbox::YesNo, msgbox::IdNo},
        {QMessageBox::Retry, msgbox::RetryCancel, msgbox::IdRetry},
        {QMessageBox::NoButton, msgbox::YesNoCancel, msgbox::IdCancel},
        {QMessageBox::NoButton, msgbox::YesNo, msgbox::IdNo},
        // Closed by the program, its window gone: no answer at all, not No.
        {msgbox::ClosedUnansweredResult, msgbox::YesNo, msgbox::IdClosed},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.clicked);
        EXPECT_EQ(QtMessagePresenter::AnswerFor(a.clicked, a.type), a.answer);
    }
}

} // namespace
