// Dialogs: the dialog keys, tooltips, labels for plain texts, the tip editor
// key, the skin, and when a modal dialog's controls are live.
#include "DialogFixture.h"
#include "support/ShortcutCheck.h"

#include "ui/framework/BasicDialog.h"
#include "ui/framework/LabelCtrl.h"
#include "ui/framework/TipEditor.h"

#include <QAction>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

using namespace routingtest;

namespace {

/// A dialog that records its commands; items 1 (OK), 2 (Cancel), 1050 (an
/// edit registered as a control with tooltip 20950), texts of every kind.
class TestDialog : public ModalDialog {
public:
    explicit TestDialog(ControlListener* parent, QWidget* parentWnd = nullptr)
        : ModalDialog(QStringLiteral("Test"), 1, parent, parentWnd), control(this)
    {
        // The children are all made before InitialiseDialog runs, so the later tests find the
        // plain text and the group heading turned into labels; the control is registered only
        // afterwards, with the edit as its window and 20950 as its tooltip.
        resize(300, 120);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("item1050"));
        edit->setGeometry(10, 10, 120, 20);
        plain = new QLabel(QStringLiteral("&Name:"), this);
        plain->setGeometry(140, 10, 60, 20);
        // The buddy link is what PlainTextsBecomeLabels expects the new label to keep, pointing at
        // Item(1050).
        plain->setBuddy(edit);
        auto* group = new QLabel(QStringLiteral("Group"), this);
        // The "group" property marks the heading; the test expects the second label to still carry
        // it.
        group->setProperty("group", true);
        auto* numbered = new QLabel(QStringLiteral("numbered"), this);
        // An object name of the form itemN gives the text a number, and numbered texts are
        // expected to stay plain QLabels, found by Item(1060).
        numbered->setObjectName(QStringLiteral("item1060"));
        auto* picture = new QLabel(this);
        picture->setPixmap(QPixmap(8, 8));
        for (int id : {1, 2}) {
            auto* button = new QPushButton(id == 1 ? QStringLiteral("OK") : QStringLiteral("Cancel"), this);
            // The names item1 and item2 are how Item(1) and Item(2) find the buttons, and ids 1
            // and 2 get the OK and Cancel tooltip texts.
            button->setObjectName(QStringLiteral("item%1").arg(id));
            button->setGeometry(id == 1 ? 140 : 220, 80, 70, 24);
        }
        InitialiseDialog();
        control.SetControlWindow(edit);
        control.SetToolTipId(20950);
        AddControl(&control);
    }
    // Each id is recorded before the base handles it, so commands also holds the ids that close
    // the dialog, in the order they came.
    void OnCommand(int id) override
    {
        commands.push_back(id);
        ModalDialog::OnCommand(id);
    }
    RecordingControl control;
    QLabel* plain = nullptr;
    std::vector<int> commands;
};

class DialogTest : public DialogFixture {};

} // namespace

TEST_F(DialogTest, DialogKeysAreWindowActionsBoundOnceEach)
{
    TestDialog dialog(&root);
    const std::pair<const char*, int> expected[] = {
        {"Shift+F1", cmd::About}, {"Ctrl+Y", cmd::Redo},      {"Shift+F2", cmd::TipEditor},
        {"Ctrl+Z", cmd::Undo},    {"Ctrl+Tab", cmd::NextPopup}, {"Ctrl+M", cmd::MessageLog},
    };
    // The table order matters: the i-th action must carry the i-th key and command.
    ASSERT_EQ(dialog.DialogKeyActions().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        QAction* action = dialog.DialogKeyActions()[i];
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(expected[i].first)));
        EXPECT_EQ(action->shortcutContext(), Qt::WidgetWithChildrenShortcut);
        // Cleared before each trigger so that exactly one recorded command, the expected one,
        // counts as a pass.
        dialog.commands.clear();
        action->trigger();
        EXPECT_EQ(dialog.commands, std::vector<int>{expected[i].second});
        // Never the platform's Redo key, which is Ctrl+Shift+Z under X11.
        EXPECT_NE(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    }
    EXPECT_TRUE(EachKeyBoundOnce(&dialog));
}

