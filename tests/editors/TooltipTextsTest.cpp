// The tooltips of every window with short tooltips on (EnableTooltips 1), read
// as the user gets them: a tooltip request at a point of the window, and the
// text the tooltip then shows. Over each registered control the text is its
// tooltip id's text; over a point of the window that belongs to no control
// the window's own text. Every id in use has a text, except the About box's
// own id, which has none; a control or window without an id shows nothing.
//
// The windows are those the program makes: the main panel and the editors
// and selection popups it makes at the first connect, the editors' child
// popups, the message log, the value menu's slider popup ("Other..."), and
// the modal dialogs, made as their commands make them.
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
#include "ui/framework/ControlBase.h"
#include "ui/framework/ItemTips.h"
#include "ui/framework/TipEditorDlg.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QMenu>
#include <QScrollArea>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

#include <functional>
#include <set>

namespace {

// Tooltip ids that have no text: the About box's own.
const std::set<int> kIdsWithoutText = {20000};

// The tooltip on screen now, as plain text; empty when none shows.
QString ShownTip()
{
    if (!QToolTip::isVisible())
        return {};
    QTextDocument document;
    document.setHtml(QToolTip::text());
    return document.toPlainText().trimmed();
}

// Takes the tooltip off the screen at once (hideText leaves it for a moment).
void RemoveTip()
{
    QToolTip::hideText();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel"))
            w->hide();
}

// The tooltip the pointer resting at a point of window (window coordinates)
// brings up: the request goes to the widget under the point and climbs to
// the window as Qt passes it on.
QString TipAt(QWidget* window, QPoint at)
{
    RemoveTip();
    QWidget* target = window->childAt(at);
    if (!target)
        target = window;
    const QPoint local = target->mapFrom(window, at);
    QHelpEvent help(QEvent::ToolTip, local, target->mapToGlobal(local));
    QApplication::sendEvent(target, &help);
    const QString shown = ShownTip();
    RemoveTip();
    return shown;
}

// Where the pointer rests on a control: its middle; on a list or tree, its
// frame, since a row brings up the tip of the object it shows.
QPoint RestingPoint(QWidget* control)
{
    if (qobject_cast<QAbstractScrollArea*>(control))
        return QPoint(0, control->height() / 2);
    return control->rect().center();
}

// A point of window that belongs to no item; nullopt when there is none.
std::optional<QPoint> FreePoint(QWidget* window)
{
    for (int y = 2; y < window->height(); y += 3)
        for (int x = 2; x < window->width(); x += 3)
            if (!ItemWidgetAt(window, window->childAt(QPoint(x, y))))
                return QPoint(x, y);
    return std::nullopt;
}

// Runs act once ready() holds, looking from the event loops that run meanwhile
// (those of the menus and modal popups a key opens).
void When(std::function<bool()> ready, std::function<void()> act)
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

QString Describe(QWidget* w)
{
    return QStringLiteral("%1 (%2)").arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()));
}

// The text a tooltip id shows: none for id 0; every other id has one, but
// those known to have none.
QString TextOf(int id, const QString& owner)
{
    const QString text = id != 0 ? LoadResourceString(unsigned(id)) : QString();
    if (id != 0 && !kIdsWithoutText.count(id)) {
        EXPECT_FALSE(text.isEmpty()) << "tooltip " << id << " of " << owner.toStdString() << " has no text";
    }
    return text;
}

class TooltipTextsTest : public viewtest::ViewFixture {
protected:
    void SetUp() override
    {
        SetFileDialogScript([](FileDialogBase&) { return int(QDialog::Rejected); });
        presenter = std::make_shared<editortests::ScriptedPresenter>();
        SetMessagePresenter(presenter);
        Start(R"({"base": "full"})");
        view->SetEditorPopups(EditorPopupRows());
        Connect();
        GetGlobalConfigurations().SetDword(EnableTooltips, 1);
    }
    void TearDown() override
    {
        RemoveTip();
        ViewFixture::TearDown();
        SetMessagePresenter(nullptr);
        SetFileDialogScript({});
    }

    // Shows window, rests the pointer on each of its controls and on a free
    // point, and checks the texts shown. ownId: the window's own tooltip id;
    // -1 for a dialog's, which it sets when it starts.
    void Walk(const QString& name, QWidget* window, int ownId)
    {
        SCOPED_TRACE(name.toStdString());
        ASSERT_NE(window, nullptr);
        window->show();
        // A modal dialog sets its controls going at the first idle moment.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        auto* listener = dynamic_cast<ControlListener*>(window);
        ASSERT_NE(listener, nullptr);
        if (ownId < 0)
            ownId = dynamic_cast<BasicDialog&>(*window).OwnTooltipId();
        int walked = 0;
        for (ControlBase* control : listener->Controls()) {
            QWidget* w = control->GetControlWindow();
            // The child popups a window registers are windows of their own.
            if (!w || w->isWindow() || !window->isAncestorOf(w))
                continue;
            // On the module with everything, a control is hidden only until
            // a choice in its window shows it; the table makes those choices.
            const QString key = QString::fromLatin1(window->metaObject()->className()) + QStringLiteral(": ") + Describe(w);
            if (!w->isVisibleTo(window)) {
                hidden.insert(key);
                continue;
            }
            shown.insert(key);
            for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(p))
                    area->ensureWidgetVisible(w);
            const int id = control->GetToolTipId();
            EXPECT_EQ(TipAt(window, w->mapTo(window, RestingPoint(w))), TextOf(id, Describe(w)))
                << "over " << Describe(w).toStdString() << ", tooltip " << id;
            ++walked;
        }
        ++windowsWalked;
        controlsWalked += walked;

