// The connect sequence: from the connect notification to a ready connection
// whose listeners have been told.

#include "connection/ConnectSequence.h"

#include "core/Format.h"
#include "core/GlobalResources.h"
#include "core/Logger.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "core/StringIds.h"
#include "core/ProgramEnd.h"
#include "module/ParameterIds.h"
#include "module/StackedProgress.h"

#include <optional>

namespace {

/// "The connection to the module was closed: %s. ...", with the reason.
constexpr unsigned kConnectGivenUp = 332;

} // namespace

// ---- The sequence ---------------------------------------------------------------------------

void ConnectSequence::Run(bool testUI)
{
    m_running = true;
    m_simmsRead = false;
    m_namesProbed.clear();
    m_answers.Start();
    m_simmsAdded.clear();
    m_parametersNotLoaded = 0;
    m_userNamesNotLoaded = 0;
    m_failure.clear();
    m_failureTold = false;
    bool ok = m_module.IdentifyDevice() || testUI;
    if (ok && !Aborted())
        ok = RunSteps(testUI);
    m_running = false;
    m_simmsRead = false;
    m_namesProbed.clear();

    // An end of the program leaves the ports to the shutdown, and the user
    // is not told: nothing is kept of what this connect learned.
    if (ProgramEnding()) {
        m_answers.Stop();
        TLOG(kLogNotice, u"The connect to the module stopped: Tabrine is ending");
        ForgetSimmsAdded();
        return;
    }
    // A disconnect dispatched from inside one of the sequence's waits has
    // already told the listeners; nothing may call the connection ready after it.
    if (ok && !Aborted()) {
        m_simmsAdded.clear();
        // The panel's first display, which runs inside MakeReady, is answered
        // from what this connect kept as well: it asks much of what the
        // connect has just read, and nothing was sent since to change it.
        m_module.MakeReady();
        m_answers.Stop();
        if (m_module.IsReady() && m_parametersNotLoaded > 0)
            ReportParametersNotLoaded();
        if (m_module.IsReady() && m_userNamesNotLoaded > 0)
            m_module.Warn(Format(u"%d of the user bank's names did not come while connecting and are shown "
                                 u"blank. Connect again to load them.",
                                 m_userNamesNotLoaded));
        return;
    }
    m_answers.Stop();
    // A refusal of the module closed the ports after telling the user; any
    // other loss of the connection is the reason whatever step it broke.
    if (Aborted() && !m_failureTold) {
        TLOG(kLogError, u"The connection was lost while connecting to the module");
        m_failure = QStringLiteral("the MIDI connection was lost");
    }
    // A step that failed since the MIDI system itself went away (its server
    // ended or stopped while the module was asked) is told as that, asked
    // while the ports are still open.
    const bool systemLost = !m_failureTold && !m_failure.isEmpty() && m_module.MidiSystemLost();
    ForgetSimmsAdded();
    m_module.ClosePort();
    // The ports are there and were open: the title says the module is not
    // connected, not that there is no port.
    m_givenUp = true;
    ReportGivenUp(systemLost);
}

bool ConnectSequence::Aborted() const
{
    return !m_channel.IsConnected() || ProgramEnding();
}

bool ConnectSequence::AskAgain(const QString& what)
{
    if (Aborted() || m_module.MidiSystemLost())
        return false;
    TLOG(kLogNotice, u"Asking once more for %s", what);
    return true;
}

bool ConnectSequence::GiveUp(const QString& reason)
{
    if (m_failure.isEmpty())
        m_failure = reason;
    return false;
}

void ConnectSequence::ReportGivenUp(bool systemLost)
{
    // The failing step logged its details; the user hears of the closed
    // connection once, whatever failed on the way.
    if (m_failureTold || m_failure.isEmpty())
        return;
    if (systemLost) {
        TLOG(kLogError, u"The connect to the module was given up (%s): the MIDI system went away", m_failure);
        m_module.Warn(LoadResourceString(kMidiSystemWentAway));
    } else {
        m_module.Warn(Format(LoadResourceString(kConnectGivenUp), m_failure));
    }
    m_failure.clear();
}

bool ConnectSequence::RunSteps(bool testUI)
{
    m_module.LoadAllParameters();
    if (Aborted())
        return false;

    if (!m_module.LoadCacheConfiguration() && !testUI)
        return GiveUp(QStringLiteral("the ROM names and parameter ranges could not be read"));
    if (Aborted())
        return false;

    for (ParameterId id : {MULTIMODE_BASIC_CHANNEL, PRESET_SELECT, LAYER_SELECT}) {
        QString name;
        bool answered = m_module.RequestWithRange(id, name);
        if (!answered && !testUI && AskAgain(name))
            answered = m_module.RequestWithRange(id, name);
        if (!answered && !testUI)
            return GiveUp(QStringLiteral("the module did not answer the request for %1").arg(name));
        if (Aborted())
            return false;
    }

    if (!m_module.LoadUserData() && !testUI)
        return GiveUp(QStringLiteral("the names of the user bank could not be read"));
    if (Aborted())
        return false;

    m_module.LoadSetupBuffer();
    if (Aborted())
        return false;
    m_module.UpdateBeatDataCache();
    return !Aborted();
}

void ConnectSequence::ForgetSimmsAdded()
{
    // Their names were being learned when the sequence ended: an entry kept
    // now would never be filled, since a later connect only adds what is missing.
    for (int simmId : m_simmsAdded)
        m_module.ForgetSimm(simmId);
    m_simmsAdded.clear();
}

void ConnectSequence::ReportParametersNotLoaded()
{
    m_module.Warn(Format(u"%d of the module's settings could not be read while connecting. The editor shows "
                         u"defaults for them, which may not be what the module holds. Check the MIDI connection "
                         u"and connect again to load them.",
                         m_parametersNotLoaded));
}

const ReplyResult* ConnectSequence::AnsweredEarlier(std::span<const std::uint8_t> request,
                                                    const ExpectedReply& expected)
{
    const ReplyResult* answered = m_answers.Find(request, expected);
    if (answered)
        m_module.TraceAnsweredEarlier(request);
    return answered;
}
