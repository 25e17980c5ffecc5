// Mnemonics: the letter a caption underlines, the Alt+letter keys, and in a
// dialog, where Alt+letter takes the focus: the control that underlines it,
// in turns where several do, a label's or group box's control, and nothing
// (the window's own keys run) where no shown, enabled control has the letter.
#include "DialogFixture.h"

#include "ui/framework/BasicDialog.h"
#include "ui/framework/Caption.h"
#include "ui/framework/LabelCtrl.h"
#include "ui/framework/Mnemonics.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

namespace {

/// A self-drawn-like control: takes the focus, names its caption property.
class CaptionedControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ Caption)
    Q_CLASSINFO("MnemonicCaption", "text")
public:
    CaptionedControl(const QString& caption, QWidget* parent) : QWidget(parent), m_caption(caption)
    {
        setObjectName(caption);
        setFocusPolicy(Qt::StrongFocus);
    }
    QString Caption() const { return m_caption; }

private:
    QString m_caption;
};

TEST(Mnemonics, TheLetterACaptionUnderlines)
{
    const struct {
        const char* caption;
        char16_t letter; // 0: none
    } cases[] = {
        // the character after the "&", in upper case
        {"&Pan", u'P'},
        {"Ar&p", u'P'},
        {"Sounds Of&f!", u'F'},
        {"Send &1", u'1'},
        {"1&0", u'0'},
        {"C&11", u'1'},
        // only the first marker counts
        {"&a&b", u'A'},
        // "&&" is a literal ampersand
        {"Master Arps && Beats", 0},
        {"&&Save", 0},
        {"Save && &Exit", u'E'},
        // nothing to underline
        {"", 0},
        {"Plain", 0},
        {"End&", 0},
        {"& x", 0},
    };
    for (const auto& c : cases) {
        const QChar expected = c.letter ? QChar(c.letter) : QChar();
        EXPECT_EQ(MnemonicLetter(QString::fromUtf8(c.caption)), expected) << c.caption;
    }
}

TEST(Mnemonics, OnlyAltWithAPrintableKeyAsksForALetter)
{
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        char16_t letter; // 0: none
    } cases[] = {
        {"Alt+P", Qt::Key_P, Qt::AltModifier, u'P'},
        {"Alt+1", Qt::Key_1, Qt::AltModifier, u'1'},
        {"P", Qt::Key_P, Qt::NoModifier, 0},
        {"Ctrl+Alt+P", Qt::Key_P, Qt::AltModifier | Qt::ControlModifier, 0},
        {"Alt+Shift+P", Qt::Key_P, Qt::AltModifier | Qt::ShiftModifier, 0},
        {"Alt+keypad 1", Qt::Key_1, Qt::AltModifier | Qt::KeypadModifier, 0},
        {"Alt alone", Qt::Key_Alt, Qt::AltModifier, 0},
        {"Alt+F4", Qt::Key_F4, Qt::AltModifier, 0},
        {"Alt+Space", Qt::Key_Space, Qt::AltModifier, 0},
    };
    for (const auto& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        const QChar expected = c.letter ? QChar(c.letter) : QChar();
        EXPECT_EQ(MnemonicKeyLetter(event), expected) << c.name;
    }
}

/// A dialog of controls that share letters, a label before a control, a group
/// box around one, and window keys on Alt+P (a control's letter), Alt+X (a
/// hidden control's) and Alt+C (a disabled control's) and Alt+Z (nobody's).
class LetterDialog : public BasicDialog {
public:
    explicit LetterDialog(ControlListener* parent) : BasicDialog(QStringLiteral("Letters"), 1, false, parent, nullptr)
    {
        resize(400, 200);
        // Made out of Tab order: Tab order, not the order of making, decides the turns.
        arp = new CaptionedControl(QStringLiteral("Ar&p"), this);
        pan = new CaptionedControl(QStringLiteral("&Pan"), this);
        volume = new CaptionedControl(QStringLiteral("&Volume"), this);
        mix = new CaptionedControl(QStringLiteral("Mi&x"), this);
        mix->hide();
        channel = new CaptionedControl(QStringLiteral("&Channel"), this);
        channel->setEnabled(false);
        auto* row = new QLabel(QStringLiteral("&1"), this);
        send = new CaptionedControl(QStringLiteral("Send"), this);
        int x = 10;
        for (QWidget* w : std::initializer_list<QWidget*>{arp, pan, volume, mix, channel, row, send}) {
            w->setGeometry(x, 10, 40, 20);
            x += 50;
        }
        // A group box with its control inside, and one only drawn around a control.
        auto* group = new QGroupBox(QStringLiteral("&Group"), this);
        group->setGeometry(10, 100, 150, 80);
        inside = new CaptionedControl(QStringLiteral("Inside"), group);
        inside->setGeometry(10, 30, 40, 20);
        auto* frame = new QGroupBox(QStringLiteral("&Frame"), this);
        frame->setGeometry(200, 100, 150, 80);
        framed = new CaptionedControl(QStringLiteral("Framed"), this);
        framed->setGeometry(220, 130, 40, 20);
        QWidget::setTabOrder(pan, arp);
        InitialiseDialog();
        for (const char* key : {"Alt+P", "Alt+X", "Alt+C", "Alt+Z"}) {
            auto* action = new QAction(this);
            action->setShortcut(QKeySequence(QString::fromLatin1(key)));
            connect(action, &QAction::triggered, this, [this, key] { keysRun << QString::fromLatin1(key); });
            addAction(action);
        }
    }
    CaptionedControl* arp;
    CaptionedControl* pan;
    CaptionedControl* volume;
    CaptionedControl* mix;
    CaptionedControl* channel;
    CaptionedControl* send;
    CaptionedControl* inside;
    CaptionedControl* framed;
    QStringList keysRun;
};