TEST_F(DialogTest, KeysReachOnlyTheWindowThatHasTheFocus)
{
    TestDialog dialog(&root);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(dialog.Item(1050), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(dialog.commands, std::vector<int>{cmd::Redo});

    // A dialog opened from this one has its own keys; the first sees none of them.
    TestDialog inner(&dialog, &dialog);
    inner.show();
    // Made active directly so the key goes to the inner window without waiting on the window
    // manager.
    QApplication::setActiveWindow(&inner);
    inner.Item(1050)->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), inner.Item(1050));
    dialog.commands.clear();
    QTest::keyClick(inner.Item(1050), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(inner.commands, std::vector<int>{cmd::Undo});
    EXPECT_TRUE(dialog.commands.empty());
}

TEST_F(DialogTest, EnterAndEscAreOkAndCancel)
{
    TestDialog dialog(&root);
    dialog.show();
    // Escape comes first and hides the dialog, which is why it is shown again before Return;
    // commands therefore reads IdCancel then IdOk.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.commands, (std::vector<int>{cmd::IdCancel, cmd::IdOk}));
}

TEST_F(DialogTest, TooltipTexts)
{
    TestDialog dialog(&root);
    // The dialog's own tooltip id is set to the control's id, so asking for item 0 returns the
    // same text as asking for the edit.
    dialog.SetOwnTooltipId(20950);
    const QString controlText = style->GetTooltipText(20950);
    EXPECT_EQ(dialog.GetToolTipText(1050), controlText);
    EXPECT_EQ(dialog.GetToolTipText(1), QStringLiteral("Accepts the current settings of the dialog"));
    EXPECT_EQ(dialog.GetToolTipText(2), QStringLiteral("Cancels the dialog"));
    EXPECT_EQ(dialog.GetToolTipText(0), controlText);
    // With the own id at 0, item 0 has no tooltip and an empty string comes back.
    dialog.SetOwnTooltipId(0);
    EXPECT_EQ(dialog.GetToolTipText(0), QString());
}

TEST_F(DialogTest, TooltipsShowOnlyWhileEnabled)
{
    TestDialog dialog(&root);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QWidget* ok = dialog.Item(1);
    // Mode 0 is expected to show no tip at all, while modes 1 and 2 both show the OK text.
    for (std::uint32_t mode : {0u, 1u, 2u}) {
        SetTooltips(mode);
        // Hidden first so a tip left over from the previous mode cannot make isVisible true.
        QToolTip::hideText();
        // The point 5,5 lies inside the 70 by 24 OK button, both locally and mapped to global
        // coordinates.
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), ok->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(ok, &help);
        EXPECT_EQ(QToolTip::isVisible(), mode != 0) << mode;
        if (mode != 0) {
            EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("Accepts the current settings"))) << mode;
        }
    }
    QToolTip::hideText();
}

TEST_F(DialogTest, PlainTextsBecomeLabels)
{
    TestDialog dialog(&root);
    // The plain text and the group heading; not the numbered text nor the picture.
    ASSERT_EQ(dialog.Labels().size(), 2u);
    LabelCtrl* name = dialog.Labels()[0];
    EXPECT_EQ(name->text(), QStringLiteral("&Name:"));
    EXPECT_EQ(name->geometry(), QRect(140, 10, 60, 20));
    EXPECT_EQ(name->buddy(), dialog.Item(1050));
    EXPECT_TRUE(dialog.Labels()[1]->property("group").toBool());
    // Four QLabels remain: the two converted labels, the numbered text and the picture.
    EXPECT_EQ(dialog.findChildren<QLabel*>().size(), 4); // two labels, the numbered text, the picture
    EXPECT_EQ(qobject_cast<LabelCtrl*>(dialog.Item(1060)), nullptr);
}

TEST_F(DialogTest, TipEditorKeyEditsTheFocusedControlsTooltipWithLongTips)
{
    int opened = 0;
    // The stub counts how often the editor opens and answers with new text, which the style is
    // then expected to store under id 20950.
    SetTipEditorRunner([&](const QString& title, ControlListener*, QWidget*, const QString&) {
        ++opened;
        EXPECT_EQ(title, QStringLiteral("Tip Editor"));
        return std::optional<QString>(QStringLiteral("My own words"));
    });
    TestDialog dialog(&root);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.Item(1050)->setFocus();
    // In mode 1 the tip editor key does nothing; only mode 2, the long tips, opens the editor.
    SetTooltips(1);
    dialog.OnCommand(cmd::TipEditor);
    EXPECT_EQ(opened, 0);
    SetTooltips(2);
    dialog.OnCommand(cmd::TipEditor);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(style->GetTooltipText(20950), QStringLiteral("My own words"));
    dialog.Item(1)->setFocus(); // not a registered control
    dialog.OnCommand(cmd::TipEditor);
    EXPECT_EQ(opened, 1);
    // The runner is cleared so later tests do not reach this stub.
    SetTipEditorRunner(nullptr);
}

