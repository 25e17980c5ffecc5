#pragma once
// The fields of the messages the editor reads, each at its named offset, and
// the small typed readers that take them out: a caller names the field
// (identityreply::kFamily, hardwareconfig::kSimmCount, ...) instead of
// counting bytes. The framing and the command bytes are in ModuleSysEx.h,
// the length of every reply kind in ReplyKinds.h.
//
// Offsets count from one of two places, as each table says: from a message's
// F0 ("in the message"), or from the first byte after the header a wait
// matched ("after the header": what an exchange's ReplyResult keeps).
// A reader does not check lengths: the caller has made sure the bytes hold
// the field (ReplyDataBytes, ReplyProblem, the field's End()).
//
//     const int family = identityreply::kFamily.From(reply);
//     const int count = hardwareconfig::kSimmCount.From(reply);

#include "module/ModuleSysEx.h"
#include "module/ReplyKinds.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

/// One data byte.
struct ByteField {
    std::size_t at;
    constexpr std::size_t End() const { return at + 1; }
    std::uint8_t From(const std::uint8_t* bytes) const { return bytes[at]; }
    std::uint8_t From(std::span<const std::uint8_t> bytes) const { return bytes[at]; }
};

/// A number as SysExValue14: two bytes, low first. [i] is the i-th of a run
/// of such numbers that starts at the field.
struct Value14Field {
    std::size_t at;
    constexpr std::size_t End() const { return at + 2; }
    constexpr Value14Field operator[](std::size_t index) const { return {at + 2 * index}; }
    int From(const std::uint8_t* bytes) const { return SysExValue14::Decode(bytes[at], bytes[at + 1]); }
    int From(std::span<const std::uint8_t> bytes) const { return From(bytes.data()); }
    /// Writes value there; false (nothing written) when it does not fit.
    bool Put(std::uint8_t* bytes, int value) const { return SysExValue14::Encode(value, bytes + at); }
    bool Put(std::span<std::uint8_t> bytes, int value) const { return Put(bytes.data(), value); }
};

/// A fixed-length text of 8-bit characters (the ANSI code page), not terminated.
struct TextField {
    std::size_t at;
    std::size_t length;
    constexpr std::size_t End() const { return at + length; }
    QString From(const std::uint8_t* bytes) const;
};

// ---- The universal messages' header, in the message -------------------------------------------
// F0 7E|7F dd sub-id-1 sub-id-2 ... F7 (ModuleSysEx.h has the codes).
namespace universal {
inline constexpr ByteField kKind{1};
inline constexpr ByteField kDeviceId{2};
inline constexpr ByteField kSubId1{3};
inline constexpr ByteField kSubId2{4};
inline constexpr std::size_t kHeaderLength = kSubId2.End();
/// Whether m starts F0 kind dd sub1 sub2, of any device dd.
bool Is(std::span<const std::uint8_t> m, std::uint8_t kind, std::uint8_t sub1, std::uint8_t sub2);
} // namespace universal

// ---- The identity reply -------------------------------------------------------------------
// F0 7E dd 06 02 (kIdentityHeaderLength bytes), then, after the header:
//   maker  family(2)  member(2)  revision(4)  F7
namespace identityreply {
inline constexpr ByteField kMaker{0};
inline constexpr Value14Field kFamily{1};
inline constexpr Value14Field kMember{3};
inline constexpr TextField kRevision{5, 4};
/// The data bytes after the header.
inline constexpr unsigned kLength = unsigned(kRevision.End());
} // namespace identityreply

/// Who the module says it is.
struct IdentityReply {
    int manufacturer = 0;
    int family = 0;
    int member = 0;
    QString revision;

    /// The fields of a reply whose identityreply::kLength data bytes after
    /// the header start at data.
    static IdentityReply Read(const std::uint8_t* data);
    /// An E-mu module of the Proteus family.
    bool IsProteus() const { return manufacturer == EMU_MANUFACTURER_ID && family == PROTEUS_FAMILY_CODE; }
};

// ---- The hardware configuration reply -----------------------------------------------------
// F0 18 0F dd 55 09, then, after the header:
//   xx  user-presets(2)  simm-count  record-length  simm-count x record  F7
// and each record begins  simm-id(2)  presets(2)  instruments(2) ...
namespace hardwareconfig {
inline constexpr Value14Field kUserPresets{1};
inline constexpr ByteField kSimmCount{3};
inline constexpr ByteField kRecordLength{4};
/// Where the first record starts: the fixed part's length.
inline constexpr std::size_t kRecordsAt = 5;
/// Inside one record.
inline constexpr Value14Field kSimmId{0};
inline constexpr Value14Field kPresets{2};
inline constexpr Value14Field kInstruments{4};
/// The shortest record that holds the three numbers above.
inline constexpr std::size_t kRecordMinimumLength = kInstruments.End();
} // namespace hardwareconfig

