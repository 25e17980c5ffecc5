// Tooltips on a real X display (a private Xvfb), with screenshots in the
// build folder's screenshots/ for a person to look at: a short text beside a
// control of the preset editor, and a long text of the options dialog,
// wrapped at the tooltip's width.
#include "PresetEditorFixture.h"
#include "support/Screenshots.h"
#include "support/Settle.h"

#include "app/OptionsDlg.h"
#include "core/Settings.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>

using namespace presettest;

namespace {

QWidget* ShownTooltip()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            return w;
    return nullptr;
}

class TooltipScreenshotTest : public PresetEditorTest {
protected:
    // Rests the pointer on item of window and saves the window with its tooltip.
    void ShootTip(QWidget* window, int item, const QString& text, const char* name)
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // The window settles (activation and all) before the pointer rests.
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        Settle();
        QWidget* control = window->findChild<QWidget*>(QStringLiteral("item%1").arg(item));
        ASSERT_NE(control, nullptr);
        const QPoint at = control->rect().center();
        QHelpEvent help(QEvent::ToolTip, at, control->mapToGlobal(at));
        QApplication::sendEvent(control, &help);
        ASSERT_TRUE(QTest::qWaitFor([] { return ShownTooltip() != nullptr; }));
        QWidget* tip = ShownTooltip();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tip));
        Settle();
        ASSERT_EQ(ShownTooltip(), tip);
        EXPECT_TRUE(QToolTip::text().contains(text)) << QToolTip::text().toStdString();
        // The tip lies wholly on the screen, and a long text wraps at 250
        // pixels or the control's width (the tip's margins aside).
        EXPECT_TRUE(tip->screen()->geometry().contains(tip->frameGeometry()));
        EXPECT_LE(tip->width(), std::max(250, control->width()) + 24);
        EXPECT_FALSE(SaveScreenArea(window->frameGeometry().united(tip->frameGeometry()).adjusted(-4, -4, 4, 4),
                                    QString::fromLatin1(name))
                         .isEmpty());
        // Off the screen at once, before the next (hideText leaves it a moment).
        QToolTip::hideText();
        tip->hide();
    }
};

} // namespace

TEST_F(TooltipScreenshotTest, ShortAndLongTooltips)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    GetGlobalConfigurations().SetDword(EnableTooltips, 1);
    popup->move(30, 30);
    Open();
    ShootTip(popup.get(), 1055, QStringLiteral("Randomises the preset (NOTE: cannot be undone)"), "preset-editor-tooltip");
    popup->hide();

    OptionsDlg options(QStringLiteral("Tabrine Options"), root.get(), nullptr);
    options.move(30, 30);
    options.show();
    ShootTip(&options, 1357, QStringLiteral("It allows the screen reader to read the captions on the menus."),
             "options-long-tooltip");
}
