#pragma once
// ModuleCommandSender: the module's single commands. Front-panel buttons
// inside a session, the display's text, finding a preset by name, reading the
// arp pattern, copies inside the module, randomising the edit buffer and MIDI
// Tuning Standard single-note changes. Each returns false, with one log line,
// when it fails; none retries. What each does is told at the connection's
// member of the same name (connection/Proteus.h).
//
// It speaks to the module through the channel (module/ModuleChannel.h) and
// asks the connection for the rest through Module.

#include "module/ModuleChannel.h"
#include "module/ModuleCommands.h"
#include "module/ModuleExchange.h"

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

class MessagePresenter;
class ModuleLink;
class ParamRecord;
class ProteusData;
class SysExMessage;
struct PortServices;

class ModuleCommandSender {
public:
    /// What the commands ask of the connection beside its channel (each as
    /// the connection's member of the same name does it).
    class Module {
    public:
        virtual ~Module() = default;
        virtual int GetWriteDelay() const = 0;
        virtual bool GetSkipScreenDump() const = 0;
        /// The clock of the pauses.
        virtual const PortServices& Services() const = 0;
        virtual MessagePresenter* Presenter() const = 0;
        virtual ParamRecord* FindParameter(int id) = 0;
        virtual bool ParameterRequest(ParamRecord* record) = 0;
        /// ParameterRequest where no answer may come (the module may have
        /// moved to another device id): its silence is no sign of a module gone.
        virtual bool ParameterRequestMayGoUnanswered(ParamRecord* record) = 0;
        virtual bool ParameterEdit(ParamRecord* record) = 0;
        virtual bool ScanDevices(std::vector<std::pair<int, ScannedDevice>>& devices, bool& duplicate) = 0;
        virtual bool GetDeviceSignature(ScannedDevice& signature) const = 0;
        /// The hardware configuration and the name caches.
        virtual ProteusData& Data() = 0;
        /// The link that progress reports and suppressed warnings go through.
        virtual ModuleLink* Link() = 0;
    };

    /// A front-panel session for its lifetime: construction sends the open
    /// message (after the ready-to-send test), Close or destruction the close
    /// message, so a session is closed on every way out, failures included.
    class FrontPanelSession {
    public:
        /// openFailure / closeFailure: the log lines of a failed open or close.
        FrontPanelSession(ModuleChannel& channel, const QString& openFailure, const QString& closeFailure);
        virtual ~FrontPanelSession();
        FrontPanelSession(const FrontPanelSession&) = delete;
        FrontPanelSession& operator=(const FrontPanelSession&) = delete;

        /// Whether the open message went out and the session is not closed yet.
        bool IsOpen() const { return m_open; }
        /// Sends the close message once; true when it went out (or nothing was open).
        bool Close();

    private:
        ModuleChannel& m_channel;
        QString m_closeFailure;
        bool m_open = false;
    };

    ModuleCommandSender(ModuleChannel& channel, Module& module) : m_channel(channel), m_module(module) {}
    ModuleCommandSender(const ModuleCommandSender&) = delete;
    ModuleCommandSender& operator=(const ModuleCommandSender&) = delete;

    bool ClickButton(int button);
    bool PlayAudition();
    bool CheckMode();
    bool ScreenDump(QString& text, int count, int row, unsigned column);
    bool FindPreset(const QString& name, int& romId, int& presetNumber);
    bool ReadArpData(ArpPatternData& data);
    bool CopyPreset(int command, int sourceRomId, int sourcePreset, int sourceLayer, int destinationPreset,
                    int destinationLayer);
    bool CopyPreset(int command, int sourceRomId, int sourcePreset, int destinationPreset);
    bool CopyArp(int destinationArp, int sourceRomId, int sourceArp);
    bool CopySetup(int source, int destination);
    bool RandomiseEditBuffer();
    bool SendSingleNoteTuningChanges(int tuning, const std::vector<SingleNoteTuningChange>& changes);

    /// The most changes one single-note tuning message carries.
    static constexpr int kMaxTuningChangesPerMessage = 127;

private:
    bool SendFrontPanelButton(int button, int state, const QString& sendFailure, const QString& echoFailure);

    ModuleChannel& m_channel;
    Module& m_module;
};
