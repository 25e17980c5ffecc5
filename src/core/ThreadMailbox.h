#pragma once
// ThreadMailbox: hands work finished on another thread (a listing or an open
// the MIDI system did in the background) to an object on its own thread,
// for as long as that object lives.
//
// The object gives the mailbox a QObject of its thread (its "home"), which
// must go no later than the object itself, and closes the mailbox when it
// goes. Deliver may be called on any thread: on the home's thread the work
// runs at once; from another, it is posted to the home's event queue and
// runs when the thread's event loop gets to it. Work delivered after Close,
// or still queued when the home goes, never runs (it is dropped, with what
// it holds, on the thread that drops it). The mailbox is always held by a
// shared pointer.
#include <QObject>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>

class ThreadMailbox : public std::enable_shared_from_this<ThreadMailbox> {
public:
    explicit ThreadMailbox(QObject* home) : m_home(home), m_thread(home->thread()) {}
    ThreadMailbox(const ThreadMailbox&) = delete;
    ThreadMailbox& operator=(const ThreadMailbox&) = delete;

    /// The object goes: nothing delivered from now on runs. Home's thread.
    void Close()
    {
        std::lock_guard l(m_lock);
        m_home = nullptr;
    }

    /// Runs work on the home's thread while the object lives. Any thread; the
    /// mailbox is held by a shared pointer.
    void Deliver(std::function<void()> work)
    {
        std::unique_lock l(m_lock);
        if (!m_home)
            return;
        if (QThread::currentThread() == m_thread) {
            l.unlock();
            work();
            return;
        }
        // Closed while the work waited in the queue: it does not run.
        QMetaObject::invokeMethod(
            m_home,
            [self = shared_from_this(), work = std::move(work)] {
                if (self->Open())
                    work();
            },
            Qt::QueuedConnection);
    }

private:
    bool Open()
    {
        std::lock_guard l(m_lock);
        return m_home != nullptr;
    }

    std::mutex m_lock;
    QObject* m_home; // null once closed
    QThread* const m_thread;
};
