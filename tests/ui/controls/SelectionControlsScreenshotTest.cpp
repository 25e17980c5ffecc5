// Pictures of the value menu (closed and dropped down), the object select
// button, the name list popup, the slider popup, the on-screen keyboard with a
// held key, the envelope graph, the name edit, the popup switch and the
// keyboard configuration dialog, and of the controls disabled, on a real X
// display, under the build folder's screenshots/.
#include "core/ObjectKind.h"
#include "core/Settings.h"
#include "core/resources/GlobalStyle.h"
#include "module/NameLists.h"
#include "platform/SettingsStore.h"
#include "support/Screenshots.h"
#include "support/Settle.h"
#include "support/TestStyle.h"
#include "ValueMenuTestSupport.h"
#include "ui/controls/ConfigureKeyboardDlg.h"
#include "ui/controls/EnvGraphCtrl.h"
#include "ui/controls/KeyBoardCtrl.h"
#include "ui/controls/NameEditCtrl.h"
#include "ui/controls/ObjectSelectCtrl.h"
#include "ui/controls/SelectionPopups.h"
#include "ui/controls/CurveIcons.h"
#include "ui/controls/ValueMenuCtrl.h"
#include "ui/framework/BasicDialog.h"
#include "ui/framework/RootListener.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

/// A root that names objects and keeps popups, as the main panel will.
class PictureRoot : public RootListener {
public:
    PictureRoot() : RootListener(nullptr) {}
    // Index picks from six fixed names in turn, so index 7 of another rom gives "Str:Warm
    // Strings"; only rom 0 with an index above 5 gets the numbered user name, so index 7 there
    // gives "Usr:My Sound 7".
    QString GetObjectName(int, int romId, int index) override
    {
        static const char* const names[] = {"Pno:Grand Piano", "Str:Warm Strings", "Bas:Fretless", "Org:Drawbar",
                                            "Syn:Saw Lead", "Pad:Glass Pad"};
        return romId == 0 && index > 5 ? QStringLiteral("Usr:My Sound %1").arg(index)
                                       : QString::fromLatin1(names[index % 6]);
    }
    bool IsDeviceReady() override { return true; }
};

/// The screen area of a window, or of one control of a shown window.
void Shoot(QWidget* w, const QString& name)
{
    // Settle first, so pending paints and moves land before the pixels are taken.
    Settle();
    // A window is saved through SaveScreenshot, which reports a failure with an empty result.
    if (w->isWindow()) {
        EXPECT_FALSE(SaveScreenshot(w, name).isEmpty()) << name.toStdString();
        return;
    }
    // A child control is cut from the whole screen at its global position, so anything lying over
    // it, such as an open popup, is in the picture too.
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    const QPixmap picture = w->screen()->grabWindow(0, at.x(), at.y(), w->width(), w->height());
    // The picture goes into ScreenshotFolder() as <name>.png, and the name is printed if saving
    // fails.
    EXPECT_TRUE(picture.save(QDir(ScreenshotFolder()).filePath(name + QStringLiteral(".png")), "PNG")) << name.toStdString();
}

