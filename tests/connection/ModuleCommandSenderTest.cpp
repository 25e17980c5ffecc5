// The module's single commands on their own, over a channel made here that
// records every message it is given: the bytes each command sends, the reply
// it waits for, and that nothing goes out while the channel is not ready.
#include "connection/ModuleCommandSender.h"

#include "ChannelStub.h"

#include "midi/MidiTestSupport.h"
#include "midi/PortServices.h"
#include "module/ProteusData.h"
#include "sim/SysExHex.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <vector>

namespace {

// Records each message as a line: "send <hex>" for a message that awaits
// nothing; "ask <hex>" and "wait <command> <header>" for an exchange and the
// reply it waits for. A front-panel button is answered by its echo, a screen dump by the
// test's reply.
class RecordingModule final : public ChannelStub, public ModuleCommandSender::Module {
public:
    // Device 5 makes every recorded message carry 05 as its device byte, as the expected lines
    // show.
    RecordingModule() { deviceId = 5; }

    using ChannelStub::SendSysEx;
    // Returns true without any port, so commands that await nothing always count as sent here.
    bool SendSysEx(const SysExMessage& message) override
    {
        sent << QStringLiteral("send ") + Line(message.Bytes());
        return true;
    }
    ReplyResult Exchange(const SysExMessage& request, const ExpectedReply& expected) override
    {
        sent << QStringLiteral("ask ") + Line(request.Bytes());
        // The command id prints as two lower-case hex digits; for example, 0x1B prints as "1b".
        sent << QStringLiteral("wait %1 %2").arg(expected.commandId, 2, 16, QLatin1Char('0')).arg(Line(expected.header));
        ReplyResult result;
        // Every exchange counts as answered. Buttons get an empty reply, which stands for their
        // echo.
        result.outcome = ExchangeOutcome::Reply;
        // Index 5 is the command byte after F0, maker, family, device and 55, and 0x1B is the
        // screen dump request.
        if (request.Bytes()[5] == 0x1B) {
            const QByteArray reply = sim::Hex(screenReply);
            // The reply is cut after as many bytes as the awaited header holds, as a real exchange
            // hands them over. For example, the 7-byte header "F0 18 0F 05 55 1A 01" leaves "00 08
            // 01 51 ..." for the command to decode.
            result.bytes.assign(reply.begin() + std::ptrdiff_t(expected.header.size()), reply.end());
        }
        return result;
    }

    // No write delay, so copies go out without pausing here.
    int GetWriteDelay() const override { return 0; }
    bool GetSkipScreenDump() const override { return false; }
    const PortServices& Services() const override { return services; }
    MessagePresenter* Presenter() const override { return nullptr; }
    // No parameters exist, so any command that needs one fails instead of reading stray data.
    ParamRecord* FindParameter(int) override { return nullptr; }
    bool ParameterRequest(ParamRecord*) override { return false; }
    bool ParameterRequestMayGoUnanswered(ParamRecord*) override { return false; }
    bool ParameterEdit(ParamRecord*) override { return false; }
    bool ScanDevices(std::vector<std::pair<int, ScannedDevice>>&, bool&) override { return false; }
    bool GetDeviceSignature(ScannedDevice&) const override { return false; }
    ProteusData& Data() override { return data; }
    ModuleLink* Link() override { return nullptr; }

