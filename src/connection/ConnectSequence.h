#pragma once
// ConnectSequence: the run from the connect notification to a ready
// connection whose listeners have been told. It orders the steps, reuses the
// replies one connect has already had (ConnectAnswers), remembers the SIMM
// name caches the connect added, counts what could not be read and tells the
// user why a connect was given up, once.
//
// It sees whether the module is still there through the channel
// (module/ModuleChannel.h) and asks the connection for the steps and the rest
// through Module, so a test can run it over a channel and a module of its own
// making.

#include "connection/ConnectAnswers.h"
#include "module/ModuleLink.h"

#include <QString>

#include <cstdint>
#include <set>
#include <span>

class ConnectSequence {
public:
    /// What the sequence asks of the connection beside its channel (each as
    /// the connection's member of the same name does it).
    class Module {
    public:
        virtual ~Module() = default;
        virtual bool IsReady() const = 0;
        /// Step 1 to 3: identity, capabilities, ROM configuration.
        virtual bool IdentifyDevice() = 0;
        /// Every parameter record this module has, with the three the
        /// sequence itself asks for.
        virtual void LoadAllParameters() = 0;
        virtual bool LoadCacheConfiguration() = 0;
        /// Range and value of one parameter; name is its name, for the message.
        virtual bool RequestWithRange(int id, QString& name) = 0;
        virtual bool LoadUserData() = 0;
        /// The setup edit buffer's connect-time read.
        virtual void LoadSetupBuffer() = 0;
        virtual void UpdateBeatDataCache() = 0;
        /// Ready, the listeners told, the basic channel distributed.
        virtual void MakeReady() = 0;
        /// Drops the name cache of one SIMM.
        virtual void ForgetSimm(int simmId) = 0;
        virtual void ClosePort() = 0;
        /// Whether the MIDI system itself went away under the ports (asked
        /// while they are open), not only the module.
        virtual bool MidiSystemLost() = 0;
        /// One warning message box with text.
        virtual void Warn(const QString& text) = 0;
        /// Traces a request answered from an earlier reply.
        virtual void TraceAnsweredEarlier(std::span<const std::uint8_t> request) = 0;
    };

    ConnectSequence(ModuleChannel& channel, Module& module) : m_channel(channel), m_module(module) {}
    ConnectSequence(const ConnectSequence&) = delete;
    ConnectSequence& operator=(const ConnectSequence&) = delete;

    /// The whole sequence; testUI: without a module, every step counts as
    /// done. On a failure the port pair is closed and the user told why.
    void Run(bool testUI);

    /// The reply an identical request had earlier in the running connect
    /// (traced); null when none.
    const ReplyResult* AnsweredEarlier(std::span<const std::uint8_t> request, const ExpectedReply& expected);
    /// Keeps a reply for the rest of the running connect.
    void Keep(std::span<const std::uint8_t> request, const ExpectedReply& expected, const ReplyResult& result)
    {
        m_answers.Keep(request, expected, result);
    }
    /// A message went to the module.
    void Sent(std::span<const std::uint8_t> message) { m_answers.Sent(message); }
    /// The module's port closed: the replies an ended connect still keeps for
    /// the display after it came from a module that may be gone.
    void PortClosed()
    {
        if (!m_running)
            m_answers.Stop();
    }

    /// Whether a request the connect cannot go on without, which failed, is
    /// to be sent once more: a busy MIDI system (PipeWire's under load) now
    /// and then drops a message on the way. Not when the ports or the MIDI
    /// system itself went meanwhile. Logs what is asked again.
    bool AskAgain(const QString& what);
    /// Notes why the running sequence gives up (the first reason counts), for
    /// the one message that tells the user; false.
    bool GiveUp(const QString& reason);
    /// The failing step told the user itself: no other message follows.
    void FailureTold() { m_failureTold = true; }
    /// Tells the user, once, that the connection was closed and why: that
    /// the MIDI system went away (systemLost), whatever step found it.
    void ReportGivenUp(bool systemLost = false);
    /// The connect gave up since the ports were last opened.
    bool GivenUp() const { return m_givenUp; }
    /// The ports were opened again.
    void ClearGivenUp() { m_givenUp = false; }

    /// A connect is running.
    bool Running() const { return m_running; }
    /// A SIMM name cache was added: one the running connect added is dropped
    /// again when the connect fails.
    void SimmAdded(int simmId)
    {
        if (m_running)
            m_simmsAdded.insert(simmId);
    }
    /// The hardware configuration was read: later steps of a running connect
    /// use it instead of asking again.
    void SimmsRead() { m_simmsRead = m_running; }
    bool HasReadSimms() const { return m_running && m_simmsRead; }
    /// Names the running connect's object counts found ({kind, SIMM id,
    /// index} -> the name as received), so loading the names does not ask
    /// for them again; null when no connect runs.
    ModuleLink::ProbedNames* NamesProbed() { return m_running ? &m_namesProbed : nullptr; }
    /// A parameter whose range or value was not read.
    void ParameterNotLoaded() { ++m_parametersNotLoaded; }
    /// How many user bank names did not come (they are left blank).
    void SetUserNamesNotLoaded(int count) { m_userNamesNotLoaded = count; }

private:
    // Steps 4 to 10, after the identity.
    bool RunSteps(bool testUI);
    // The ports went away, or the program is ending.
    bool Aborted() const;
    void ForgetSimmsAdded();
    void ReportParametersNotLoaded();

    ModuleChannel& m_channel;
    Module& m_module;
    bool m_running = false;
    bool m_simmsRead = false;
    ModuleLink::ProbedNames m_namesProbed;
    // The replies the running connect has had.
    ConnectAnswers m_answers;
    std::set<int> m_simmsAdded;
    // Parameters of the running connect whose range or value was not read.
    int m_parametersNotLoaded = 0;
    // User bank names of the running connect that did not come (left blank).
    int m_userNamesNotLoaded = 0;
    // Why the running connect gives up, and whether the failing step told the user itself.
    QString m_failure;
    bool m_failureTold = false;
    bool m_givenUp = false;
};
