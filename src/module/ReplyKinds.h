#pragma once
// The length of every module reply the editor keeps or decodes, in one place.
//
// A dump the editor keeps (and may send back or save) is refused unless it
// has exactly the length its kind defines and only 7-bit data between its F0
// and its F7: a preset header, packet or section, a bank map, an arp, setup
// or tuning dump. Some kinds have one fixed length; the others are counted:
// their own header fields (or, for a preset section, the section counts of
// the module's preset layout) say how long they are.
//
// A handshake is taken at exactly 7 or 9 bytes. The other short replies the
// editor only reads values from (parameter value and range, module error, and
// the object name, identity, hardware configuration and display replies,
// which have no kind here) are read from their fixed fields: one too short
// for its fields is refused, one longer than its kind's length is read all
// the same, its extra bytes ignored.
//
//   kind              message                                                 length
//   parameter value   F0 18 0F dd 55 01 02 id(2) value(2) F7                  12
//   parameter range   F0 18 0F dd 55 03 id(2) min(2) max(2) default(2) ro F7   16
//   module error      F0 18 0F dd 55 70 command(2) code(2) F7                 11
//   handshake         F0 18 0F dd 55 code [packet(2)] F7                      7 or 9
//   preset header     F0 18 0F dd 55 10 01|03 ... F7                          36
//   preset packet     F0 18 0F dd 55 10 02|04 kk kk payload cs F7             11 ... 255
//   preset section    F0 18 0F dd 55 10 sub preset(2) [layer(2)] counts
//                     [name(16)] values(2 each) trailing(2) F7                 counted
//   bank map          F0 18 0F dd 55 16 256 x value(2) F7                     519
//   arp dump          F0 18 0F dd 55 18 arp(2) A(2) B(2) x(2) name(12)
//                     A x B values(2) field(2) F7                             29 + 2AB
//   setup dump        F0 18 0F dd 55 1C counts ... (see ExpectedReplyLength)  counted
//   tuning dump       F0 7E dd 08 01 tt name(16) 128 x 3 checksum F7          408
//
// A preset section (presetsection in WireFields.h) has the counts its
// sub-request has in the module's layout: 0x11-0x14 one of the preset's four
// sections, 0x21-0x25 one of a layer's five, 0x10 and 0x20 all of them joined,
// each section counted apart. Where the layout is not known, its own counts
// say how many values it has. The editor's files and uploads have the name of
// 0x10 and 0x11 after the counts; a module's reply may have it on either side
// (ModuleSectionInFileForm).
//
// A whole preset's data packets are each at most 255 bytes and their payloads
// sum to the byte count the header announces; that sum is the download's to
// check. An open-loop stream ends on a packet shorter than a full one.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

enum class ReplyKind {
    ParameterValue,
    ParameterRange,
    ModuleError,
    Handshake,
    PresetHeader,
    PresetPacket,
    PresetSection,
    BankMap,
    ArpDump,
    SetupDump,
    TuningDump,
};

/// The fixed lengths, whole messages F0 through F7.
inline constexpr std::size_t kParameterValueReplyLength = 12;
inline constexpr std::size_t kParameterRangeReplyLength = 16;
inline constexpr std::size_t kModuleErrorLength = 11;
inline constexpr std::size_t kHandshakeLength = 7;
inline constexpr std::size_t kPresetHeaderLength = 36;
inline constexpr std::size_t kBankMapLength = 519;
inline constexpr std::size_t kTuningDumpLength = 408;
/// A preset packet: its head, checksum and F7 (an empty payload) at least,
/// 255 bytes at most.
inline constexpr std::size_t kPacketMinLength = 11;
inline constexpr std::size_t kPresetPacketMaxLength = 255;
/// A setup dump's header, before its counted blocks.
inline constexpr std::size_t kSetupHeaderLength = 36;

/// The ten section counts of a whole-preset header: counts 1-4 the preset's
/// sections (general, arp, FX, link), count 5 the number of layers, counts
/// 6-10 each layer's sections (general, filter, LFO, envelope, cords).
using PresetLayout = std::vector<int>;
inline constexpr int kPresetLayoutCounts = 10;

/// The section counts of a whole-preset header message (F0 ... F7); empty
/// when it is too short to hold them or a count is negative.
PresetLayout PresetLayoutOf(std::span<const std::uint8_t> header);

/// The counts a section sub-request carries by layout, one for each section
/// it joins (0x10 the preset's four, 0x20 a layer's five, else one); empty
/// for another sub-request or a layout without ten counts.
std::vector<int> SectionCountsByLayout(int subRequest, const PresetLayout& layout);

/// How many values a section sub-request carries by layout: 0x11-0x14 the
/// preset's sections, 0x21-0x25 a layer's, 0x10 the preset's four joined,
/// 0x20 a layer's five joined; -1 for another sub-request or a layout without
/// ten counts.
int PresetSectionValues(int subRequest, const PresetLayout& layout);

/// The length the kind defines for message (F0 through F7), read from its
/// own fields where they count it; 0 when the message is too short to hold
/// those fields or a count is negative. A setup dump ends right after its
/// last block (the per-channel blocks, or the beat triggers, or the beat
/// parts); one with fewer than 32 channels may instead end right after room
/// for 32 channels' blocks, as a real 16-channel module sends it. For a preset packet: the longest
/// one allowed. For a preset section: its length in the form of its
/// sub-request, its counts by the module's layout (empty: unknown, and its
/// own counts count).
std::size_t ExpectedReplyLength(ReplyKind kind, std::span<const std::uint8_t> message,
                                const PresetLayout& layout = {});

/// What the kind calls its object in a refusal: "a preset header".
const char16_t* ReplyObjectName(ReplyKind kind);

/// Empty when message is one whole reply of its kind: F0 first, F7 last,
/// 7-bit data between, and the length the kind defines (for a preset packet:
/// from 11 to 255 bytes; for a preset section: the length of its form, with
/// the counts that are the layout's). Else why not, naming the object and
/// both lengths: "a preset header of 37 bytes instead of 36". A preset section
/// is read in the form the editor's files have, its name after its counts.
QString ReplyProblem(ReplyKind kind, std::span<const std::uint8_t> message, const PresetLayout& layout = {});

/// A module's preset section reply in the form the editor's files have, when
/// one reading of it is whole (ReplyProblem, with layout); nullopt when none
/// is. No captured reply tells whether the preset's name of 0x10 and 0x11
/// stands before the counts or after them, and the values start at the same
/// byte either way: both readings are tried, the counts first when both are
/// whole, and one with the name first comes back with its name moved behind
/// its counts. Any other section comes back as it is, or not at all.
std::optional<std::vector<std::uint8_t>> ModuleSectionInFileForm(std::span<const std::uint8_t> message,
                                                                 const PresetLayout& layout);

/// The counts a preset section message carries (in the files' form), one for
/// each section it joins; empty when it does not hold them.
std::vector<int> SectionCountsOf(std::span<const std::uint8_t> message);

/// "52" or "52/18/16/20".
QString CountsText(const std::vector<int>& counts);

