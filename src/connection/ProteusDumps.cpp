// The dump, file, cache and backup operations of the connection: each hands
// the call to the dump class that does the work, over the connection's link.

#include "connection/Proteus.h"

#include "dump/Backup.h"
#include "dump/BankMapDump.h"
#include "dump/ConfigurationCache.h"
#include "dump/DumpFiles.h"
#include "dump/DumpHandshake.h"
#include "dump/EditBufferSave.h"
#include "dump/FxBankExport.h"
#include "dump/InstrumentDefinition.h"
#include "dump/KeymapCollection.h"
#include "dump/OleProps.h"
#include "dump/ParameterElements.h"
#include "dump/PresetTransfer.h"
#include "dump/RomDataCache.h"
#include "dump/SetupArpTuningDumps.h"
#include "dump/SetupBuffer.h"

// Each operation in this file builds a helper over this connection for the one call and returns
// that helper's result as is; the helper object ends with the call, so anything that must last
// from one call to the next has to be kept on the connection.
bool Proteus::SendHandshake(int code)
{
    // The code is passed through unchanged, and the helper's true or false becomes this method's
    // result.
    return DumpHandshake(*this).SendHandshake(code);
}

TPtr<_ByteBlock> Proteus::ConvertBlocksToBlock(const ByteBlockList& blocks)
{
    // This one is static on the helper: joining the blocks into one block needs no connection, so
    // no helper object is built.
    return DumpHandshake::ConvertBlocksToBlock(blocks);
}

// This and the underscored method below take the same arguments and hand them to two different
// methods of the same helper.
bool Proteus::DownloadPreset(int subRequest, int romId, int preset, int layer, bool showProgress, ByteBlockList& blocks)
{
    return PresetTransfer(*this).DownloadPreset(subRequest, romId, preset, layer, showProgress, blocks);
}

bool Proteus::_DownloadPreset(int subRequest, int romId, int preset, int layer, bool showProgress, ByteBlockList& blocks)
{
    return PresetTransfer(*this)._DownloadPreset(subRequest, romId, preset, layer, showProgress, blocks);
}

bool Proteus::DownloadShortPreset(int subRequest, int romId, int preset, int layer, ByteBlockList& blocks)
{
    return PresetTransfer(*this).DownloadShortPreset(subRequest, romId, preset, layer, blocks);
}

// The blocks are taken by non-const reference, so the helper may change them while it sends them.
bool Proteus::UploadPreset(bool renumber, int preset, int layer, ByteBlockList& blocks)
{
    return PresetTransfer(*this).UploadPreset(renumber, preset, layer, blocks);
}

bool Proteus::UploadShortPreset(int preset, int layer, TPtr<_ByteBlock> block)
{
    return PresetTransfer(*this).UploadShortPreset(preset, layer, block);
}

bool Proteus::DownloadBankMap(ByteBlockList& blocks)
{
    return BankMapDump(*this).DownloadBankMap(blocks);
}

bool Proteus::UploadBankMap(ByteBlockList& blocks)
{
    return BankMapDump(*this).UploadBankMap(blocks);
}

// The parameter is a plain pointer once it is passed, so the compiler does not check the 256; the
// caller must pass at least 256 writable entries.
bool Proteus::GetBankMap(std::int16_t values[256])
{
    return BankMapDump(*this).GetBankMap(values);
}

// As with the getter, the caller must pass at least 256 entries to read.
bool Proteus::SetBankMap(const std::int16_t values[256])
{
    return BankMapDump(*this).SetBankMap(values);
}

// The blocks and properties read from the file come back through the two reference arguments; the
// bool only tells whether the read worked.
bool Proteus::ReadSysExFile(const QString& path, ByteBlockList& blocks, OleProps& properties)
{
    return DumpFiles(*this).ReadSysExFile(path, blocks, properties);
}

bool Proteus::WriteSysExFile(const QString& path, const ByteBlockList& blocks, const OleProps& properties)
{
    return DumpFiles(*this).WriteSysExFile(path, blocks, properties);
}

bool Proteus::ReportDumpFailure(const QString& operation, const QString& reason)
{
    return DumpFiles(*this).ReportDumpFailure(operation, reason);
}

bool Proteus::WriteOleProps(const QString& path, const OleProps& properties)
{
    return DumpFiles(*this).WriteOleProps(path, properties);
}

bool Proteus::ReadOleProps(const QString& path, OleProps& properties)
{
    return DumpFiles(*this).ReadOleProps(path, properties);
}

// Setups, arps and tunings share one helper type, and a new one is built for each call.
bool Proteus::DownloadSetup(ByteBlockList& blocks)
{
    return SetupArpTuningDumps(*this).DownloadSetup(blocks);
}

// The writeDeviceId flag is passed through as is; how it changes the sent blocks is decided by the
// helper.
bool Proteus::UploadSetup(ByteBlockList& blocks, bool writeDeviceId)
{
    return SetupArpTuningDumps(*this).UploadSetup(blocks, writeDeviceId);
}

bool Proteus::DownloadArp(int romId, int arp, ByteBlockList& blocks)
{
    return SetupArpTuningDumps(*this).DownloadArp(romId, arp, blocks);
}

bool Proteus::UploadArp(int arp, ByteBlockList& blocks)
{
    return SetupArpTuningDumps(*this).UploadArp(arp, blocks);
}

bool Proteus::DownloadTuning(int tuning, ByteBlockList& blocks)
{
    return SetupArpTuningDumps(*this).DownloadTuning(tuning, blocks);
}

bool Proteus::UploadTuning(int tuning, ByteBlockList& blocks)
{
    return SetupArpTuningDumps(*this).UploadTuning(tuning, blocks);
}

