#include "ui/reader/ScreenReader.h"

#include "midi/WaitGuard.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

constexpr const char* kSpokenLine = "tabrineSpokenLine";
constexpr const char* kNoticeTurn = "tabrineNoticeTurn";
constexpr const char* kNoticesGoOnHide = "tabrineNoticesGoOnHide";
constexpr const char* kNoticeName = "readerNotice";

// A window's notice: a notification whose name is the words it says.
class SpokenLineAccessible : public QAccessibleWidget {
public:
    explicit SpokenLineAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? widget()->property(kSpokenLine).toString() : QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* SpokenLineFactory(const QString& key, QObject* object)
{
    // Asked first with the label's own class (a label of the program's).
    (void)key;
    if (!object || !qobject_cast<QLabel*>(object) || !object->property(kSpokenLine).isValid())
        return nullptr;
    return new SpokenLineAccessible(static_cast<QLabel*>(object));
}

// The message box shown now, if any.
QMessageBox* OpenMessageBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

} // namespace

void ScreenReader::AddOnce(std::vector<Change>& changes, const Change& change)
{
    if (std::none_of(changes.begin(), changes.end(), [&](const Change& c) { return c.control == change.control; }))
        changes.push_back(change);
}

ScreenReader::ScreenReader(QObject* application) : QObject(application)
{
    // Qt keeps one list of factories for the program; one already there is
    // not added again.
    QAccessible::installFactory(&SpokenLineFactory);
}

ScreenReader& ScreenReader::Get()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (auto* reader = application->findChild<ScreenReader*>(QString(), Qt::FindDirectChildrenOnly))
        return *reader;
    return *new ScreenReader(application);
}

bool ScreenReader::Listening()
{
    if (QAccessible::isActive())
        return true;
    QCoreApplication* application = QCoreApplication::instance();
    auto* reader = application ? application->findChild<ScreenReader*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    return reader && reader->m_hearer;
}

void ScreenReader::Overhear(Hearer hearer)
{
    m_hearer = std::move(hearer);
}

bool ScreenReader::eventFilter(QObject* watched, QEvent* event)
{
    // A window that hides takes its notices with it: shown again, it says
    // nothing it said before, which a reader could not tell from new words.
    if (event->type() == QEvent::Hide && watched->isWidgetType())
        for (QLabel* notice :
             static_cast<QWidget*>(watched)->findChildren<QLabel*>(kNoticeName, Qt::FindDirectChildrenOnly))
            delete notice;
    return QObject::eventFilter(watched, event);
}

void ScreenReader::At(ReaderTiming when, QObject* context, std::function<void()> call)
{
    // The moment a reader takes to read a burst of changes (an editor's
    // every control) once the program answers it at once.
    constexpr int kSettleMs = 1000;
    if (when == ReaderTiming::Now) {
        call();
        return;
    }
    QPointer<QObject> on = context ? context : this;
    // From the event loop, after what this pass tells: a wait that ends may
    // be followed at once by the next of the same work, and a call made then
    // waits for it too.
    QMetaObject::invokeMethod(
        on,
        [when, on, call = std::move(call)] {
            if (when == ReaderTiming::AfterPass) {
                call();
                return;
            }
            WaitGuard::CallWhenNoWait(on, [when, on, call] {
                if (when == ReaderTiming::Settled)
                    QTimer::singleShot(kSettleMs, on, call);
                else
                    call();
            });
        },
        Qt::QueuedConnection);
}

void ScreenReader::Say(QWidget* where, const QString& words, ReaderTiming when)
{
    if (!where || !Listening() || words.isEmpty())
        return;
    if (when == ReaderTiming::Now) {
        SayNow(where, words);
        return;
    }
    QPointer<QWidget> window = where->window();
    At(when, window, [this, window, words] { SayNow(window, words); });
}

void ScreenReader::SayChangeOf(QWidget* control, const QString& words, QWidget* elsewhere)
{
    if (!control || !Listening() || words.isEmpty())
        return;
    if (control->isVisible() && control->hasFocus())
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
            iface && iface->valueInterface() && iface->text(QAccessible::Name) == words)
            return;
    QWidget* window = control->isVisible() ? control->window() : elsewhere ? elsewhere->window() : nullptr;
    if (!window || !window->isVisible())
        return;
    Say(window, words, ReaderTiming::AfterWait);
}

