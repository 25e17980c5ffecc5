// What a screen reader finds in every window of the program, read through
// Qt's accessibility interfaces as a reader's bridge reads them: each
// control the user can reach has a name that says what it is and a role that
// says what kind of control it is, sliders give their value and range,
// switches their checked state, no two controls of a window share a name,
// and hidden controls are not presented as showing. Then the value a reader
// hears after the user changes a slider and a value menu with the keys.
#include "../app/ViewFixture.h"
#include "EditorTestSupport.h"
#include "EveryWindow.h"

#include "core/MessageBox.h"
#include "core/Settings.h"
#include "editors/EditorPopups.h"
#include "editors/EditPopup.h"
#include "editors/MasterPopup.h"
#include "editors/SplitsPopup.h"
#include "ui/controls/EnvGraphCtrl.h"
#include "ui/controls/ProgressOverlay.h"
#include "ui/controls/SelectionPopups.h"
#include "ui/controls/SwitchCtrl.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/controls/ValueMenuCtrl.h"
#include "ui/framework/Caption.h"
#include "ui/framework/LabelCtrl.h"
#include "ui/reader/ControlAccessibility.h"
#include "ui/reader/ReaderSupport.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QTest>

#include <map>
#include <set>

namespace {

QString Describe(QObject* object)
{
    return QStringLiteral("%1 (%2)").arg(object->objectName(), QString::fromLatin1(object->metaObject()->className()));
}

// Roles that say nothing of what a control is.
bool IsGeneric(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::NoRole:
    case QAccessible::Client:
    case QAccessible::Pane:
    case QAccessible::Whitespace:
    case QAccessible::Window:
    case QAccessible::Grip:
        return true;
    default:
        return false;
    }
}

// Interfaces whose children are items rather than controls.
bool HoldsItems(QAccessibleInterface* iface)
{
    switch (iface->role()) {
    case QAccessible::ComboBox:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::Table:
    case QAccessible::SpinBox:
    case QAccessible::PopupMenu:
    case QAccessible::ScrollBar:
    case QAccessible::EditableText:
        return true;
    default:
        return iface->tableInterface() != nullptr;
    }
}

// The interfaces of the widgets of window, as a reader walks its tree.
void Collect(QAccessibleInterface* iface, QWidget* window, std::vector<QAccessibleInterface*>* out)
{
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (!child || !child->object() || !child->object()->isWidgetType())
            continue;
        auto* w = static_cast<QWidget*>(child->object());
        if (w->window() != window)
            continue;
        out->push_back(child);
        if (!HoldsItems(child))
            Collect(child, window, out);
    }
}

// What names a control for a reader: its name up to the value a slider's
// or menu's name carries ("Volume: 100"), else the label that names it. A
// drop-down's name on Linux is its current text: it is known by its label,
// else by the name the program gave it.
QString NameKey(QAccessibleInterface* iface)
{
    const auto labels = iface->relations(QAccessible::Label);
    const QString label = !labels.isEmpty() && labels.first().first
                              ? labels.first().first->text(QAccessible::Name).trimmed()
                              : QString();
    if (iface->role() == QAccessible::ComboBox)
        return !label.isEmpty() ? label : static_cast<QWidget*>(iface->object())->accessibleName();
    const QString name = iface->text(QAccessible::Name).trimmed().section(QStringLiteral(": "), 0, 0);
    return !name.isEmpty() ? name : label;
}

