#include "connection/PortWork.h"

#include "connection/Proteus.h"
#include "core/Logger.h"
#include "core/ProgramEnd.h"
#include "core/Settings.h"
#include "core/ThreadMailbox.h"
#include "midi/MidiBackend.h"

#include <QObject>
#include <QTimer>

PortWork::PortWork(Proteus& proteus, MidiPort& alternate, Events events)
    : m_proteus(proteus),
      m_alternate(alternate),
      m_events(std::move(events)),
      m_home(std::make_unique<QObject>()),
      m_mailbox(std::make_shared<ThreadMailbox>(m_home.get())),
      m_noAnswer(std::make_unique<QTimer>())
{
    m_noAnswer->setSingleShot(true);
    QObject::connect(m_noAnswer.get(), &QTimer::timeout, m_home.get(), [this] {
        RunWhenFree([this, work = m_work] {
            if (work == m_work)
                NoAnswer();
        });
    });
}

PortWork::~PortWork()
{
    Close();
}

void PortWork::Close()
{
    m_mailbox->Close();
    m_noAnswer->stop();
    m_afterNoAnswer = {};
}

unsigned PortWork::Begin(std::function<void()> afterNoAnswer)
{
    ++m_work;
    m_waiting = 0;
    m_noAnswer->stop();
    m_afterNoAnswer = std::move(afterNoAnswer);
    return m_work;
}

void PortWork::AskForPorts(std::function<void(const PortListing&)> then)
{
    const unsigned work = m_work;
    ++m_waiting;
    m_proteus.Backend().ListPortsInBackground([this, work, then, mailbox = m_mailbox](PortListing listing) {
        mailbox->Deliver([this, work, then, listing = std::move(listing)] {
            if (work != m_work || ProgramEnding())
                return;
            // The answer counts from now, though what it leads to may wait.
            Answered();
            RunWhenFree([this, work, then, listing] {
                if (work == m_work && !ProgramEnding())
                    then(listing);
            });
        });
    });
    AwaitAnswer();
}

void PortWork::OpenClosed(const PortNumbers& ports, int deviceId)
{
    GlobalConfigurations& settings = GetGlobalConfigurations();
    const unsigned timeout = settings.GetDword(LongTimeout);
    const auto port = [&ports](PortRole role) { return ports[RoleIndex(role)]; };
    const unsigned work = m_work;
    // Each open that comes (or fails) is one answer of the work.
    auto opened = [this, work](bool) {
        if (work != m_work)
            return;
        Answered();
        if (m_events.opened)
            RunWhenFree(m_events.opened);
    };
    if (!m_proteus.IsInputOpen() && !m_proteus.IsOutputOpen() && port(PortRole::Input) != -1
        && port(PortRole::Output) != -1) {
        ++m_waiting;
        m_proteus.OpenPortInBackground(port(PortRole::Input), port(PortRole::Output), deviceId, timeout,
                                       static_cast<int>(settings.GetDword(WriteDelay)),
                                       static_cast<int>(settings.GetDword(SysExDelay)),
                                       settings.GetBool(SkipScreenDump), opened);
    }
    // Without a controller keyboard or a B port there is nothing to open: an
    // open of neither side would only run into its time-out and report a
    // port that does not answer.
    if (!m_alternate.IsInputOpen() && !m_alternate.IsOutputOpen()
        && (port(PortRole::Controller) != -1 || port(PortRole::BPort) != -1)) {
        ++m_waiting;
        m_alternate.OpenPortInBackground(port(PortRole::Controller), port(PortRole::BPort), timeout, opened);
    }
    AwaitAnswer();
}

void PortWork::GiveUp()
{
    // What the MIDI system answers later is not used; an open it has not
    // answered is given up.
    Begin();
    if (m_events.waiting)
        m_events.waiting(false);
    if (m_proteus.IsOpening())
        m_proteus.ClosePort();
    if (m_alternate.IsOpening())
        m_alternate.ClosePort();
    if (m_events.givenUp)
        m_events.givenUp();
}

void PortWork::AwaitAnswer()
{
    // Nothing waits when the answers came at once (a MIDI system whose
    // listings and opens never wait).
    if (m_waiting == 0)
        return;
    if (m_events.waiting)
        m_events.waiting(true);
    m_noAnswer->start(m_proteus.Backend().AnswerLimit());
}

void PortWork::Answered()
{
    if (m_waiting > 0 && --m_waiting == 0) {
        m_noAnswer->stop();
        if (m_events.waiting)
            m_events.waiting(false);
    }
}

void PortWork::NoAnswer()
{
    if (m_waiting == 0)
        return;
    std::function<void()> after = std::move(m_afterNoAnswer);
    const bool moduleLate = m_proteus.IsOpening();
    const bool alternateLate = m_alternate.IsOpening();
    GiveUp();
    const unsigned givenUp = m_work;
    TLOG(kLogError, u"The MIDI system (%s) did not answer within %d ms", m_proteus.Backend().Name(),
         int(m_proteus.Backend().AnswerLimit().count()));
    if (m_events.noAnswer)
        m_events.noAnswer(moduleLate, alternateLate);
    if (after && givenUp == m_work && !ProgramEnding())
        after();
}

void PortWork::RunWhenFree(std::function<void()> call)
{
    if (m_events.whenFree)
        m_events.whenFree(std::move(call));
    else
        call();
}
