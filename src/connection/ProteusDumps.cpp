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
#include "dump/ParameterElements.h"
#include "dump/PresetTransfer.h"
#include "dump/RomDataCache.h"
#include "dump/SetupArpTuningDumps.h"
#include "dump/SetupBuffer.h"

bool Proteus::DownloadPreset(int subRequest, int romId, int preset, int layer, bool showProgress, ByteBlockList& blocks)
{
    return PresetTransfer(*this).DownloadPreset(subRequest, romId, preset, layer, showProgress, blocks);
}

bool Proteus::_DownloadPreset(int subRequest, int romId, int preset, int layer, bool showProgress, ByteBlockList& blocks)
{
    return PresetTransfer(*this)._DownloadPreset(subRequest, romId, preset, layer, showProgress, blocks);
}

bool Proteus::UploadPreset(bool renumber, int preset, int layer, ByteBlockList& blocks)
{
    return PresetTransfer(*this).UploadPreset(renumber, preset, layer, blocks);
}

bool Proteus::DownloadBankMap(ByteBlockList& blocks)
{
    return BankMapDump(*this).DownloadBankMap(blocks);
}

bool Proteus::GetBankMap(std::int16_t values[256])
{
    return BankMapDump(*this).GetBankMap(values);
}

bool Proteus::SetBankMap(const std::int16_t values[256])
{
    return BankMapDump(*this).SetBankMap(values);
}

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

bool Proteus::DownloadSetup(ByteBlockList& blocks)
{
    return SetupArpTuningDumps(*this).DownloadSetup(blocks);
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

int Proteus::GetRomObjectCount(int kind, int simmId, bool* complete)
{
    return RomDataCache(*this).GetRomObjectCount(kind, simmId, complete);
}

bool Proteus::LoadSimmNames(StackedProgress& progress, const SimmSlot& slot)
{
    return RomDataCache(*this).LoadSimmNames(progress, slot);
}

bool Proteus::LoadCacheConfiguration()
{
    return ConfigurationCacheFile(*this).LoadCacheConfiguration();
}

bool Proteus::CreateCacheConfiguration()
{
    return ConfigurationCacheFile(*this).CreateCacheConfiguration();
}

bool Proteus::WriteParameterElements(const ParameterCache& records, XMLElement& parent, bool minMax)
{
    return ParameterElements(*this).WriteParameterElements(records, parent, minMax);
}

bool Proteus::ReadParameterElements(StackedProgress& progress, const ParameterEditor& editor, ParameterCache& records, const XMLElement& parent, bool minMax)
{
    return ParameterElements(*this).ReadParameterElements(progress, editor, records, parent, minMax);
}

bool Proteus::SaveEditBuffer(int preset)
{
    return EditBufferSave(*this).SaveEditBuffer(preset);
}

bool Proteus::WriteInstrumentDefinitionFile(const QString& path, const QString& deviceName, bool uniqueOnly, bool includeNoCategory, bool insertKeyMaps, bool beatsTriggers)
{
    return InstrumentDefinitionExport(*this).WriteInstrumentDefinitionFile(path, deviceName, uniqueOnly, includeNoCategory, insertKeyMaps, beatsTriggers);
}

bool Proteus::BackupModule(const QString& folder, bool backup, bool setups, bool presets, bool arps, bool tunings, bool bankMap)
{
    return ModuleBackup(*this).BackupModule(folder, backup, setups, presets, arps, tunings, bankMap);
}

// ---- The setup buffer's place in the connection -----------------------------------------

void Proteus::SetupBufferDeleter::operator()(SetupBuffer* buffer) const
{
    delete buffer;
}

SetupBuffer* Proteus::CreateSetupBuffer()
{
    auto* buffer = new SetupBuffer(this);
    SetSetupParameters(buffer);
    return buffer;
}