    // Turns raw bytes into the same hex text that sim::ToHex gives for the expected lines.
    static QString Line(const std::vector<std::uint8_t>& bytes)
    {
        return sim::ToHex(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    }

    PortServices services;
    ProteusData data;
    QStringList sent;
    // F0 18 0F 05 55 1A 01, unused, 8 columns, a table of one character (user
    // character 0 is 'Q'), row 1 "C\0 7A..." and F7.
    const char* screenReply = "F0 18 0F 05 55 1A 01 00 08 01 51 43 00 37 41 20 20 20 20 F7";
};

// The expected lines as the module records them (hex in lower case).
QStringList Lines(const std::vector<const char*>& lines)
{
    QStringList out;
    for (const char* line : lines)
        out << QString::fromLatin1(line).toLower();
    return out;
}

// One command, the result it must return when the channel is ready, and the lines it must produce.
struct CommandRow {
    const char* name;
    std::function<bool(ModuleCommandSender&)> command;
    bool result;
    std::vector<const char*> sent;
};

const std::vector<CommandRow>& Commands()
{
    // A static table shared by both tests: the same commands must send their bytes when ready and
    // nothing when not.
    static const std::vector<CommandRow> rows = {
        {"a button is pressed and let go, each awaiting its echo",
         [](ModuleCommandSender& s) { return s.ClickButton(1); },
         true,
         {"ask F0 18 0F 05 55 40 20 01 00 01 F7", "wait 40 F0 18 0F 05 55 40 20 01 00 01 F7",
          "ask F0 18 0F 05 55 40 20 01 00 00 F7", "wait 40 F0 18 0F 05 55 40 20 01 00 00 F7"}},
        {"the audition clicks button 4 inside a front-panel session",
         [](ModuleCommandSender& s) { return s.PlayAudition(); },
         true,
         {"send F0 18 0F 05 55 40 10 F7", "ask F0 18 0F 05 55 40 20 04 00 01 F7",
          "wait 40 F0 18 0F 05 55 40 20 04 00 01 F7", "ask F0 18 0F 05 55 40 20 04 00 00 F7",
          "wait 40 F0 18 0F 05 55 40 20 04 00 00 F7", "send F0 18 0F 05 55 40 11 F7"}},
        {"the screen dump asks with sub-request 01 and waits for 1A 01",
         [](ModuleCommandSender& s) {
             QString text;
             // The reply's row reads "C", user character 0 and "7A". The table maps character 0 to
             // 'Q', and a count of 5 yields four characters, so "CQ7A" is expected.
             return s.ScreenDump(text, 5, 0, 0) && text == u"CQ7A";
         },
         true,
         {"ask F0 18 0F 05 55 1B 01 F7", "wait 1b F0 18 0F 05 55 1A 01"}},
        {"a whole-preset copy: source, destination, source ROM id",
         [](ModuleCommandSender& s) { return s.CopyPreset(0x20, 3, 5, 130); },
         true,
         {"send F0 18 0F 05 55 20 05 00 02 01 03 00 F7"}},
        {"a preset-part copy given a layer goes out without its layers",
         [](ModuleCommandSender& s) { return s.CopyPreset(0x23, 3, 5, 1, -1, 2); },
         true,
         {"send F0 18 0F 05 55 23 05 00 7F 7F 03 00 F7"}},
        {"a layer copy: source preset and layer, destination preset and layer, ROM id",
         [](ModuleCommandSender& s) { return s.CopyPreset(0x2A, 3, 5, 1, 130, 2); },
         true,
         {"send F0 18 0F 05 55 2A 05 00 01 00 02 01 02 00 03 00 F7"}},
        {"a layer copy without its layers is refused",
         [](ModuleCommandSender& s) { return s.CopyPreset(0x25, 3, 5, 130); },
         false,
         {}},
        {"a command that is no preset copy is refused",
         [](ModuleCommandSender& s) { return s.CopyPreset(0x2B, 3, 5, 130); },
         false,
         {}},
        {"an arp copy: source arp, destination arp, source ROM id",
         [](ModuleCommandSender& s) { return s.CopyArp(2, 3, 200); },
         true,
         {"send F0 18 0F 05 55 2B 48 01 02 00 03 00 F7"}},
        {"a setup copy to a stored setup", [](ModuleCommandSender& s) { return s.CopySetup(3, 7); },
         true,
         {"send F0 18 0F 05 55 2C 03 00 07 00 F7"}},
        {"the edit buffer is randomised", [](ModuleCommandSender& s) { return s.RandomiseEditBuffer(); },
         true,
         {"send F0 18 0F 05 55 71 7F 7F 00 00 F7"}},
        {"single-note changes: key and semitone clamped, fine bytes masked",
         [](ModuleCommandSender& s) {
             // Key 200 becomes 7F and semitone -3 becomes 00, while fine bytes keep their low 7
             // bits: 0x81 becomes 01 and 0xFF becomes 7F.
             return s.SendSingleNoteTuningChanges(2, {{60, 61, 0x12, 0x34}, {200, -3, 0x81, 0xFF}});
         },
         true,
         {"send F0 7F 05 08 02 02 02 3C 3D 12 34 7F 00 01 7F F7"}},
    };
    // The table's order is also the order of SCOPED_TRACE output when a row fails.
    return rows;
}

TEST(ModuleCommandSending, EachCommandSendsItsBytesAndAwaitsItsReply)
{
    miditest::TestEnvironment env;
    for (const CommandRow& row : Commands()) {
        SCOPED_TRACE(row.name);
        // A fresh recorder per row, so each row's lines start empty.
        RecordingModule module;
        // The recorder serves both as the channel and as the module the sender asks for its
        // settings.
        ModuleCommandSender sender(module, module);
        EXPECT_EQ(row.command(sender), row.result);
        // The second row shows the order: the session opens, then the button is clicked with its
        // echoes, then the session closes. The close message is never placed before the click.
        EXPECT_EQ(module.sent, Lines(row.sent));
    }
}

TEST(ModuleCommandSending, NothingGoesOutWhileTheChannelIsNotReady)
{
    miditest::TestEnvironment env;
    for (const CommandRow& row : Commands()) {
        SCOPED_TRACE(row.name);
        RecordingModule module;
        // With the channel not ready, even commands that would be refused for their values must
        // return false and record nothing.
        module.connected = false;
        ModuleCommandSender sender(module, module);
        EXPECT_FALSE(row.command(sender));
        EXPECT_TRUE(module.sent.isEmpty()) << module.sent.join(u'\n').toStdString();
    }
}

} // namespace
