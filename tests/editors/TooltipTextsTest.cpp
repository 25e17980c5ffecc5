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
#include "EveryWindow.h"

#include "app/FileDialogs.h"
#include "core/MessageBox.h"
#include "editors/BeatEditPopup.h"
#include "editors/EditorPopups.h"
#include "ui/controls/LoggerPopup.h"
#include "ui/framework/ControlBase.h"
#include "ui/framework/ItemTips.h"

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

class TooltipTextsTest : public editortests::FullPanelFixture {
protected:
    void SetUp() override
    {
        FullPanelFixture::SetUp();
        GetGlobalConfigurations().SetDword(EnableTooltips, 1);
    }
    void TearDown() override
    {
        RemoveTip();
        FullPanelFixture::TearDown();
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
    // The controls walked, and those found hidden, by window class and item.
    std::set<QString> shown;
    std::set<QString> hidden;
    int windowsWalked = 0;
    int controlsWalked = 0;
};

TEST_F(TooltipTextsTest, EveryWindowShowsTheTextOfEachTooltipId)
{
    editortests::EveryWindow(*view, Connection(), [this](const QString& name, QWidget* window, int ownId) {
        Walk(name, window, ownId);
    }).WalkAll();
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