// What a reader gets of a slider says what it shows: its name ends with the
// shown text; a slider's value is the number it shows; one that shows a word
// or a note is a spin box whose text is what it shows.
void CheckShown(QAccessibleInterface* iface, TrackerLogic* tracker, const QString& what)
{
    // What it shows, or, where its window shows its value beside it (a
    // tuning key's cents), that.
    const QString shown = tracker->SpokenTextOf(tracker->ShownValue());
    const QString name = iface->text(QAccessible::Name);
    EXPECT_TRUE(name.endsWith(shown)) << what.toStdString() << " \"" << name.toStdString()
                                      << "\" does not give what it shows, " << shown.toStdString();
    QAccessibleValueInterface* value = iface->valueInterface();
    ASSERT_NE(value, nullptr) << what.toStdString() << " has no value";
    EXPECT_LE(value->minimumValue().toDouble(), value->currentValue().toDouble()) << what.toStdString();
    EXPECT_GE(value->maximumValue().toDouble(), value->currentValue().toDouble()) << what.toStdString();
    bool number = false;
    const double shownNumber = shown.toDouble(&number);
    if (number) {
        EXPECT_EQ(value->currentValue().toDouble(), shownNumber) << what.toStdString() << " shows " << shown.toStdString();
    }
    if (iface->role() == QAccessible::SpinBox) {
        QAccessibleTextInterface* text = iface->textInterface();
        ASSERT_NE(text, nullptr) << what.toStdString();
        EXPECT_EQ(text->text(0, text->characterCount()), shown) << what.toStdString();
    } else {
        EXPECT_EQ(iface->role(), QAccessible::Slider) << what.toStdString();
        EXPECT_TRUE(number) << what.toStdString() << " is a slider showing " << shown.toStdString();
    }
}

class ScreenReaderTest : public editortests::FullPanelFixture {
protected:

    // Reads window as a reader does and checks what it finds.
    void Check(const QString& name, QWidget* window)
    {
        SCOPED_TRACE(name.toStdString());
        ASSERT_NE(window, nullptr);
        window->show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
        ASSERT_NE(root, nullptr);
        std::vector<QAccessibleInterface*> found;
        Collect(root, window, &found);
        std::map<QString, QString> names; // name -> the control that has it
        int controls = 0;
        for (QAccessibleInterface* iface : found) {
            auto* w = static_cast<QWidget*>(iface->object());
            const QString what = Describe(w);
            const QAccessible::State state = iface->state();
            // Hidden controls are not presented as showing.
            if (!w->isVisibleTo(window)) {
                EXPECT_TRUE(state.invisible) << what.toStdString() << " is hidden but presented as showing";
                continue;
            }
            if (!state.focusable)
                continue;
            ++controls;
            const QString spoken = iface->text(QAccessible::Name).trimmed();
            const QString key = NameKey(iface);
            EXPECT_FALSE(key.isEmpty()) << what.toStdString() << " has no name";
            EXPECT_GT(key.size(), 1) << what.toStdString() << " is named only \"" << key.toStdString() << "\"";
            EXPECT_FALSE(IsGeneric(iface->role()))
                << what.toStdString() << " \"" << key.toStdString() << "\" has the generic role " << iface->role();
            if (!key.isEmpty()) {
                const auto [it, added] = names.emplace(key, what);
                EXPECT_TRUE(added) << what.toStdString() << " and " << it->second.toStdString() << " are both \""
                                   << key.toStdString() << "\"";
            }
            // A self-drawn control's name says its label once: no label the
            // name already starts with is offered beside it, which a reader
            // would say before the name ("Velocity: Velocity: Linear").
            if (dynamic_cast<SpokenControl*>(w)) {
                for (const auto& [label, relation] : iface->relations(QAccessible::Label)) {
                    EXPECT_FALSE(label && spoken.startsWith(NameFromLabel(label->text(QAccessible::Name))))
                        << what.toStdString() << " \"" << spoken.toStdString() << "\" is labelled again by \""
                        << label->text(QAccessible::Name).toStdString() << "\"";
                }
            }
            if (auto* tracker = dynamic_cast<TrackerLogic*>(w))
                CheckShown(iface, tracker, what);
            if (auto* sw = dynamic_cast<SwitchLogic*>(w)) {
                EXPECT_TRUE(state.checkable) << what.toStdString();
                // Checked while it does what its name says (a mute while off).
                EXPECT_EQ(bool(state.checked), sw->SaysChecked()) << what.toStdString();
            }
            // The description is the tooltip.
            if (auto* control = dynamic_cast<ControlBase*>(w)) {
                QString tip;
                control->GetToolTipText(&tip);
                EXPECT_EQ(iface->text(QAccessible::Description).endsWith(tip.trimmed()), true)
                    << what.toStdString() << ": " << iface->text(QAccessible::Description).toStdString();
            }
        }
        ++windowsRead;
        controlsRead += controls;
        window->hide();
    }