// ---- The parameter replies ----------------------------------------------------------------
// Value: F0 18 0F dd 55 01 02, then, after the header: id(2) value(2) F7.
namespace parametervalue {
inline constexpr Value14Field kId{0};
inline constexpr Value14Field kValue{2};
} // namespace parametervalue
// Range: F0 18 0F dd 55 03, then, after the header: id(2) min(2) max(2) default(2) read-only F7.
namespace parameterrange {
inline constexpr Value14Field kId{0};
inline constexpr Value14Field kMinimum{2};
inline constexpr Value14Field kMaximum{4};
inline constexpr Value14Field kDefault{6};
inline constexpr ByteField kReadOnly{8};
} // namespace parameterrange

// ---- What the editor's own parameter and preset requests name, in the message ------------------
// An edit F0 18 0F dd 55 01 02 id(2) value(2) F7; a value request 02 01 id(2);
// a range request 04 id(2); a whole-preset request 11 sub preset(2) ...
namespace modulerequest {
/// How many numbers (ids and values) the edit carries: 02 for one edit.
inline constexpr ByteField kEditWords{kSysExDataOffset};
inline constexpr Value14Field kEditId{kEditWords.End()};
inline constexpr Value14Field kEditValue{kSysExDataOffset + 3};
inline constexpr Value14Field kValueRequestId{kSysExDataOffset + 1};
inline constexpr Value14Field kRangeRequestId{kSysExDataOffset};
inline constexpr Value14Field kPresetRequestNumber{kSysExDataOffset + 1};
} // namespace modulerequest

// ---- The module error reply and the handshakes, in the message ------------------------------
// F0 18 0F dd 55 70 command(2) sub-code(2) F7 (kModuleErrorLength bytes).
namespace moduleerror {
inline constexpr Value14Field kCommand{kSysExDataOffset};
inline constexpr Value14Field kSubCode{kSysExDataOffset + 2};
} // namespace moduleerror
// F0 18 0F dd 55 code F7, or with the packet it answers: F0 18 0F dd 55 code packet(2) F7.
namespace handshake {
inline constexpr Value14Field kPacket{kSysExDataOffset};
} // namespace handshake

// ---- A dump stream's reply, after the module prefix ---------------------------------------------
// A wait on F0 18 0F dd 55 alone (ModuleMessagePrefix) keeps the command, or
// a handshake's code, first; a preset dump's sub-code follows it.
namespace afterprefix {
inline constexpr std::size_t kPrefixLength = kSysExCommandOffset;
inline constexpr ByteField kCommand{kSysExCommandOffset - kPrefixLength};
inline constexpr ByteField kSubCode{kSysExDataOffset - kPrefixLength};
} // namespace afterprefix

// ---- The object name reply and the display reply, after the header --------------------------
// Name: F0 18 0F dd 55 0B, then kind object(2) ROM id(2) name(16) F7. The
// reply repeats the kind, object and ROM id its request carries after the
// command byte, so only the reply for that object ends the wait.
namespace namereply {
inline constexpr ByteField kKind{0};
inline constexpr Value14Field kObject{kKind.End()};
inline constexpr Value14Field kRomId{kObject.End()};
inline constexpr TextField kName{kRomId.End(), 16};
/// The data bytes after the header.
inline constexpr unsigned kLength = unsigned(kName.End());
/// What the reply repeats of the request: its first kKeyLength data bytes.
inline constexpr std::size_t kKeyLength = kName.at;
} // namespace namereply
// Display: F0 18 0F dd 55 1A 01, then xx columns table-length table(table-length)
// and the first row; the second row starts kRowDistance bytes after the first.
// A character code below kUserCharacters stands for the table's entry.
namespace screenreply {
inline constexpr ByteField kColumns{1};
inline constexpr ByteField kTableLength{2};
inline constexpr std::size_t kTableAt = kTableLength.End();
inline constexpr std::size_t kRowDistance = 24;
inline constexpr int kUserCharacters = 8;
/// Where row 1 starts, or row 0 for any other row, after a table of tableLength.
constexpr std::size_t RowAt(int tableLength, int row)
{
    return kTableAt + std::size_t(tableLength) + (row == 1 ? kRowDistance : 0);
}
/// The character at column of that row.
constexpr ByteField Character(int tableLength, int row, std::size_t column)
{
    return {RowAt(tableLength, row) + column};
}
/// What user character code shows.
constexpr ByteField TableEntry(int code) { return {kTableAt + std::size_t(code)}; }
} // namespace screenreply

