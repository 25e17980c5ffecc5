// Proteus: a module that goes away. A run of unanswered requests is checked
// with one identity request; when that goes unanswered too, or when the MIDI
// system reports the module's port gone, the ports are closed, so that every
// later request of the batch fails at once without being sent, and the user
// is told once: that the module stopped answering, or that the MIDI system
// itself went away.
#include "connection/Proteus.h"

#include "core/Logger.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "core/StringIds.h"
#include "module/WireFields.h"

namespace {

// What follows the identity reply's header (module/WireFields.h).
constexpr unsigned kIdentityLength = identityreply::kLength;

} // namespace

void Proteus::NoteExchangeEnded(const ReplyResult& result, const TPtr<_ExpectedResponse>& gaveUp)
{
    if (result.Answered()) {
        m_silence.Answered();
        return;
    }
    // In the test mode no module answers, and every step counts as done.
    if (result.outcome != ExchangeOutcome::TimedOut || GetGlobalConfigurations().GetBool(TestUI)
        || !m_silence.Unanswered())
        return;
    TLOG(kLogNotice, u"%d requests in a row went unanswered: asking the module who it is",
         SilenceWatch::kUnansweredInARow);
    if (!ModuleAnswersIdentity(gaveUp))
        ModuleLost(QStringLiteral("it answered neither %1 requests in a row nor the identity request")
                       .arg(SilenceWatch::kUnansweredInARow),
                   MidiSystemLost());
}

bool Proteus::ModuleAnswersIdentity(const TPtr<_ExpectedResponse>& gaveUp)
{
    SilenceWatch::Checking checking(m_silence);
    // Sent as it stands: an identity answered earlier in a running connect
    // says nothing about the module now.
    const SysExMessage request = IdentityRequest(GetDeviceId());
    if (!SendSysEx(request))
        return false;
    const ReplyResult result
        = AwaitReply(request.Bytes(), {kIdentityCommandId, IdentityReplyHeader(GetDeviceId()), kIdentityLength});
    // The late reply of the wait that gave up says as much as the identity.
    return result.Answered() || (gaveUp && gaveUp->done);
}

void Proteus::ModuleLost(const QString& why, bool systemLost)
{
    if (m_silence.Lost())
        return;
    m_silence.MarkLost();
    // The log names the cause the message names.
    if (systemLost)
        TLOG(kLogError, u"The MIDI system went away (%s): closing the module's MIDI ports", why);
    else
        TLOG(kLogError, u"The module stopped answering (%s): closing its MIDI ports", why);
    // A connect that is running gives up without a message of its own.
    m_connectSequence.FailureTold();
    ClosePort();
    ShowMessageWith(Presenter(), nullptr, msgbox::Ok | msgbox::IconWarning, true,
                    systemLost ? kMidiSystemWentAway : kModuleStoppedAnswering);
}