    int windowsRead = 0;
    int controlsRead = 0;
};

TEST_F(ScreenReaderTest, EveryControlOfEveryWindowSaysWhatItIs)
{
    editortests::EveryWindow(*view, Connection(), [this](const QString& name, QWidget* window, int) {
        Check(name, window);
    }).WalkAll();
    EXPECT_GE(windowsRead, 38);
    EXPECT_GT(controlsRead, 600);
}

TEST_F(ScreenReaderTest, TheReaderHearsWhatSlidersEnvelopesAndValueMenusShowAfterAKey)
{
    // (What a reader is told as it happens goes over the AT-SPI bus: see
    // ScreenReaderXDisplayTest.)
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));

    // Sliders one step along with the arrow keys: what a reader gets says
    // what each shows.
    auto* editor = dynamic_cast<EditPopup*>(view->GetPopup(View::EditPopup));
    ASSERT_NE(editor, nullptr);
    auto* splits = dynamic_cast<SplitsPopup*>(editor->ChildPopup(QStringLiteral("Splits")));
    ASSERT_NE(splits, nullptr);
    const struct {
        const char* what;
        TrackerCtrl* slider;
    } sliders[] = {
        {"Volume", qobject_cast<TrackerCtrl*>(view->Item(View::VolumeItem))},
        {"Channel", qobject_cast<TrackerCtrl*>(view->Item(View::ChannelItem))},
        {"Pan", qobject_cast<TrackerCtrl*>(view->Item(View::PanItem))},
        {"Key High", splits->Slider(2)},
    };
    for (const auto& c : sliders) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.slider, nullptr);
        c.slider->window()->show();
        QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(c.slider);
        ASSERT_NE(slider, nullptr);
        c.slider->setFocus();
        const QString before = c.slider->ValueText();
        QTest::keyClick(c.slider, c.slider->Value() < c.slider->Maximum() ? Qt::Key_Right : Qt::Key_Left);
        EXPECT_NE(c.slider->ValueText(), before);
        CheckShown(slider, c.slider, QString::fromLatin1(c.what));
    }
    splits->hide();

    // The envelope's selected point one step up: its name gives the point
    // and its new level, as the graph's label shows them.
    auto* envelope = editor->ItemAs<EnvGraphCtrl>(1039);
    ASSERT_NE(envelope, nullptr);
    editor->show();
    envelope->setFocus();
    QAccessibleInterface* graph = QAccessible::queryAccessibleInterface(envelope);
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(graph->valueInterface(), nullptr);
    const QVariant pointBefore = graph->valueInterface()->currentValue();
    const QString labelBefore = envelope->PointLabel();
    QTest::keyClick(envelope, Qt::Key_Up);
    if (envelope->PointLabel() == labelBefore) // at the top already
        QTest::keyClick(envelope, Qt::Key_Down);
    EXPECT_NE(envelope->PointLabel(), labelBefore);
    EXPECT_TRUE(graph->text(QAccessible::Name).endsWith(QStringLiteral(": ") + envelope->PointLabel()))
        << graph->text(QAccessible::Name).toStdString();
    EXPECT_NE(graph->valueInterface()->currentValue(), pointBefore);
    editor->hide();

    // The Mix menu, the next value chosen with the keys, its list drawn by
    // itself and (ReaderFriendly) as plain items.
    auto* mix = qobject_cast<MenuCtrl*>(view->Item(View::MixItem));
    ASSERT_NE(mix, nullptr);
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(mix);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->role(), QAccessible::ButtonMenu);
    EXPECT_TRUE(menu->state().hasPopup);
    for (const bool readerFriendly : {false, true}) {
        SCOPED_TRACE(readerFriendly ? "ReaderFriendly" : "drawn by itself");
        GetGlobalConfigurations().SetBool(ReaderFriendly, readerFriendly);
        const QString shown = menu->text(QAccessible::Name);
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Mix: "))) << shown.toStdString();
        // The menu opens on its first item; the first unchecked one is chosen.
        const std::vector<ValueMenuItem> items = mix->BuildMenu();
        ASSERT_GE(items.size(), 2u);
        const int target = items[0].checked ? 1 : 0;
        EXPECT_FALSE(menu->state().expanded);
        bool listFound = false;
        editortests::When([&] { return mix->OpenMenuWidget() != nullptr; },
                          [&] {
                              // The open list: a reader walking down from the menu finds it.
                              EXPECT_TRUE(menu->state().expandable && menu->state().expanded);
                              QAccessibleInterface* list =
                                  menu->childCount() > 0 ? menu->child(menu->childCount() - 1) : nullptr;
                              listFound = list && list->object() == mix->OpenMenuWidget();
                              if (list) {
                                  EXPECT_EQ(menu->indexOfChild(list), menu->childCount() - 1);
                              }
                              for (int i = 0; i < target; ++i)
                                  QTest::keyClick(mix->OpenMenuWidget(), Qt::Key_Down);
                              QTest::keyClick(mix->OpenMenuWidget(), Qt::Key_Return);
                          });
        mix->setFocus();
        QTest::keyClick(mix, Qt::Key_Space);
        EXPECT_TRUE(listFound);
        EXPECT_FALSE(menu->state().expanded);
        const QString chosen = menu->text(QAccessible::Name);
        EXPECT_NE(chosen, shown);
        EXPECT_EQ(chosen, QStringLiteral("Mix: ") + items[size_t(target)].text);
        EXPECT_EQ(menu->text(QAccessible::Value), items[size_t(target)].text);
        EXPECT_EQ(chosen, AccessibleNameFromCaption(mix->Text()));
    }
    GetGlobalConfigurations().SetBool(ReaderFriendly, false);

    // A switch toggled through its action, as a reader's command does.
    auto* audition = view->Item(View::AuditionItem);
    QAccessibleInterface* toggle = QAccessible::queryAccessibleInterface(audition);
    ASSERT_NE(toggle->actionInterface(), nullptr);
    const bool wasOn = toggle->state().checked;
    ASSERT_TRUE(toggle->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    toggle->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(toggle->state().checked) != wasOn; }, 120000));
    view->hide();
}