// ---- A preset section dump, in the message ----------------------------------------------------
// Each section dump is one message F0 18 0F dd 55 10 sub, the preset, for a
// layer section (sub 0x20 and above, LAYER_SECTION_PARAMETERS ... in
// ModuleSysEx.h) the layer, then the counts of the sections it carries, for
// the preset's general section and the four joined the preset's name, the
// values of its sections in order, and a trailing pair:
//
//   sub        form after the sub-code                                         data bytes
//   0x10       preset(2)  4 counts(2)  name(16)  values  trailing(2)            240 at 52/18/16/20
//   0x11       preset(2)  count(2)     name(16)  values  trailing(2)            126 at 52
//   0x12-0x14  preset(2)  count(2)               values  trailing(2)            38 at 16 (0x13), 46 at 20
//   0x20       preset(2)  layer(2)  5 counts(2)  values  trailing(2)            332 at 31/3/10/42/72
//   0x21-0x25  preset(2)  layer(2)  count(2)     values  trailing(2)            70, 14, 28, 92, 152
//
// The data bytes are the sizes the module family's published SysEx reference
// gives at those counts (its 0x12 figure fits no count a real preset has and
// is left aside: 0x12 has the form of 0x13). No captured section fixes whether
// the name of 0x10 and 0x11 comes before or after the counts. The editor
// writes the counts first, directly after the preset, as the one count of
// every other section stands and as a whole preset's header has its counts
// before its name: that is the form here, of every file and upload. A
// module's reply is taken with the name on either side
// (ModuleSectionInFileForm in ReplyKinds.h) and kept in this form; the
// values start at the same byte either way. The joined sections count each of
// their sections apart: general, arp, FX and links for 0x10; general, filter,
// LFO, envelope and cords for 0x20. The trailing pair is 00 00 in the
// messages the editor writes; a module may put something else there, which
// nobody reads.
namespace presetsection {
inline constexpr ByteField kSubRequest{kSysExDataOffset};
inline constexpr Value14Field kPreset{kSubRequest.End()};
inline constexpr Value14Field kLayer{kPreset.End()};
inline constexpr std::size_t kNameLength = 16;
inline constexpr int kFirstSection = PRESET_SECTION_PARAMETERS;
inline constexpr int kFirstLayerSection = LAYER_SECTION_PARAMETERS;
/// A section message (sub 0x10 and above), as a file may hold one.
constexpr bool IsSection(int sub) { return sub >= kFirstSection; }
constexpr bool IsLayerSection(int sub) { return sub >= kFirstLayerSection; }
/// One of the sections the module's preset layout counts: 0x10-0x14 and 0x20-0x25.
constexpr bool IsKnownSection(int sub)
{
    return (sub >= PRESET_SECTION_PARAMETERS && sub <= PRESET_SECTION_LINK)
        || (sub >= LAYER_SECTION_PARAMETERS && sub <= LAYER_SECTION_CORDS);
}
/// How many counts the message carries: one for each section it joins.
constexpr int Counts(int sub)
{
    return sub == PRESET_SECTION_PARAMETERS ? 4 : sub == LAYER_SECTION_PARAMETERS ? 5 : 1;
}
/// Whether the preset's name follows the counts: the preset's general
/// section and the four joined.
constexpr bool HasName(int sub) { return sub == PRESET_SECTION_PARAMETERS || sub == PRESET_SECTION_GENERAL; }
/// The first count; Count(sub)[i] is the count of the i-th section joined.
constexpr Value14Field Count(int sub) { return {IsLayerSection(sub) ? kLayer.End() : kPreset.End()}; }
/// The preset's name, where HasName(sub).
constexpr TextField Name(int sub) { return {Count(sub)[std::size_t(Counts(sub))].at, kNameLength}; }
/// The values, the pair after count of them, the whole message F0 ... F7.
constexpr Value14Field Values(int sub)
{
    return {HasName(sub) ? Name(sub).End() : Count(sub)[std::size_t(Counts(sub))].at};
}
constexpr Value14Field Trailing(int sub, int count) { return Values(sub)[std::size_t(count)]; }
constexpr std::size_t Length(int sub, int count) { return Trailing(sub, count).End() + 1; }
/// The data bytes after the sub-code, as the reference counts them.
constexpr std::size_t DataBytes(int sub, int count) { return Length(sub, count) - kSubRequest.End() - 1; }
static_assert(DataBytes(PRESET_SECTION_PARAMETERS, 52 + 18 + 16 + 20) == 240
                  && DataBytes(PRESET_SECTION_GENERAL, 52) == 126 && DataBytes(PRESET_SECTION_FX, 16) == 38
                  && DataBytes(PRESET_SECTION_LINK, 20) == 46,
              "the preset's sections at the real a2k preset's counts");
static_assert(DataBytes(LAYER_SECTION_PARAMETERS, 31 + 3 + 10 + 42 + 72) == 332
                  && DataBytes(LAYER_SECTION_GENERAL, 31) == 70 && DataBytes(LAYER_SECTION_FILTER, 3) == 14
                  && DataBytes(LAYER_SECTION_LFO, 10) == 28 && DataBytes(LAYER_SECTION_ENVELOPE, 42) == 92
                  && DataBytes(LAYER_SECTION_CORDS, 72) == 152,
              "a layer's sections at the real a2k preset's counts");
static_assert(Length(PRESET_SECTION_FX, 16) == 46 && Values(PRESET_SECTION_PARAMETERS).at == 33,
              "the FX bank's section message; the joined values start at byte 33");
} // namespace presetsection