void ScreenReader::SayNow(QWidget* where, const QString& words)
{
    if (!where || !Listening() || !where->isVisible() || words.isEmpty())
        return;
    QWidget* window = where->window();
    // A notice cuts short what a reader is saying: a box's question is
    // heard whole, and the notice once the box is answered, before anything
    // said after it (the next work's lines may come in the very pass that
    // answers the box).
    if (QMessageBox* box = OpenMessageBox(); box && box != window) {
        m_overBox.push_back({window, words});
        QObject::connect(
            box, &QDialog::finished, this, [this] { SayHeldOverBox(); },
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        return;
    }
    SayHeldOverBox();
    // The window's notices: lines of its own, drawing nothing, one for each
    // thing said, whose words never change. A reader reads a notice's words
    // when it comes to it, maybe well after it was told, so words said since
    // must not have replaced them. The same words again take their notice
    // again; past kNotices, the notice said longest ago goes.
    constexpr int kNotices = 64;
    const QString name = QString::fromLatin1(kNoticeName);
    const QList<QLabel*> notices = window->findChildren<QLabel*>(name, Qt::FindDirectChildrenOnly);
    if (!window->property(kNoticesGoOnHide).toBool()) {
        window->setProperty(kNoticesGoOnHide, true);
        window->installEventFilter(this);
    }
    const qulonglong turn = window->property(kNoticeTurn).toULongLong() + 1;
    window->setProperty(kNoticeTurn, turn);
    QLabel* oldest = nullptr;
    for (QLabel* notice : notices) {
        if (notice->property(kSpokenLine).toString() == words) {
            notice->setProperty(kNoticeTurn, turn);
            // A reader speaks a notice when it comes to show.
            QAccessibleEvent event(notice, QAccessible::ObjectShow);
            QAccessible::updateAccessibility(&event);
            if (m_hearer)
                m_hearer(window, words);
            return;
        }
        if (!oldest || notice->property(kNoticeTurn).toULongLong() < oldest->property(kNoticeTurn).toULongLong())
            oldest = notice;
    }
    if (notices.size() >= kNotices)
        delete oldest;
    // Born a notice: a reader never knows it as anything else.
    auto* notice = new QLabel(window);
    notice->setObjectName(name);
    notice->setGeometry(0, 0, 0, 0);
    notice->setProperty(kSpokenLine, words);
    notice->setProperty(kNoticeTurn, turn);
    // Coming to show, it is spoken.
    notice->show();
    if (m_hearer)
        m_hearer(window, words);
}

void ScreenReader::SayHeldOverBox()
{
    const std::vector<Notice> held = std::exchange(m_overBox, {});
    for (const Notice& notice : held)
        if (notice.window)
            SayNow(notice.window, notice.words);
}

void ScreenReader::Changed(QWidget* control, Teller tell)
{
    AddOnce(m_changed, {control, tell});
    if (!m_changedQueued) {
        m_changedQueued = true;
        At(ReaderTiming::AfterPass, this, [this] { TellChanges(); });
    }
}

void ScreenReader::ValueNow(QWidget* control, const QVariant& value)
{
    if (!control || !Listening())
        return;
    QAccessibleValueChangeEvent event(control, value);
    QAccessible::updateAccessibility(&event);
}

void ScreenReader::TellChanges()
{
    m_changedQueued = false;
    const std::vector<Change> changed = std::exchange(m_changed, {});
    const bool waiting = WaitGuard::IsWaiting();
    QWidget* focus = QApplication::focusWidget();
    for (const Change& change : changed) {
        if (!change.control)
            continue;
        if (!waiting || change.control == focus)
            change.tell(change.control);
        else
            AddOnce(m_held, change);
    }
    if (!m_held.empty() && !m_heldQueued) {
        m_heldQueued = true;
        At(ReaderTiming::AfterWait, this, [this] { TellHeld(); });
    }
}

void ScreenReader::TellHeld()
{
    m_heldQueued = false;
    const std::vector<Change> held = std::exchange(m_held, {});
    for (const Change& change : held)
        if (change.control)
            change.tell(change.control);
}