TEST_F(DialogTest, TheBevelSitsAtTheWindowsOwnEdges)
{
    TestDialog dialog(&root);
    const QImage picture = dialog.grab().toImage();
    const QImage skin = style->Skin().toImage();
    const int right = picture.width() - 1, bottom = picture.height() - 1;
    // The picture must be narrower than the skin so every pixel compared below exists in both
    // images.
    ASSERT_LT(right, skin.width() - 1);
    // Brightness is the sum of the three channels, from 0 to 765.
    auto light = [](QColor c) { return c.red() + c.green() + c.blue(); };
    const int midX = picture.width() / 2, midY = picture.height() / 2;
    // The top and left edges are lighter than the skin and the bottom and right edges darker,
    // which places the bevel at the window's own edges rather than the skin's.
    EXPECT_GT(light(picture.pixelColor(midX, 0)), light(skin.pixelColor(midX, 0)));
    EXPECT_GT(light(picture.pixelColor(0, midY)), light(skin.pixelColor(0, midY)));
    EXPECT_LT(light(picture.pixelColor(midX, bottom)), light(skin.pixelColor(midX, bottom)));
    EXPECT_LT(light(picture.pixelColor(right, midY)), light(skin.pixelColor(right, midY)));
}

TEST_F(DialogTest, TheSkinShowsBehindTheControls)
{
    TestDialog dialog(&root);
    const QImage picture = dialog.grab().toImage();
    const QImage skin = style->Skin().toImage();
    ASSERT_FALSE(skin.isNull());
    // Both points lie outside the edit and the buttons, for example 290,115 is below the buttons,
    // which end at y 104, so only the skin should show there.
    for (QPoint p : {QPoint(5, 60), QPoint(290, 115)})
        EXPECT_EQ(picture.pixelColor(p), skin.pixelColor(p)) << p.x() << "," << p.y();
    EXPECT_EQ(dialog.palette().color(QPalette::Text), style->Colour(ForegroundColour));
    EXPECT_EQ(dialog.palette().color(QPalette::Base), style->Colour(BackgroundColour));
}

TEST_F(DialogTest, ModalControlsAreLiveFromTheFirstIdleMomentUntilClosing)
{
    auto dialog = std::make_unique<TestDialog>(&root);
    dialog->show();
    // Activation waits for the event loop to go idle, so right after show there is none.
    EXPECT_EQ(dialog->control.activations, 0); // not while showing
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->control.activations, 1);
    // Hiding and showing again must not activate a second time.
    dialog->hide();
    dialog->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->control.activations, 1); // once only
    // Closing with done is what deactivates the control.
    dialog->done(QDialog::Accepted);
    EXPECT_EQ(dialog->control.deactivations, 1);
}

TEST_F(DialogTest, MainWindowKeysReachTheMainWindowExceptFromAModalDialog)
{
    std::vector<int> ran;
    // The hook stands in for the main window and records each command it is handed.
    BasicDialog::SetMainWindowCommands([&ran](int command) { ran.push_back(command); });
    const int mainWindowKeys[] = {cmd::NextPopup, cmd::MessageLog, cmd::About};

    FormPopup<Popup> popup(QStringLiteral("Keys"), &root);
    for (QAction* action : popup.DialogKeyActions())
        if (action->objectName() != QStringLiteral("command%1").arg(cmd::TipEditor))
            action->trigger();
    // Undo, Redo and the tip editor key do not reach the main window, so only three commands
    // arrive, in the order of the key table.
    EXPECT_EQ(ran, std::vector<int>({cmd::About, cmd::NextPopup, cmd::MessageLog})); // in table order

    // A modal dialog holds the main window: nothing happens, nothing is said.
    ran.clear();
    TestDialog dialog(&root);
    // Once the dialog is modal, the main window keys are dropped without a call to the hook.
    dialog.setModal(true);
    for (int command : mainWindowKeys)
        dialog.OnCommand(command);
    EXPECT_TRUE(ran.empty());
    // The hook is cleared so no later test pushes into the destroyed vector.
    BasicDialog::SetMainWindowCommands({});
}
