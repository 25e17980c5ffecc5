#pragma once
// BeatCache: what the user interface needs of the beats without asking the
// module each time: which keys trigger the 24 beat layers with what settings,
// and which preset and riff the beat channel plays. It is filled once when the
// connection is made and kept current from the parameter changes the
// connection distributes.
//
// It sees the module's state through the channel (module/ModuleChannel.h) and
// asks the connection for the rest through Module, so a test can run it over
// a channel and a module of its own making.

#include "module/ModuleChannel.h"

#include <QString>

#include <array>
#include <cstdint>

class ModuleLink;
class ParamRecord;

class BeatCache {
public:
    /// One beat layer's trigger settings (layers 16-23 have no velocity,
    /// transpose or group: 0).
    struct BeatLayerRow {
        int triggerKey = 0;
        int latch = 0;
        int velocity = 0;
        int transpose = 0;
        int group = 0;
    };
    struct BeatData {
        int beatChannel = 0;        ///< BEATS_CHANNEL when filled; -1 is the basic channel
        int triggerChannel = 0;     ///< BEATS_TRIGGER_CHANNEL
        int triggerOffset = 0;      ///< BEATS_TRIGGER_OFFSET
        std::array<BeatLayerRow, 24> layers{};
        int romId = 0;              ///< the beat channel's preset
        int presetNumber = 0;
        QString presetName;
        int riffSimm = 0;           ///< that preset's riff
        int riffNumber = 0;
        QString riffName;           ///< "BTS-Unknown" without CAP_SYSEX_DUMPS
    };

    /// What the cache asks of the connection beside its channel (each as the
    /// connection's member of the same name does it).
    class Module {
    public:
        virtual ~Module() = default;
        virtual ParamRecord* FindParameter(int id) = 0;
        virtual bool ParameterRequest(ParamRecord* record) = 0;
        virtual bool ParameterEdit(ParamRecord* record) = 0;
        virtual bool GetChannelPreset(int channel, int& romId, int& presetNumber) = 0;
        virtual bool DownloadRiffData(int simmId, int preset, int& riffSimm, int& riffNumber, QString& riffName) = 0;
        virtual int GetCurrentLayer() const = 0;
        /// The cached name of a preset.
        virtual QString PresetName(int romId, int presetNumber) = 0;
        /// Where the fill reports its progress; null: nowhere.
        virtual ModuleLink* ProgressOwner() = 0;
    };

    BeatCache(ModuleChannel& channel, Module& module) : m_channel(channel), m_module(module) {}
    BeatCache(const BeatCache&) = delete;
    BeatCache& operator=(const BeatCache&) = delete;

    const BeatData& Data() const { return m_data; }
    /// The connect-time fill (only with CAP_ARPS_AND_BEATS): the beat
    /// channel's preset and riff, the trigger channel and offset, then the 24
    /// beat layers one by one; beat layer 0 is selected again at the end. The
    /// cache takes the result only when the connection is still up at the end.
    void Update();
    /// The preset (and its riff) that channel plays; -1 is the basic channel.
    /// The outputs change only when everything was read.
    bool Download(int channel, int& romId, int& presetNumber, QString& presetName, int& riffSimm, int& riffNumber,
                  QString& riffName);
    /// Keeps the cache current from a distributed change.
    void UpdateFromChange(const ParamRecord* record);

private:
    ModuleChannel& m_channel;
    Module& m_module;
    BeatData m_data;
};
