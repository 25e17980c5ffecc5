#pragma once
// Every window the program makes, made as the program makes it, for tests
// that walk them all: the main panel and the editors and selection popups it
// makes at the first connect, the editors' child popups, the message log,
// the value menu's slider popup ("Other..."), and the modal dialogs, made as
// their commands make them (some again after a choice that shows more of
// them). The panel must be connected to a module with everything ("full"),
// its editors made from EditorPopupRows().
#include "../app/ViewFixture.h"
#include "EditorTestSupport.h"

#include "app/AboutDlg.h"
#include "app/BackupDlg.h"
#include "app/BankMapDlg.h"
#include "app/ConfigureDeviceDlg.h"
#include "app/FileDialogs.h"
#include "app/MappingsDlg.h"
#include "app/OptionsDlg.h"
#include "app/RestoreDlg.h"
#include "app/SelectionDialogs.h"
#include "app/View.h"
#include "core/MessageBox.h"
#include "editors/BeatEditPopup.h"
#include "editors/EditPopup.h"
#include "editors/EditorPopups.h"
#include "editors/MasterArpsPopup.h"
#include "editors/MasterPopup.h"
#include "ui/controls/ConfigureKeyboardDlg.h"
#include "ui/controls/LoggerPopup.h"
#include "ui/controls/SelectionPopups.h"
#include "ui/controls/ValueMenuCtrl.h"
#include "ui/framework/ChooseLayerDlg.h"
#include "ui/framework/TipEditorDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QTimer>

#include <functional>

namespace editortests {

// Runs act once ready() holds, looking from the event loops that run meanwhile
// (those of the menus and modal popups a key opens).
inline void When(std::function<bool()> ready, std::function<void()> act)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, ready = std::move(ready), act = std::move(act)] {
        if (!ready())
            return;
        timer->stop();
        timer->deleteLater();
        act();
    });
    timer->start(1);
}

/// The main panel on a module with everything, connected, its editors made
/// and every message and file dialog answered by a script: where every
/// window can be made.
class FullPanelFixture : public viewtest::ViewFixture {
protected:
    void SetUp() override
    {
        SetFileDialogScript([](FileDialogBase&) { return int(QDialog::Rejected); });
        presenter = std::make_shared<ScriptedPresenter>();
        SetMessagePresenter(presenter);
        Start(R"({"base": "full"})");
        view->SetEditorPopups(EditorPopupRows());
        Connect();
    }
    void TearDown() override
    {
        ViewFixture::TearDown();
        SetMessagePresenter(nullptr);
        SetFileDialogScript({});
    }

    std::shared_ptr<ScriptedPresenter> presenter;
};

/// Hands a window to a walk: its name, the window, and its own tooltip id
/// (-1 for a dialog's, which it sets when it starts).
using WindowWalk = std::function<void(const QString& name, QWidget* window, int ownId)>;

class EveryWindow {
public:
    EveryWindow(View& view, Proteus& connection, WindowWalk walk)
        : m_view(view), m_connection(connection), m_walk(std::move(walk))
    {
    }