TEST_F(ScreenReaderTest, LayerSplitsSlidersAreReadByTheirRowAndTheirOwnCaption)
{
    auto* editor = dynamic_cast<EditPopup*>(view->GetPopup(View::EditPopup));
    ASSERT_NE(editor, nullptr);
    auto* splits = dynamic_cast<SplitsPopup*>(editor->ChildPopup(QStringLiteral("Splits")));
    ASSERT_NE(splits, nullptr);
    splits->show();
    QCoreApplication::processEvents();
    // The row's label leads the letter's key to the first slider but does not
    // name it for a reader: each slider is its row and its caption.
    const struct {
        int slider;
        const char* name;
    } cases[] = {{0, "Key Low"}, {3, "Key High Fade"}, {4, "Velocity Low"}, {6, "Velocity High"}, {8, "Realtime Low"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(splits->Slider(c.slider));
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->text(QAccessible::Name).section(QStringLiteral(": "), 0, 0), QString::fromLatin1(c.name));
        EXPECT_TRUE(slider->relations(QAccessible::Label).isEmpty());
    }
    splits->hide();
}

TEST_F(ScreenReaderTest, AControlWhoseCaptionRepeatsIsNamedShortlyItsTooltipTheDescription)
{
    auto* editor = dynamic_cast<EditPopup*>(view->GetPopup(View::EditPopup));
    ASSERT_NE(editor, nullptr);
    editor->show();
    QCoreApplication::processEvents();
    // The three envelope modes, all captioned "Mode": two framed by their
    // groups, one by nothing.
    const struct {
        int item;
        const char* name;
    } cases[] = {{1043, "Amplifier Mode"}, {1044, "Auxilliary envelope mode"}, {1042, "Filter Mode"},
                 // The two "Repeat" switches: one framed by its group, and one
                 // by nothing, whose tooltip holds no "Repeat" to end a short name.
                 {1045, "Filter Repeat"}, {1046, "Repeat"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* control = editor->ItemAs<SelfDrawnControl>(c.item);
        ASSERT_NE(control, nullptr);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->text(QAccessible::Name).section(QStringLiteral(": "), 0, 0), QString::fromLatin1(c.name));
        QString tip;
        dynamic_cast<ControlBase*>(control)->GetToolTipText(&tip);
        EXPECT_EQ(iface->text(QAccessible::Description), tip.trimmed());
    }
    editor->hide();
}

