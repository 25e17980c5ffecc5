// The underlined letters of every window, pressed as the user presses them:
// Alt and each letter a shown, enabled control underlines, offscreen. Each
// press lands the focus on a control that shows the letter (a label's
// letter on the control it names, a group box's on a control inside it),
// never opens a menu, and a letter several controls share visits each of
// them once, then starts again. The main panel sits in the main window, whose
// menus stay reachable: by their own letters where no panel control has
// them, by Alt alone, by F10, and by every letter while the panel is disabled.
//
// The windows are those the program makes: the main panel and the popups it
// makes at the first connect, the editors' child popups, the master arp and
// beat editors, and the modal dialogs with underlined letters.
#include "../app/ViewFixture.h"
#include "EditorTestSupport.h"

#include "app/ConfigureDeviceDlg.h"
#include "app/FileDialogs.h"
#include "app/Frame.h"
#include "app/RestoreDlg.h"
#include "app/SelectionDialogs.h"
#include "core/MessageBox.h"
#include "editors/BeatEditPopup.h"
#include "editors/EditPopup.h"
#include "editors/EditorPopups.h"
#include "editors/MasterArpsPopup.h"
#include "editors/MasterPopup.h"
#include "module/ParameterIds.h"
#include "ui/controls/ConfigureKeyboardDlg.h"
#include "ui/controls/SelfDrawnControl.h"
#include "ui/framework/Caption.h"
#include "ui/framework/LabelCtrl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <functional>
#include <map>
#include <set>

namespace {

// The caption a widget shows with its letter underlined, read as each kind
// of widget shows it; empty for widgets that underline nothing.
QString ShownCaption(QWidget* w)
{
    if (auto* control = qobject_cast<SelfDrawnControl*>(w))
        return control->Caption();
    if (qobject_cast<LabelCtrl*>(w))
        return static_cast<QLabel*>(w)->text();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->buddy() ? label->text() : QString();
    if (auto* group = qobject_cast<QGroupBox*>(w))
        return group->title();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    return {};
}

QString Describe(const QWidget* w)
{
    if (!w)
        return QStringLiteral("nothing");
    return QStringLiteral("%1 (%2 \"%3\")")
        .arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()), ShownCaption(const_cast<QWidget*>(w)));
}

// Whether the focus on focus shows captioned's letter: the control itself, the
// control a label names, a control inside a group box (its child, or one the
// box is drawn around).
bool Shows(QWidget* captioned, QWidget* focus)
{
    if (auto* label = qobject_cast<QLabel*>(captioned))
        return focus == label->buddy();
    if (qobject_cast<QGroupBox*>(captioned)) {
        if (!focus || focus->window() != captioned->window())
            return false;
        const QRect box(captioned->mapTo(captioned->window(), QPoint(0, 0)), captioned->size());
        return captioned->isAncestorOf(focus)
               || box.contains(focus->mapTo(focus->window(), focus->rect().center()));
    }
    return focus == captioned;
}

// The one control a captioned widget's letter stands for (a group box stands for itself).
const QWidget* Reached(QWidget* captioned)
{
    if (auto* label = qobject_cast<QLabel*>(captioned))
        return label->buddy();
    return captioned;
}

class UnderlinedLettersTest : public viewtest::ViewFixture {
protected:
    void SetUp() override
    {
        SetFileDialogScript([](FileDialogBase&) { return int(QDialog::Rejected); });
        presenter = std::make_shared<editortests::ScriptedPresenter>();
        SetMessagePresenter(presenter);
        Start(R"({"base": "full"})");
        frame = MainWindowWithEditors();
        panel = frame->GetView();
        Connect();
    }
    void TearDown() override
    {
        frame.reset();
        ViewFixture::TearDown();
        SetMessagePresenter(nullptr);
        SetFileDialogScript({});
    }

    static void Activate(QWidget* window)
    {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // A modal dialog sets its controls going at the first idle moment.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Puts the focus on the first control of area in Tab order.
    static void FocusFirst(QWidget* area)
    {
        QWidget* window = area->window();
        for (QWidget* w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain())
            if (area->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
                w->setFocus(Qt::OtherFocusReason);
                return;
            }
    }

    static QWidget* Press(int key, Qt::KeyboardModifiers modifiers = Qt::AltModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : QApplication::activeWindow(), Qt::Key(key), modifiers);
        return QApplication::focusWidget();
    }