bool Proteus::CreateFXSysexBank(ByteBlockList& blocks)
{
    return FxBankExport(*this).CreateFXSysexBank(blocks);
}

// The ROM data lookups below each build their own RomDataCache over the connection, so anything
// shared between these calls is kept through the connection.
int Proteus::GetRomObjectCount(int kind, int simmId, bool* complete)
{
    return RomDataCache(*this).GetRomObjectCount(kind, simmId, complete);
}

bool Proteus::IsObjectPresent(int kind, int simmId, int index)
{
    return RomDataCache(*this).IsObjectPresent(kind, simmId, index);
}

bool Proteus::LoadObjectNames(StackedProgress& progress, const TPtr<_SimmData>& simm, int kind, int simmId, int count)
{
    return RomDataCache(*this).LoadObjectNames(progress, simm, kind, simmId, count);
}

bool Proteus::LoadSimmNames(StackedProgress& progress, const SimmSlot& slot)
{
    return RomDataCache(*this).LoadSimmNames(progress, slot);
}

// This one takes no progress argument, unlike the two loaders above it.
bool Proteus::LoadAllSimmNames()
{
    return RomDataCache(*this).LoadAllSimmNames();
}

void Proteus::RefreshMinMaxCache()
{
    RomDataCache(*this).RefreshMinMaxCache();
}

// Loading, creating and locating the configuration cache each go through a new
// ConfigurationCacheFile built over the connection.
bool Proteus::LoadCacheConfiguration()
{
    return ConfigurationCacheFile(*this).LoadCacheConfiguration();
}

bool Proteus::CreateCacheConfiguration()
{
    return ConfigurationCacheFile(*this).CreateCacheConfiguration();
}

QString Proteus::GetCacheConfigurationPath()
{
    return ConfigurationCacheFile(*this).GetCacheConfigurationPath();
}

int Proteus::GetSimmChecksum() const
{
    // The helper needs a non-const connection, so const is cast away here; this const method
    // depends on the checksum call leaving the connection unchanged.
    return ConfigurationCacheFile(const_cast<Proteus&>(*this)).GetSimmChecksum();
}

// The names are written into the XML element passed in, under the element name given; the bool
// reports whether that worked.
bool Proteus::WriteObjectNames(const TPtr<_SimmData>& simm, int kind, XMLElement& simmElement, QStringView elementName)
{
    return ConfigurationCacheFile(*this).WriteObjectNames(simm, kind, simmElement, elementName);
}

int Proteus::CountObjectElements(const XMLElement& simmElement, QStringView elementName)
{
    return ConfigurationCacheFile(*this).CountObjectElements(simmElement, elementName);
}

bool Proteus::ReadObjectNames(const TPtr<_SimmData>& simm, int kind, const XMLElement& simmElement, QStringView elementName)
{
    return ConfigurationCacheFile(*this).ReadObjectNames(simm, kind, simmElement, elementName);
}

bool Proteus::WriteParameterElements(const ParameterCache& records, XMLElement& parent, bool minMax)
{
    return ParameterElements(*this).WriteParameterElements(records, parent, minMax);
}

// The progress object is passed on so that reading parameter elements moves the caller's progress
// bar.
bool Proteus::ReadParameterElements(StackedProgress& progress, const ParameterEditor& editor, ParameterCache& records, const XMLElement& parent, bool minMax)
{
    return ParameterElements(*this).ReadParameterElements(progress, editor, records, parent, minMax);
}

bool Proteus::SaveEditBuffer(int preset)
{
    return EditBufferSave(*this).SaveEditBuffer(preset);
}

// The array argument decays to a pointer: the caller must supply at least ten ints.
bool Proteus::DumpPreset(int counts[10], TPtr<_ByteBlock>& payload)
{
    return EditBufferSave(*this).DumpPreset(counts, payload);
}

bool Proteus::AltSaveEditBuffer(int preset)
{
    return EditBufferSave(*this).AltSaveEditBuffer(preset);
}

bool Proteus::WriteInstrumentDefinitionFile(const QString& path, const QString& deviceName, bool uniqueOnly, bool includeNoCategory, bool insertKeyMaps, bool beatsTriggers)
{
    return InstrumentDefinitionExport(*this).WriteInstrumentDefinitionFile(path, deviceName, uniqueOnly, includeNoCategory, insertKeyMaps, beatsTriggers);
}

bool Proteus::DownloadRiffData(int simmId, int preset, int& riffSimm, int& riffNumber, QString& riffName)
{
    return KeymapCollection(*this).DownloadRiffData(simmId, preset, riffSimm, riffNumber, riffName);
}

bool Proteus::BackupModule(const QString& folder, bool backup, bool setups, bool presets, bool arps, bool tunings, bool bankMap)
{
    // The pass stops at its first unanswered request: that one asks whether the module is still there.
    SilenceWatch::Strict strict(m_silence);
    // The strict guard above lasts until this call returns, so every request made during the
    // backup runs under it.
    return ModuleBackup(*this).BackupModule(folder, backup, setups, presets, arps, tunings, bankMap);
}

// ---- The setup buffer's place in the connection -----------------------------------------

void Proteus::SetupBufferDeleter::operator()(SetupBuffer* buffer) const
{
    // This is defined here, where SetupBuffer's full definition is included, so the delete runs
    // its destructor; code that only names the deleter can get by with a forward declaration.
    delete buffer;
}

SetupBuffer* Proteus::CreateSetupBuffer()
{
    // The raw pointer goes to the caller, who must free it; the deleter above uses plain delete,
    // which matches this new.
    auto* buffer = new SetupBuffer(this);
    // The setup parameters are attached before the pointer is handed out, so no caller ever gets a
    // buffer without them.
    SetSetupParameters(buffer);
    return buffer;
}