TEST(SelectionControlScreenshots, EachControlAndPopup)
{
    // The style is started with this temporary folder and stopped at the end; the inner block
    // below closes first, so the dialog and every control are destroyed while the style still
    // runs.
    QTemporaryDir dir;
    GlobalStyle style;
    StartTestStyle(&style, dir);
    {
        PictureRoot root;
        // A top-level dialog on PictureRoot; every control below is its child and goes with it at
        // the block's end.
        BasicDialog dialog(QStringLiteral("Controls II"), 0, false, &root, nullptr);
        dialog.resize(520, 420);

        // Value 2 in a range up to 20, while only 0 to 3 have names: the button shows "Saw &
        // Ramp", and the values 4 to 20 are left to "Other...".
        ParamRecord shape(QStringLiteral("LFO_SHAPE"), 300, 2);
        shape.maximum = 20;
        NameMap shapes = {{0, QStringLiteral("Sine")}, {1, QStringLiteral("Square")}, {2, QStringLiteral("Saw & Ramp")},
                          {3, QStringLiteral("Triangle")}};
        auto* menu = new MenuCtrl(&root, &dialog);
        menu->setGeometry(10, 10, 180, 24);
        menu->SetCaption(QStringLiteral("&Shape"));
        menu->BindParameter(nullptr, 0, &shape);
        menu->Setup(true, 0, &shapes, 0);

        ParamRecord preset(QStringLiteral("MULTIMODE_PRESET"), 130, 1);
        // Rom 0, value 1, which PictureRoot names "Str:Warm Strings".
        preset.romId = 0;
        auto* select = new SelectCtrl(&root, &dialog);
        select->setGeometry(200, 10, 300, 24);
        select->SetCaption(QStringLiteral("Preset"));
        select->BindParameter(nullptr, 0, &preset);
        // The button is tied to the popup that is registered as "PresetNames" further down.
        select->Setup(OBJECT_PRESET, false, false, QStringLiteral("PresetNames"), QString(), 0);

        auto* keys = new KeyBoardCtrl(&root, &dialog);
        keys->move(10, 44);

        // Twelve records with ids 600 to 611: indices 0 to 5 are times (0 to 127) and 6 to 11 are
        // levels (-64 to 100), loaded from the two tables in that order.
        std::array<ParamRecord, 12> env;
        const int times[6] = {20, 40, 60, 30, 80, 40};
        const int levels[6] = {100, 80, 60, 50, 20, 0};
        auto* graph = new EnvGraphCtrl(&root, &dialog);
        graph->setGeometry(10, 130, 340, 160);
        graph->SetCaption(QStringLiteral("Filter Envelope"));
        for (int i = 0; i < 12; ++i) {
            env[size_t(i)] = ParamRecord(QStringLiteral("ENV_%1").arg(i), 600 + i, i < 6 ? times[i] : levels[i - 6]);
            env[size_t(i)].minimum = i < 6 ? 0 : -64;
            env[size_t(i)].maximum = i < 6 ? 127 : 100;
            graph->BindParameter(nullptr, 0, &env[size_t(i)]);
        }
        graph->Setup(0);

        // Sixteen character records with ids 700 to 715, holding "Grand Piano" and then spaces up
        // to the sixteenth.
        std::array<ParamRecord, 16> chars;
        const QString text = QStringLiteral("Grand Piano");
        auto* name = new NameCtrl(&root, &dialog);
        name->setGeometry(360, 130, 150, 22);
        for (int i = 0; i < 16; ++i) {
            chars[size_t(i)] = ParamRecord(QStringLiteral("C%1").arg(i), 700 + i, i < text.size() ? text[i].unicode() : ' ');
            name->BindParameter(nullptr, 0, &chars[size_t(i)]);
        }
        name->Setup(16, 0);
        GetGlobalConfigurations().SetBool(TestUI, true); // the characters show without a module
        // Activate loads the sixteen characters into the edit.
        name->Activate();

        ParamRecord lfoOpen(QStringLiteral("LFO_POPUP"), 901, 0);
        auto* popupSwitch = new PopupSwitchCtrl(&root, &dialog);
        popupSwitch->setGeometry(360, 160, 150, 24);
        popupSwitch->SetCaption(QStringLiteral("Names..."));
        popupSwitch->BindParameter(nullptr, 0, &lfoOpen);
        popupSwitch->Setup(QStringLiteral("PresetNames"), 0);

        // The list offers a user bank of 128 presets and rom 4 with 512; simmName calls rom 4
        // "Composer" and the user bank "User".
        NameSelectionPopup names(OBJECT_PRESET, QStringLiteral("PresetNames"), false, &root, &dialog);
        names.List()->simmSlots = [] {
            SimmSlot user, rom;
            user.presets = 128;
            rom.simmId = 4;
            rom.presets = 512;
            rom.flag = 1;
            return std::vector<SimmSlot>{user, rom};
        };
        names.List()->simmName = [](int simm) { return simm ? QStringLiteral("Composer") : QStringLiteral("User"); };
        // Registered so that the select button and the popup switch, both set up with
        // "PresetNames", find this popup; it is removed again before the block ends and the popup
        // goes away.
        root.AddPopup(QStringLiteral("PresetNames"), &names);

        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        Settle();
        // Latch mode keeps the clicked note sounding after the click, so the key is drawn held in
        // the pictures; SetMode(0) below releases it.
        keys->SetMode(1);
        QTest::mouseClick(keys, Qt::LeftButton, {}, QPoint(4 + 2 * 70 + 25, 60)); // E, held
        // Making the dialog active and focusing the graph gives the graph its focused look for
        // "envelope-graph-focused".
        QApplication::setActiveWindow(&dialog);
        graph->setFocus();
        Settle();
        Shoot(&dialog, QStringLiteral("selection-controls"));
        Shoot(keys, QStringLiteral("keyboard-held-note"));
        Shoot(graph, QStringLiteral("envelope-graph-focused"));
        keys->SetMode(0);

        // The value menu dropped down, its first item highlighted.
        QTimer::singleShot(0, qApp, [&] {
            QTimer::singleShot(80, qApp, [&] {
                if (ValueMenuPopup* open = menu->OpenMenuWidget()) {
                    EXPECT_FALSE(SaveScreenshot(open, QStringLiteral("value-menu-open"), 2).isEmpty());
                    open->close();
                }
            });
        });
        menu->setFocus();
        QTest::keyClick(menu, Qt::Key_Space);
        // By now the drop-down is closed, so this is the closed button.
        Shoot(menu, QStringLiteral("value-menu"));

        // A long menu in columns of sixteen, a menu with its icon strip, and
        // the long one again as plain items for screen readers.
        RegisterAllNameLists();
        ParamRecord source(QStringLiteral("LAYER_CORD_SOURCE"), 310, 22);
        source.maximum = 127;
        // Value 22 of a long list, drawn in columns of sixteen.
        MenuCtrl* sources = MakeValueMenu(&root, &dialog, QRect(10, 300, 200, 24), QStringLiteral("Source"), &source,
                                          &GetLayerCordSourceList(), 0, false);
        ParamRecord glide(QStringLiteral("LAYER_GLIDE_CURVE"), 1433, 3);
        glide.maximum = 8;
        MenuCtrl* curves = MakeValueMenu(&root, &dialog, QRect(220, 300, 200, 24), QStringLiteral("Glide Curve"), &glide,
                                         &GetLayerGlideCurveList(), curveicons::GlideCurveStrip, false);
        ParamRecord velocity(QStringLiteral("MASTER_VEL_CURVE"), 265, 6);
        velocity.maximum = 13;
        MenuCtrl* velocities = MakeValueMenu(&root, &dialog, QRect(220, 330, 260, 24), QStringLiteral("Velocity"),
                                             &velocity, &GetMasterVelocityCurveList(), curveicons::VelocityCurveStrip, false);
        // These were made after the dialog was shown, so Qt keeps them hidden until they are
        // shown.
        for (QWidget* w : std::initializer_list<QWidget*>{sources, curves, velocities})
            w->show();
        // Works like the first drop-down: timers queued before Space run inside the menu's loop.
        // Each Right press moves the highlight one column on, sixteen items, so one move puts it
        // in the second column. m, name and moves are copied into the timers' lambdas.
        auto shootOpen = [&](MenuCtrl* m, const QString& name, int moves) {
            QTimer::singleShot(0, qApp, [&, m, name, moves] {
                QTimer::singleShot(80, qApp, [&, m, name, moves] {
                    if (ValueMenuPopup* open = m->OpenMenuWidget()) {
                        for (int i = 0; i < moves; ++i)
                            QTest::keyClick(open, Qt::Key_Right);
                        open->repaint();
                        EXPECT_FALSE(SaveScreenshot(open, name, 2).isEmpty());
                        open->close();
                    }
                });
            });
            m->setFocus();
            QTest::keyClick(m, Qt::Key_Space);
        };
        shootOpen(sources, QStringLiteral("value-menu-columns"), 1);
        shootOpen(curves, QStringLiteral("value-menu-icons"), 0);
        shootOpen(velocities, QStringLiteral("value-menu-velocity-icons"), 0);
        // The closed glide menu, drawn with its value's icon.
        Shoot(curves, QStringLiteral("value-menu-with-icon"));
        // Reader-friendly mode draws the same drop-down as plain items; it is switched off right
        // after, so the pictures that follow use the usual look.
        GetGlobalConfigurations().SetBool(ReaderFriendly, true);
        shootOpen(sources, QStringLiteral("value-menu-reader-friendly"), 1);
        GetGlobalConfigurations().SetBool(ReaderFriendly, false);

        // The name list, opened by the select button (moved clear of it), filtered.
        Shoot(select, QStringLiteral("object-select"));
        // A click on the button toggles the popup: this one opens it, and the click further down
        // closes it.
        QTest::mouseClick(select, Qt::LeftButton, {}, QPoint(20, 10));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&names));
        // Moved to the right of the dialog's frame, so the popup no longer covers the button for
        // "object-select-open".
        names.move(dialog.frameGeometry().topRight() + QPoint(10, 0));
        Settle();
        Shoot(&names, QStringLiteral("name-selection-popup"));
        // Typed into the filter edit, so the second picture shows the list thinned by it.
        QTest::keyClicks(names.FilterEdit(), QStringLiteral("pad"));
        Shoot(&names, QStringLiteral("name-selection-popup-filtered"));
        Shoot(select, QStringLiteral("object-select-open"));
        QTest::mouseClick(select, Qt::LeftButton, {}, QPoint(20, 10));

        // The slider popup of "Other...".
        ParamRecord tracker(QStringLiteral("EDIT_TRACKER"), 9006, 12);
        // The slider's record: range 4 to 20, value 12, editable.
        tracker.minimum = 4;
        tracker.maximum = 20;
        tracker.readOnly = false;
        // Placed at the point 20, 20 inside the dialog, given in screen coordinates.
        PopupTrackerDlg slider(QStringLiteral("Shape"), false, &root, nullptr, dialog.mapToGlobal(QPoint(20, 20)), &dialog);
        slider.Configure(QStringLiteral("Shape"), &tracker, 0, true, 4);
        slider.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
        Shoot(&slider, QStringLiteral("slider-popup"));
        slider.hide();

        // The keyboard configuration dialog.
        ConfigureKeyboardDlg config(QStringLiteral("Configure Keyboard"), &root, &dialog);
        // The fields are set before show so the dialog opens with them: repeat speed 120, and 4
        // and 7 as the first two chord notes.
        config.values.repeatSpeed = 120;
        config.values.chordNotes[0] = 4;
        config.values.chordNotes[1] = 7;
        config.values.diatonic = true;
        config.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&config));
        Settle();
        Shoot(&config, QStringLiteral("configure-keyboard"));
        config.hide();

        // Every control that cannot be used, beside its usable look above.
        for (QWidget* w : std::initializer_list<QWidget*>{menu, select, keys, graph, name, popupSwitch, sources, curves, velocities})
            w->setEnabled(false);
        // The same dialog as "selection-controls", now with all nine controls disabled.
        Shoot(&dialog, QStringLiteral("selection-controls-disabled"));
        // Unregistered before the popup, a local of this block, is destroyed.
        root.RemovePopup(QStringLiteral("PresetNames"));
    }
    StopTestStyle(&style);
}

} // namespace