// ---- An arp dump, in the message -------------------------------------------------------------
//   F0 18 0F dd 55 18  arp(2)  steps(2)  values per step(2)  xx(2)  name(12)
//   steps x values per step x value(2)  ROM id(2)  F7
// The pair before the name is nobody's to read. The ROM id is the SIMM the arp
// comes from; a user arp's is 0.
namespace arpdump {
inline constexpr Value14Field kArp{kSysExDataOffset};
inline constexpr Value14Field kSteps{kArp.End()};
inline constexpr Value14Field kValuesPerStep{kSteps.End()};
inline constexpr TextField kName{kValuesPerStep.End() + 2, 12};
inline constexpr Value14Field kTable{kName.End()};
/// The ROM id after a table of values numbers (steps x values per step).
constexpr Value14Field RomId(std::size_t values) { return kTable[values]; }
/// The whole message F0 ... F7 with a table of values numbers.
constexpr std::size_t Length(std::size_t values) { return RomId(values).End() + 1; }
static_assert(kName.at == 14 && kTable.at == 26 && Length(32 * 4) == 285, "a 32-step arp of 4 values a step");
} // namespace arpdump

// ---- The setup dump's header, in the message --------------------------------------------------
//   F0 18 0F dd 55 1C  five section counts(2 each)  channels(2)  values per channel(2)  name(16)
// and from kSetupHeaderLength (ReplyKinds.h) the counted blocks (dump/SetupDumpLayout.h).
namespace setupdump {
inline constexpr Value14Field kSectionCounts{kSysExDataOffset};
inline constexpr int kSections = 5;
inline constexpr Value14Field kChannels{kSectionCounts[kSections].at};
inline constexpr Value14Field kPerChannel{kChannels.End()};
inline constexpr std::size_t kNameOffset = kPerChannel.End();
inline constexpr std::size_t kNameLength = 16;
static_assert(kChannels.at == 16 && kNameOffset + kNameLength == kSetupHeaderLength);
} // namespace setupdump

// ---- The MIDI Tuning Standard bulk tuning dump, in the message -------------------------------
//   F0 7E dd 08 01 tt  name(16, blank padded)  128 x (semitone fine-high fine-low)  checksum  F7
// tt is the tuning program; the fine offset is in 1/16384 of a semitone.
namespace tuningdump {
inline constexpr std::size_t kSize = kTuningDumpLength;
inline constexpr std::size_t kDeviceIdOffset = 2;
inline constexpr std::size_t kProgramOffset = 5;
inline constexpr std::size_t kNameOffset = 6;
inline constexpr std::size_t kNameLength = 16;
inline constexpr std::size_t kEntriesOffset = kNameOffset + kNameLength;
inline constexpr std::size_t kKeys = 128;
inline constexpr std::size_t kChecksumOffset = kEntriesOffset + 3 * kKeys;
static_assert(kChecksumOffset + 2 == kSize, "checksum and F7 end the dump");
/// The checksum byte the editor writes: the module takes 7F as "not checked".
inline constexpr std::uint8_t kUncheckedChecksum = 0x7F;
inline constexpr TextField kName{kNameOffset, kNameLength};

/// A tuning entry's fine offset: two 7-bit bytes, high first, 0..16383.
struct FineField {
    std::size_t at;
    constexpr std::size_t End() const { return at + 2; }
    int From(std::span<const std::uint8_t> bytes) const { return (bytes[at] & 0x7F) * 128 + (bytes[at + 1] & 0x7F); }
};
/// The entry of key: the semitone, then the fine offset (its high byte, its low byte).
constexpr ByteField Semitone(std::size_t key) { return {kEntriesOffset + 3 * key}; }
constexpr ByteField FineHigh(std::size_t key) { return {Semitone(key).End()}; }
constexpr ByteField FineLow(std::size_t key) { return {FineHigh(key).End()}; }
constexpr FineField Fine(std::size_t key) { return {FineHigh(key).at}; }

/// F0 7E dd 08 01 tt: the start of the dump of program for deviceId.
std::vector<std::uint8_t> Header(int deviceId, int program);
/// Whether m starts as a bulk tuning dump: F0 7E, any device, 08 01, and
/// the program byte there.
bool IsStart(std::span<const std::uint8_t> m);
} // namespace tuningdump