    // Shows window and presses Alt and each letter that a shown, enabled
    // control of area (the window itself when null) underlines, as often as
    // the letter has controls, and once more.
    void Walk(const QString& name, QWidget* window, QWidget* area = nullptr)
    {
        SCOPED_TRACE(name.toStdString());
        ASSERT_NE(window, nullptr);
        if (!area)
            area = window;
        Activate(window);
        FocusFirst(area);
        ASSERT_NE(QApplication::focusWidget(), nullptr);

        std::map<QChar, std::vector<QWidget*>> byLetter;
        for (QWidget* w : area->findChildren<QWidget*>())
            if (w->window() == window && w->isVisible() && w->isEnabled()) {
                const QChar letter = MnemonicLetter(ShownCaption(w));
                if (!letter.isNull())
                    byLetter[letter].push_back(w);
            }
        EXPECT_FALSE(byLetter.empty()) << "no underlined letter";

        for (const auto& [letter, captioned] : byLetter) {
            SCOPED_TRACE(QStringLiteral("Alt+%1").arg(letter).toStdString());
            std::set<const QWidget*> reached;
            for (QWidget* w : captioned) {
                const QWidget* control = Reached(w);
                EXPECT_NE(control, nullptr) << Describe(w).toStdString() << " underlines a letter and names no control";
                // A label names a control beside it or below it.
                if (control && control != w) {
                    const QRect text(w->mapTo(window, QPoint(0, 0)), w->size());
                    const QRect named(control->mapTo(window, QPoint(0, 0)), control->size());
                    EXPECT_TRUE(named.left() >= text.left() && named.bottom() >= text.top())
                        << Describe(w).toStdString() << " names " << Describe(control).toStdString();
                }
                reached.insert(control);
            }
            std::set<QWidget*> visited;
            QWidget* first = nullptr;
            for (size_t press = 0; press < reached.size(); ++press) {
                QWidget* focus = Press(letter.unicode());
                bool shows = false;
                for (QWidget* w : captioned)
                    shows = shows || Shows(w, focus);
                EXPECT_TRUE(shows) << "the focus went to " << Describe(focus).toStdString();
                EXPECT_TRUE(focus && !focus->visibleRegion().isEmpty()) << Describe(focus).toStdString() << " is out of sight";
                EXPECT_TRUE(visited.insert(focus).second) << Describe(focus).toStdString() << " again";
                EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a menu opened";
                if (!first)
                    first = focus;
            }
            // Round to the first again.
            EXPECT_EQ(Press(letter.unicode()), first);
        }
        // The menu bar was not woken by the Alt presses.
        EXPECT_EQ(frame->menuBar()->activeAction(), nullptr);
        if (window != frame.get())
            window->hide();
    }

    // Makes a modal dialog as its command does and walks it.
    template <class Dialog, class... Args>
    void WalkDialog(const char* title, Args... args)
    {
        Dialog dialog(QString::fromLatin1(title), args...);
        Walk(QString::fromLatin1(title), &dialog);
    }

    EditPopup* Editor() { return dynamic_cast<EditPopup*>(panel->GetPopup(View::EditPopup)); }
    QMenu* Menu(int index) { return frame->menuBar()->actions().at(index)->menu(); }

    std::shared_ptr<editortests::ScriptedPresenter> presenter;
    std::unique_ptr<Frame> frame;
    View* panel = nullptr;
    editortests::Owner owner;
};

