#include "app/HeldCalls.h"

#include "midi/WaitGuard.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

// Tells once the modal dialog it watches has closed or gone (later, from the
// event loop: when it closes, it may still be the modal one).
class ModalEndWatch final : public QObject {
public:
    explicit ModalEndWatch(std::function<void()> ended) : m_ended(std::move(ended)) {}

    void Watch(QWidget* modal)
    {
        if (modal == m_watched)
            return;
        if (m_watched)
            m_watched->removeEventFilter(this);
        m_watched = modal;
        modal->installEventFilter(this);
        connect(modal, &QObject::destroyed, this, [this] { Ended(); }, Qt::UniqueConnection);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_watched && event->type() == QEvent::Hide)
            Ended();
        return false;
    }

private:
    void Ended()
    {
        QMetaObject::invokeMethod(this, [this] { m_ended(); }, Qt::QueuedConnection);
    }

    std::function<void()> m_ended;
    QPointer<QWidget> m_watched;
};

namespace {

QWidget* ActiveModal()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activeModalWidget() : nullptr;
}

} // namespace

HeldCalls::HeldCalls()
    : m_home(std::make_unique<QObject>()), m_modalEnd(std::make_unique<ModalEndWatch>([this] { RunHeld(); }))
{
}

HeldCalls::~HeldCalls() = default;

void HeldCalls::Run(std::function<void()> call)
{
    m_held.push_back(std::move(call));
    RunHeld();
}

void HeldCalls::BeginDialog()
{
    ++m_dialogs;
}

void HeldCalls::EndDialog()
{
    --m_dialogs;
    if (!m_held.empty())
        QMetaObject::invokeMethod(m_home.get(), [this] { RunHeld(); }, Qt::QueuedConnection);
}

void HeldCalls::Clear()
{
    m_held.clear();
    m_modalEnd.reset();
}

bool HeldCalls::Holds() const
{
    return WaitGuard::IsWaiting() || m_dialogs > 0 || ActiveModal();
}

void HeldCalls::RunHeld()
{
    // One runs them at a time, in order; what they hold back in turn runs after them.
    if (m_running)
        return;
    m_running = true;
    while (!m_held.empty() && !Holds()) {
        std::function<void()> call = std::move(m_held.front());
        m_held.pop_front();
        call();
    }
    m_running = false;
    if (m_held.empty())
        return;
    // What holds them back: a wait (they run once the outermost one ends),
    // a modal dialog (once it closes), or the caller's dialog (once it returns).
    if (WaitGuard::IsWaiting()) {
        if (!m_releaseAfterWait) {
            m_releaseAfterWait = true;
            WaitGuard::CallWhenNoWait(m_home.get(), [this] {
                m_releaseAfterWait = false;
                RunHeld();
            });
        }
    } else if (QWidget* modal = ActiveModal(); modal && m_modalEnd) {
        m_modalEnd->Watch(modal);
    }
}
