/*
 * Builds a text report of the visible top-level windows, the main panel's numbered items and the
 * visible menu items, and keeps a file rewritten with it. InstallTestGeometryReport makes one
 * GeometryReporter, which watches every event of the application. A widget's show, hide, move,
 * resize, enabled change, retitle or reparent queues one zero-delay write. That write builds the
 * text with TestGeometryReportText and commits it through QSaveFile only when it differs from the
 * last text committed.
 */
#include "app/TestGeometry.h"

#include "ui/framework/ItemId.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

// Escapes backslashes and double quotes and writes a newline as the two characters \n, so a"b
// becomes "a\"b" and each entry stays on one line.
QString Quoted(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\\n");
            continue;
        }
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

// Gives the global top-left and then the size: a 300x200 widget at screen point 10,20 gives "10 20
// 300 200".
QString Box(const QWidget* w)
{
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return QStringLiteral("%1 %2 %3 %4").arg(at.x()).arg(at.y()).arg(w->width()).arg(w->height());
}

// Rewrites the file when something it shows may have changed: at most once per
// turn of the event loop, and only when the text differs from what was written.
class GeometryReporter final : public QObject {
public:
    explicit GeometryReporter(QString path) : QObject(qApp), m_path(std::move(path))
    {
        qApp->installEventFilter(this);
        Schedule();
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::EnabledChange:
        case QEvent::WindowTitleChange:
        case QEvent::ParentChange:
            if (object->isWidgetType())
                Schedule();
            break;
        default:
            break;
        }
        // Returning false lets every event reach its target; the reporter only watches.
        return false;
    }

private:
    void Schedule()
    {
        // A write already queued will see this change too, so a burst of moves in one turn of the
        // loop ends in a single write.
        if (m_pending)
            return;
        m_pending = true;
        QTimer::singleShot(0, this, [this] { Write(); });
    }

    void Write()
    {
        // Cleared first, so a change made while writing queues another write.
        m_pending = false;
        const QString text = TestGeometryReportText();
        if (text == m_written)
            return;
        QSaveFile file(m_path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(text.toUtf8());
        // m_written follows only a successful commit, so after a failed write the same text is
        // tried again at the next change.
        if (file.commit())
            m_written = text;
    }

    QString m_path;
    QString m_written;
    bool m_pending = false;
};

// A menu item's text as a user reads it: without the mnemonic marks.
QString Readable(QString text)
{
    // A doubled ampersand is parked as \x01 so removing the single marks spares it: "Save &&
    // &Quit" becomes "Save & Quit".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// The visible items of a menu bar or an open menu.
template <typename Menu>
QString MenuItems(Menu* menu)
{
    QString text;
    for (QAction* a : menu->actions()) {
        const QRect r = menu->actionGeometry(a);
        // Separators, hidden actions and actions with an empty rectangle are left out.
        if (a->isSeparator() || !a->isVisible() || r.isEmpty())
            continue;
        const QPoint at = menu->mapToGlobal(r.topLeft());
        text += QStringLiteral("menu %1 %2 %3 %4 %5 %6\n")
                    .arg(at.x())
                    .arg(at.y())
                    .arg(r.width())
                    .arg(r.height())
                    .arg(a->isEnabled() ? 1 : 0)
                    .arg(Quoted(Readable(a->text())));
    }
    return text;
}

} // namespace

QString TestGeometryReportText()
{
    QString text;
    QMainWindow* main = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->windowType() == Qt::ToolTip)
            continue;
        const QString name = w->objectName().isEmpty() ? QStringLiteral("-") : w->objectName();
        text += QStringLiteral("window %1 %2 %3\n").arg(name, Box(w), Quoted(w->windowTitle()));
        // The first visible QMainWindow in top-level order is taken as the main window.
        if (!main)
            main = qobject_cast<QMainWindow*>(w);
    }
    if (QWidget* panel = main ? main->centralWidget() : nullptr) {
        std::vector<std::pair<int, QWidget*>> items;
        for (QWidget* w : panel->findChildren<QWidget*>()) {
            const int id = ItemIdOf(w);
            if (id >= 0 && w->isVisible())
                items.emplace_back(id, w);
        }
        // Sorted by item id; the stable sort keeps widgets sharing an id in findChildren order.
        std::stable_sort(items.begin(), items.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [id, w] : items)
            text += QStringLiteral("item %1 %2 %3\n").arg(id).arg(Box(w)).arg(w->isEnabled() ? 1 : 0);
    }
    // menuWidget is checked first because QMainWindow::menuBar() would create a menu bar where
    // there is none.
    if (main && main->menuWidget() && main->menuBar()->isVisible())
        text += MenuItems(main->menuBar());
    // An open QMenu is a top-level widget of its own, so each one shows up in this list.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible())
            text += MenuItems(menu);
    return text;
}

void InstallTestGeometryReport()
{
    // A second call while the reporter lives does nothing; the QPointer goes null once qApp
    // deletes it.
    static QPointer<QObject> installed;
    const QString path = qEnvironmentVariable("TABRINE_TEST_GEOMETRY");
    if (path.isEmpty() || installed || !qApp)
        return;
    installed = new GeometryReporter(path);
}