// The texts of window a reader reads out with its name when it comes up:
// the texts that label nothing, of three words or more (Orca's rule for a
// dialog's loose texts); with a notice of the window, those of one word or
// more.
QStringList LooseTexts(QAccessibleInterface* iface, int minimumWords = 3)
{
    QStringList texts;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (!child || child->state().invisible)
            continue;
        const QString name = child->text(QAccessible::Name).trimmed();
        if (child->role() == QAccessible::StaticText &&
            child->relations().isEmpty() && name.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() >= minimumWords)
            texts << name;
        texts << LooseTexts(child, minimumWords);
    }
    return texts;
}

TEST_F(ScreenReaderTest, TheMasterWindowIsHeardByItsTitleAndItsVelocityByItsLabelOnce)
{
    auto* master = dynamic_cast<MasterPopup*>(view->GetPopup(View::MasterPopup));
    ASSERT_NE(master, nullptr);
    master->show();
    QCoreApplication::processEvents();
    // The window comes up as its title bar shows it; its section titles are
    // headings, not texts said with its name.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(master);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->text(QAccessible::Name), master->windowTitle());
    EXPECT_EQ(LooseTexts(window), QStringList());
    // The velocity curve: its label, then the value the menu shows.
    auto* velocity = master->ItemAs<MenuCtrl>(1088);
    ASSERT_NE(velocity, nullptr);
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(velocity);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->text(QAccessible::Name), QStringLiteral("Velocity: ") + menu->text(QAccessible::Value));
    EXPECT_EQ(menu->text(QAccessible::Value), AccessibleNameFromCaption(velocity->Text()));
    EXPECT_TRUE(menu->relations(QAccessible::Label).isEmpty());
    master->hide();
}

// A work's stage is heard once, as its notice: the line that shows it, in
// the preset editor where the work shows or in the main window, is its bar's
// label, not a loose text of the window, which a reader reads again with
// every notice the window says.
TEST_F(ScreenReaderTest, AWorksLineIsItsBarsLabelNotATextReadWithEveryNotice)
{
    view->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    auto* editor = dynamic_cast<EditPopup*>(view->GetPopup(View::EditPopup));
    ASSERT_NE(editor, nullptr);
    struct Case {
        const char* where;
        QWidget* window;
    };
    const Case cases[] = {{"the preset editor", editor}, {"the main window", view->window()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        auto* editorSwitch = view->ItemAs<PopupSwitchCtrl>(View::EditPresetItem);
        ASSERT_NE(editorSwitch, nullptr);
        if (editor->isVisible() != (c.window == editor))
            editorSwitch->Toggle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->isVisible() == (c.window == editor); }));
        c.window->activateWindow();
        QApplication::setActiveWindow(c.window);
        // What a reader finds in the window while a work shows its line (as
        // the connection tells the panel that a save begins).
        view->OnBeginProgress(0, 4, QStringLiteral("Saving Edit buffer"));
        const std::vector<ProgressOverlay*> boxes = view->ProgressOverlays();
        QLabel* shown = boxes.empty() ? static_cast<QLabel*>(view->ItemAs<LabelCtrl>(View::ProgressTextItem))
                                      : boxes.front()->Line();
        EXPECT_EQ(shown->window(), c.window);
        const QString line = NameFromLabel(shown->text());
        const QStringList loose = LooseTexts(QAccessible::queryAccessibleInterface(c.window), 1);
        view->OnEndProgress();
        ASSERT_EQ(line, QStringLiteral("Saving Edit buffer"));
        EXPECT_FALSE(loose.contains(line)) << "read with each notice: " << loose.join(QStringLiteral(" | ")).toStdString();
    }
}

} // namespace