    /// Walks every window, in the table's order.
    void WalkAll()
    {
        BasicDialog* edit = Editor();
        ASSERT_NE(edit, nullptr);
        const struct {
            const char* name;
            std::function<void()> walk;
        } windows[] = {
            {"main panel", [&] { m_walk(QStringLiteral("main panel"), &m_view, m_view.GetPanelTooltipId()); }},
            {"popups of the panel",
             [&] {
                 for (int slot = 0; slot < m_view.PopupCount(); ++slot)
                     Walk(m_view.GetPopup(slot) ? m_view.GetPopup(slot)->Name() : View::PopupSlotName(slot),
                          m_view.GetPopup(slot));
             }},
            {"preset editor's child popups",
             [&] {
                 for (const char* name : {"PresetPatchCords", "PresetLinks", "LayerPatchCords", "Splits", "PresetArp", "Tuning"})
                     Walk(QString::fromLatin1(name), Editor()->ChildPopup(QString::fromLatin1(name)));
             }},
            {"master arps and beat editor",
             [&] {
                 auto* master = dynamic_cast<MasterPopup*>(m_view.GetPopup(View::MasterPopup));
                 ASSERT_NE(master, nullptr);
                 Walk(QStringLiteral("MasterArp"), master->MasterArp());
                 Walk(QStringLiteral("BeatEdit"), master->MasterArp()->BeatEditor());
             }},
            {"message log", [&] { Walk(QStringLiteral("Message Log"), m_view.GetMessageLog()); }},
            {"value menu popup",
             [&] {
                 // "Other..." of the LFO rate menu: the last item, reached by wrapping up.
                 auto* menu = edit->ItemAs<MenuCtrl>(1025);
                 ASSERT_NE(menu, nullptr);
                 edit->show();
                 bool walkedPopup = false;
                 When([&] { return menu->OpenMenuWidget() != nullptr; },
                      [&] {
                          auto* open = menu->OpenMenuWidget();
                          When([] { return qobject_cast<PopupTrackerDlg*>(QApplication::activeModalWidget()) != nullptr; },
                               [&] {
                                   auto* popup = qobject_cast<PopupTrackerDlg*>(QApplication::activeModalWidget());
                                   Walk(QStringLiteral("value menu popup"), popup);
                                   walkedPopup = true;
                                   popup->reject();
                               });
                          QTest::keyClick(open, Qt::Key_Up);
                          QTest::keyClick(open, Qt::Key_Return);
                      });
                 menu->setFocus();
                 QTest::keyClick(menu, Qt::Key_Space);
                 edit->hide();
                 EXPECT_TRUE(walkedPopup);
             }},
            {"modal dialogs of the panel",
             [&] {
                 QWidget* panel = &m_view;
                 View* view = &m_view;
                 WalkDialog<CAboutDlg>("About Box", {}, &m_connection, panel);
                 WalkDialog<ConfigureDeviceDlg>("Configure Device", {}, panel);
                 WalkDialog<BankMapDlg>("Bank Map", {}, view, panel);
                 WalkDialog<BackupDlg>("Backup Module", {}, view, panel);
                 WalkDialog<RestoreDlg>("Restore Backup", {}, view, panel);
                 WalkDialog<OptionsDlg>("Tabrine Options", {}, view, panel);
                 WalkDialog<MappingsDlg>("Mappings", {}, view, panel);
                 WalkDialog<DumpDlg>("Dump Preset", {}, view, panel);
                 // A layer copy shows the source layer list; a single source layer the destination's.
                 const auto layerCopy = [](CopyPresetDlg& d) {
                     Choose(d, 1104, -1);
                     Choose(d, 1105, 1);
                 };
                 WalkDialog<CopyPresetDlg>("Copy Preset", layerCopy, view, panel);
                 // A layer section shows the layer list.
                 WalkDialog<ExportDataDlg>("Export Data", [](ExportDataDlg& d) { Choose(d, 1104, -1); }, view, panel);
                 WalkDialog<ConfigureKeyboardDlg>("Configure Keyboard", {}, view, panel);
                 WalkDialog<ChooseLayerDlg>("Choose Layer", {}, view, panel);
                 WalkDialog<TipEditorDlg>("Tip Editor", {}, view, panel);
             }},
            {"modal dialogs of the editors",
             [&] {
                 auto* arp = dynamic_cast<BasicDialog*>(m_view.GetPopup(View::ArpEditPopup));
                 auto* setup = dynamic_cast<BasicDialog*>(m_view.GetPopup(View::SetupInfoPopup));
                 ASSERT_TRUE(arp && setup);
                 WalkDialog<SaveDlg>("Save Preset", {}, edit, edit);
                 WalkDialog<CopyArpDlg>("Copy Arp", {}, arp, arp);
                 WalkDialog<SetupSelectDlg>("Select Setup", {}, setup, setup);
             }},
        };
        for (const auto& w : windows) {
            SCOPED_TRACE(w.name);
            w.walk();
        }
    }

    EditPopup* Editor() { return dynamic_cast<EditPopup*>(m_view.GetPopup(View::EditPopup)); }

    /// Picks an entry of a dialog's drop-down list (the last for -1), as the user does.
    static void Choose(BasicDialog& dialog, int item, int index)
    {
        auto* list = dialog.ItemAs<QComboBox>(item);
        ASSERT_NE(list, nullptr);
        list->setCurrentIndex(index < 0 ? list->count() - 1 : index);
    }

private:
    void Walk(const QString& name, BasicDialog* dialog) { m_walk(name, dialog, -1); }

    // Makes a modal dialog as its command does (title, then the command's
    // arguments) and walks it; again after choose, a user's choice, if any.
    template <class Dialog, class... Args>
    void WalkDialog(const char* title, const std::function<void(Dialog&)>& choose, Args... args)
    {
        Dialog dialog(QString::fromLatin1(title), args...);
        Walk(QString::fromLatin1(title), &dialog);
        if (choose) {
            choose(dialog);
            Walk(QString::fromLatin1(title) + QStringLiteral(", after a choice"), &dialog);
        }
    }

    View& m_view;
    Proteus& m_connection;
    WindowWalk m_walk;
};

} // namespace editortests