        const std::optional<QPoint> free = FreePoint(window);
        ASSERT_TRUE(free) << "no point of the window lies outside its controls";
        EXPECT_EQ(TipAt(window, *free), TextOf(ownId, QStringLiteral("the window"))) << "over the window, tooltip " << ownId;
        window->hide();
    }
    void Walk(const QString& name, BasicDialog* dialog) { Walk(name, dialog, -1); }

    // Picks an entry of a dialog's drop-down list (the last for -1), as the user does.
    static void Choose(BasicDialog& dialog, int item, int index)
    {
        auto* list = dialog.ItemAs<QComboBox>(item);
        ASSERT_NE(list, nullptr);
        list->setCurrentIndex(index < 0 ? list->count() - 1 : index);
    }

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

    EditPopup* Editor() { return dynamic_cast<EditPopup*>(view->GetPopup(View::EditPopup)); }

    std::shared_ptr<editortests::ScriptedPresenter> presenter;
    // The controls walked, and those found hidden, by window class and item.
    std::set<QString> shown;
    std::set<QString> hidden;
    int windowsWalked = 0;
    int controlsWalked = 0;
};

TEST_F(TooltipTextsTest, EveryWindowShowsTheTextOfEachTooltipId)
{
    using Open = std::function<void()>;
    BasicDialog* edit = Editor();
    ASSERT_NE(edit, nullptr);
    const struct {
        const char* name;
        Open walk;
    } windows[] = {
        {"main panel", [&] { Walk(QStringLiteral("main panel"), view.get(), view->GetPanelTooltipId()); }},
        {"popups of the panel",
         [&] {
             for (int slot = 0; slot < View::PopupSlotCount; ++slot)
                 Walk(view->GetPopup(slot) ? view->GetPopup(slot)->Name() : View::PopupSlotName(slot),
                      view->GetPopup(slot));
         }},
        {"preset editor's child popups",
         [&] {
             for (const char* name : {"PresetPatchCords", "PresetLinks", "LayerPatchCords", "Splits", "PresetArp", "Tuning"})
                 Walk(QString::fromLatin1(name), Editor()->ChildPopup(QString::fromLatin1(name)));
         }},
        {"master arps and beat editor",
         [&] {
             auto* master = dynamic_cast<MasterPopup*>(view->GetPopup(View::MasterPopup));
             ASSERT_NE(master, nullptr);
             Walk(QStringLiteral("MasterArp"), master->MasterArp());
             Walk(QStringLiteral("BeatEdit"), master->MasterArp()->BeatEditor());
         }},
        {"message log", [&] { Walk(QStringLiteral("Message Log"), view->GetMessageLog()); }},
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
             QWidget* panel = view.get();
             WalkDialog<CAboutDlg>("About Box", {}, &Connection(), panel);
             WalkDialog<ConfigureDeviceDlg>("Configure Device", {}, panel);
             WalkDialog<BankMapDlg>("Bank Map", {}, view.get(), panel);
             WalkDialog<BackupDlg>("Backup Module", {}, view.get(), panel);
             WalkDialog<RestoreDlg>("Restore Backup", {}, view.get(), panel);
             WalkDialog<OptionsDlg>("Tabrine Options", {}, view.get(), panel);
             WalkDialog<MappingsDlg>("Mappings", {}, view.get(), panel);
             WalkDialog<DumpDlg>("Dump Preset", {}, view.get(), panel);
             // A layer copy shows the source layer list; a single source layer the destination's.
             const auto layerCopy = [](CopyPresetDlg& d) {
                 Choose(d, 1104, -1);
                 Choose(d, 1105, 1);
             };
             WalkDialog<CopyPresetDlg>("Copy Preset", layerCopy, view.get(), panel);
             // A layer section shows the layer list.
             WalkDialog<ExportDataDlg>("Export Data", [](ExportDataDlg& d) { Choose(d, 1104, -1); }, view.get(), panel);
             WalkDialog<ConfigureKeyboardDlg>("Configure Keyboard", {}, view.get(), panel);
             WalkDialog<ChooseLayerDlg>("Choose Layer", {}, view.get(), panel);
             WalkDialog<TipEditorDlg>("Tip Editor", {}, view.get(), panel);
         }},
        {"modal dialogs of the editors",
         [&] {
             auto* arp = dynamic_cast<BasicDialog*>(view->GetPopup(View::ArpEditPopup));
             auto* setup = dynamic_cast<BasicDialog*>(view->GetPopup(View::SetupInfoPopup));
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
    // Every form of the program but the two file dialog panels; every control shown.
    EXPECT_GE(windowsWalked, 38);
    EXPECT_GT(controlsWalked, 650);
    QStringList neverShown;
    for (const QString& key : hidden)
        if (!shown.count(key))
            neverShown << key;
    EXPECT_EQ(neverShown, QStringList());
}

} // namespace