TEST_F(UnderlinedLettersTest, EveryLetterOfEveryWindowReachesAControlThatShowsIt)
{
    using Open = std::function<void()>;
    QWidget* panelWindow = panel; // the panel's dialogs belong to it, as their commands make them
    const struct {
        const char* name;
        Open walk;
    } windows[] = {
        {"main panel", [&] { Walk(QStringLiteral("main panel"), frame.get(), panel); }},
        {"popups of the panel",
         [&] {
             for (int slot = View::FirstEditorPopup; slot < panel->PopupCount(); ++slot)
                 Walk(View::PopupSlotName(slot), panel->GetPopup(slot));
         }},
        {"preset editor's child popups",
         [&] {
             for (const char* name : {"PresetPatchCords", "PresetLinks", "LayerPatchCords", "Splits", "PresetArp"})
                 Walk(QString::fromLatin1(name), Editor()->ChildPopup(QString::fromLatin1(name)));
             // Made short, the patch cords scroll: a row out of sight comes into sight.
             QWidget* cords = Editor()->ChildPopup(QStringLiteral("LayerPatchCords"));
             cords->resize(cords->width(), cords->height() / 3);
             Walk(QStringLiteral("LayerPatchCords, made short"), cords);
             // The tuning editor on a user tuning, whose controls are live.
             link->withDevice([&](sim::Device&) { module->setParameterValue(PRESET_KBD_TUNE, 13); });
             Popup* tuning = Editor()->ChildPopup(QStringLiteral("Tuning"));
             ASSERT_NE(tuning, nullptr);
             tuning->Show(&owner, QStringLiteral("Tuning Editor"));
             Walk(QStringLiteral("Tuning"), tuning);
         }},
        {"master arps and beat editor",
         [&] {
             auto* master = dynamic_cast<MasterPopup*>(panel->GetPopup(View::MasterPopup));
             ASSERT_NE(master, nullptr);
             Walk(QStringLiteral("MasterArp"), master->MasterArp());
             Walk(QStringLiteral("BeatEdit"), master->MasterArp()->BeatEditor());
         }},
        {"modal dialogs of the panel",
         [&] {
             WalkDialog<ConfigureDeviceDlg>("Configure Device", panelWindow);
             WalkDialog<RestoreDlg>("Restore Backup", panel, panelWindow);
             WalkDialog<DumpDlg>("Dump Preset", panel, panelWindow);
             WalkDialog<CopyPresetDlg>("Copy Preset", panel, panelWindow);
             WalkDialog<ExportDataDlg>("Export Data", panel, panelWindow);
             WalkDialog<ConfigureKeyboardDlg>("Configure Keyboard", panel, panelWindow);
         }},
        {"modal dialogs of the editors",
         [&] {
             auto* arp = dynamic_cast<BasicDialog*>(panel->GetPopup(View::ArpEditPopup));
             auto* setup = dynamic_cast<BasicDialog*>(panel->GetPopup(View::SetupInfoPopup));
             ASSERT_TRUE(arp && setup);
             WalkDialog<SaveDlg>("Save Preset", Editor(), Editor());
             WalkDialog<CopyArpDlg>("Copy Arp", arp, arp);
             WalkDialog<SetupSelectDlg>("Select Setup", setup, setup);
         }},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        w.walk();
    }
}

TEST_F(UnderlinedLettersTest, TheMenusStayReachable)
{
    Activate(frame.get());
    QWidget* volume = panel->Item(View::VolumeItem);
    volume->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), volume);
    auto closeMenu = [] {
        if (QWidget* menu = QApplication::activePopupWidget())
            QTest::keyClick(menu, Qt::Key_Escape);
    };

    // The panel has Sounds Off's F; nothing of the panel underlines H.
    EXPECT_EQ(Press(Qt::Key_F), panel->Item(View::SoundsOffItem));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    Press(Qt::Key_H);
    EXPECT_EQ(QApplication::activePopupWidget(), Menu(4)) << "Alt+H opens the Help menu";
    closeMenu();

    // F10 and Alt alone reach the menu bar: the first title marked, no menu
    // open; Right and Left go from title to title, Down opens the menu,
    // Escape twice gives the keyboard back.
    volume->setFocus();
    QMenuBar* bar = frame->menuBar();
    Press(Qt::Key_F10, Qt::NoModifier);
    EXPECT_EQ(bar->activeAction(), bar->actions().constFirst()) << "F10";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "F10 opens no menu";
    EXPECT_EQ(QApplication::focusWidget(), bar);
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(bar->activeAction(), bar->actions().at(1)) << "Right";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "Right opens no menu";
    const QRect editTitle = bar->actionGeometry(bar->actions().at(1));
    const QImage marked = bar->grab(editTitle).toImage();
    QTest::keyClick(bar, Qt::Key_Down);
    EXPECT_EQ(QApplication::activePopupWidget(), Menu(1)) << "Down opens the Edit menu";
    closeMenu();
    QTest::keyClick(bar, Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), volume);
    EXPECT_NE(bar->grab(editTitle).toImage(), marked) << "the title the keyboard was on showed as the others";
    volume->setFocus();
    QTest::keyClick(volume, Qt::Key_Alt);
    EXPECT_EQ(frame->menuBar()->activeAction(), frame->menuBar()->actions().constFirst()) << "Alt alone";
    EXPECT_EQ(QApplication::focusWidget(), frame->menuBar());
    QTest::keyClick(frame->menuBar(), Qt::Key_Escape);

    // With the panel disabled (no module) every menu letter opens its menu.
    Disconnect();
    ASSERT_FALSE(panel->Item(View::SoundsOffItem)->isEnabled());
    const struct {
        int key;
        int menu;
    } menus[] = {{Qt::Key_F, 0}, {Qt::Key_E, 1}, {Qt::Key_V, 2}, {Qt::Key_S, 3}, {Qt::Key_H, 4}};
    for (const auto& m : menus) {
        SCOPED_TRACE(m.menu);
        Activate(frame.get());
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : frame.get(), Qt::Key(m.key),
                        Qt::AltModifier);
        EXPECT_EQ(QApplication::activePopupWidget(), Menu(m.menu));
        closeMenu();
        closeMenu();
    }
}

} // namespace