class MnemonicsDialogTest : public DialogFixture {};

TEST_F(MnemonicsDialogTest, AltAndALetterTakeTheFocusInTurnsOrLeaveTheKeyToTheWindow)
{
    LetterDialog dialog(&root);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.volume->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), dialog.volume);
    auto press = [](int key, Qt::KeyboardModifiers modifiers = Qt::AltModifier) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
        return QApplication::focusWidget();
    };
    const struct {
        const char* name;
        int key;
        QWidget* focus;        // where the focus is after the press
        const char* keyRun;    // the window key that ran, if any
    } cases[] = {
        // two controls underline P: from Volume round to the first in Tab order, then in turns
        {"Alt+P from Volume", Qt::Key_P, dialog.pan, nullptr},
        {"Alt+P again", Qt::Key_P, dialog.arp, nullptr},
        {"Alt+P round again", Qt::Key_P, dialog.pan, nullptr},
        {"Alt+V", Qt::Key_V, dialog.volume, nullptr},
        // a label leads to the control after it, a group box to its first control
        {"Alt+1", Qt::Key_1, dialog.send, nullptr},
        {"Alt+G", Qt::Key_G, dialog.inside, nullptr},
        {"Alt+F", Qt::Key_F, dialog.framed, nullptr},
        {"Alt+G again", Qt::Key_G, dialog.inside, nullptr},
        // a hidden or disabled control, or none, leaves the key to the window
        {"Alt+X", Qt::Key_X, dialog.inside, "Alt+X"},
        {"Alt+C", Qt::Key_C, dialog.inside, "Alt+C"},
        {"Alt+Z", Qt::Key_Z, dialog.inside, "Alt+Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialog.keysRun.clear();
        EXPECT_EQ(press(c.key), c.focus);
        EXPECT_EQ(dialog.keysRun, c.keyRun ? QStringList{QString::fromLatin1(c.keyRun)} : QStringList());
    }
    // Another modifier with the letter is no mnemonic.
    EXPECT_EQ(press(Qt::Key_V, Qt::AltModifier | Qt::ControlModifier), dialog.inside);
    // The label became the dialog's own and still leads to its control.
    auto* label = dialog.findChild<LabelCtrl*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->buddy(), dialog.send);
}

TEST_F(MnemonicsDialogTest, WhatAWidgetUnderlines)
{
    QWidget form;
    auto* control = new CaptionedControl(QStringLiteral("&Pan"), &form);
    auto* group = new QGroupBox(QStringLiteral("&Group"), &form);
    auto* plain = new QLabel(QStringLiteral("&Plain"), &form);
    auto* named = new QLabel(QStringLiteral("&Named"), &form);
    named->setBuddy(control);
    auto* own = new LabelCtrl(nullptr, &form);
    own->SetText(QStringLiteral("&Own"));
    EXPECT_EQ(MnemonicCaption(control), QStringLiteral("&Pan"));
    EXPECT_EQ(MnemonicCaption(group), QStringLiteral("&Group"));
    // A plain label without a buddy shows its "&" as it stands.
    EXPECT_EQ(MnemonicCaption(plain), QString());
    EXPECT_EQ(MnemonicCaption(named), QStringLiteral("&Named"));
    EXPECT_EQ(MnemonicCaption(own), QStringLiteral("&Own"));
    EXPECT_EQ(MnemonicCaption(&form), QString());
}

} // namespace

#include "MnemonicsTest.moc"
