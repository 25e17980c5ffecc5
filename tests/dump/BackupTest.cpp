// Backup and restore of the module's user data against the simulated module:
// a full backup then a full restore reproduces the user data; a restore with a
// missing or damaged file sends nothing; a backup over an existing one never
// leaves a mixed folder marked as a backup.
#include "DumpTestSupport.h"
#include "PrivateTmpfs.h"

#include "connection/Proteus.h"
#include "connection/SilenceWatch.h"
#include "core/GlobalResources.h"
#include "core/MessageBox.h"
#include "core/StringIds.h"
#include "core/Logger.h"
#include "core/ProgramEnd.h"
#include "core/TrimTrailingBlanks.h"
#include "dump/DumpFiles.h"
#include "dump/OleProps.h"
#include "dump/PresetDumpFormat.h"
#include "dump/PresetTransfer.h"
#include "dump/SetupArpTuningDumps.h"
#include "module/Capabilities.h"
#include "module/ModuleSysEx.h"
#include "module/SimmData.h"
#include "platform/FileProperties.h"
#include "sim/DumpHandlers.h"
#include "support/ModuleStopper.h"
#include "support/QtPrint.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <chrono>
#include <optional>
#include <csignal>
#include <set>
#include <thread>

using dumptest::DumpSimTest;

namespace {

/// Takes n bytes out of a one-message file just before its end byte.
bool CutBeforeEnd(const QString& path, int n)
{
    QByteArray bytes = dumptest::ReadFile(path);
    if (bytes.size() < n + 8)
        return false;
    bytes.remove(bytes.size() - 1 - n, n);
    return dumptest::WriteFile(path, bytes);
}

/// Puts a byte of value in the middle of a file, where a data byte belongs.
bool DamageMiddle(const QString& path, char value)
{
    QByteArray bytes = dumptest::ReadFile(path);
    if (bytes.size() < 8)
        return false;
    bytes[bytes.size() / 2] = value;
    return dumptest::WriteFile(path, bytes);
}

constexpr int kPresets = 3;
constexpr int kArps = 2;

struct UserData {
    std::vector<std::vector<QByteArray>> presets;
    std::vector<QByteArray> arps;
    std::map<int, QByteArray> tunings;
    std::vector<int> bankMap;
    std::vector<QByteArray> setupNames;
    bool operator==(const UserData&) const = default;
};

class Backup : public DumpSimTest {
protected:
    void SetUp() override
    {
        DumpSimTest::SetUp();
        StartModule();
    }
    void StartModule()
    {
        StartOn(R"({"base": "full", "userPresets": 4})");
        // The user bank with a ROM SIMM before it, which the pass passes over.
        const SimmSlot simms[] = {{.simmId = 4, .presets = 512, .arps = 200}, {.simmId = 0, .presets = kPresets, .arps = kArps}};
        proteus->hardwareConfig.SetSimms(simms);
    }
    QString Folder() const { return dir.filePath(QStringLiteral("MyBackup")); }

public:
    proteustest::RecordingListener listener;

    UserData Read()
    {
        return OnModule([](sim::Module& m) {
            UserData d;
            // A restored preset carries its slot's number (bytes 7-8 of the header).
            for (int n = 0; n < kPresets; ++n) {
                std::vector<QByteArray> preset = sim::StoredPreset(m, 0, n);
                if (!preset.empty() && preset[0].size() > 8)
                    preset[0][7] = preset[0][8] = 0;
                d.presets.push_back(preset);
            }
            for (int n = 0; n < kArps; ++n) {
                const auto a = m.state().arps.find({0, n});
                d.arps.push_back(a == m.state().arps.end() ? QByteArray() : a->second.mid(8));
            }
            d.tunings = m.state().tunings;
            d.bankMap = m.state().bankMap;
            for (int n = 0; n < 64; ++n)
                d.setupNames.push_back(m.objectName(sim::ObjectKind::Setup, 0, n).value_or(QByteArray()));
            return d;
        });
    }
    /// Makes every kind of user object differ from what it was.
    void Disturb(int salt)
    {
        OnModule([&](sim::Module& m) {
            for (int n = 0; n < kPresets; ++n) {
                std::vector<QByteArray> other = sim::StoredPreset(m, 0, (n + salt) % kPresets + 1);
                m.state().dumps->presets[{0, n}] = other;
            }
            for (int i = 0; i < 256; ++i)
                m.state().bankMap[std::size_t(i)] = (i * 7 + salt) % 200;
            m.state().names[{int(sim::ObjectKind::Setup), 0, 5}] = QByteArray("Salt ").append(QByteArray::number(salt)).leftJustified(16, ' ');
            m.state().tunings.clear();
            return 0;
        });
    }
};

/// Every file under folder (sub-folders and hidden ones included), by relative path.
std::map<QString, QByteArray> FilesUnder(const QString& folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path)] = dumptest::ReadFile(path);
    }
    return files;
}

/// A logger that stops the process for good at the first line holding a
/// text, after making a file that says so: the parent then kills it there.
class StallingLogger final : public Logger {
public:
    StallingLogger(QString trigger, QString readyFile)
        : Logger(QStringLiteral("Tabrine"), kDefaultLogFlags), m_trigger(std::move(trigger)), m_ready(std::move(readyFile))
    {
        SetTraceLevel(Name(), 9);
        ForgetLastRead();
    }
    void Output(int, const QString& line) override
    {
        if (!line.contains(m_trigger))
            return;
        dumptest::WriteFile(m_ready, QByteArray("stopped"));
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }

private:
    QString m_trigger;
    QString m_ready;
};

} // namespace

TEST_F(Backup, FullBackupThenRestoreReproducesTheUserData)
{
    // Give the module user data of its own: arps and a tuning the restore must bring back.
    ASSERT_TRUE(QDir().mkpath(Folder()));
    ByteBlockList arp;
    ASSERT_TRUE(SetupArpTuningDumps(*proteus).DownloadArp(0, 0, arp));
    ASSERT_TRUE(SetupArpTuningDumps(*proteus).UploadArp(1, arp));
    ASSERT_TRUE(SetupArpTuningDumps(*proteus).UploadArp(0, arp));
    ByteBlockList tuning;
    ASSERT_TRUE(proteus->DownloadTuning(4, tuning));
    ASSERT_TRUE(proteus->UploadTuning(2, tuning));
    Disturb(1);
    const UserData before = Read();
    // The ports listed as the program lists them; one comes after.
    backend->ListPortsInBackground([](PortListing) {});
    backend->AddDevice(QStringLiteral("Came Later"));

    ASSERT_TRUE(proteus->BackupModule(Folder(), true, true, true, true, true, true));
    const QDir folder(Folder());
    for (const char* name : {"Setup0.sysex", "Setup63.sysex", "Preset2.sysex", "Arp1.sysex", "Tuning11.sysex", "BankMap.sysex"})
        EXPECT_TRUE(folder.exists(QLatin1String(name))) << name;
    EXPECT_FALSE(folder.exists(QStringLiteral("Preset3.sysex")));
    EXPECT_TRUE(folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());

    // The report: UTF-16LE with BOM, LF line ends, the configuration's name first.
    QFile report(folder.filePath(QStringLiteral("TabrineBackup.txt")));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray bytes = report.readAll();
    ASSERT_GE(bytes.size(), 2);
    EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2));
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Tabrine Backup from Configuration "))) << text.left(80).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nBackup Made ")));
    EXPECT_FALSE(text.contains(QChar('\r')));
    // The devices are those the latest listing found: the MIDI system is not
    // asked again, and so cannot hold the backup up.
    EXPECT_TRUE(text.contains(QStringLiteral("\nOutput Device: Proteus, ")));
    EXPECT_FALSE(text.contains(QStringLiteral("Came Later")));
    EXPECT_EQ(backend->ListingsAsked(), 0);

    Disturb(2);
    OnModule([](sim::Module& m) { m.state().arps.clear(); return 0; });
    ASSERT_NE(Read(), before);
    ASSERT_TRUE(proteus->BackupModule(Folder(), false, true, true, true, true, true)) << Boxes().join('\n').toStdString();
    const UserData after = Read();
    EXPECT_EQ(after.presets, before.presets);
    EXPECT_EQ(after.arps, before.arps);
    for (const auto& [n, body] : before.tunings)
        EXPECT_EQ(after.tunings.count(n) ? after.tunings.at(n) : QByteArray(), body) << "tuning " << n;
    EXPECT_EQ(after.bankMap, before.bankMap);
    EXPECT_EQ(after.setupNames, before.setupNames);
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join('\n').toStdString();
}

TEST_F(Backup, ARestoreWithABadFileSendsNothing)
{
    ASSERT_TRUE(QDir().mkpath(Folder()));
    ASSERT_TRUE(proteus->BackupModule(Folder(), true, true, true, true, true, true));
    const QDir folder(Folder());

    struct Row {
        const char* name;
        const char* file;
        std::function<bool(const QString&)> damage;
    };
    const Row rows[] = {
        {"a missing preset", "Preset2.sysex", [](const QString& p) { return QFile::remove(p); }},
        {"a file of another kind", "Tuning11.sysex",
         [&](const QString& p) { return QFile::remove(p) && QFile::copy(folder.filePath(QStringLiteral("Arp0.sysex")), p); }},
        {"no message at all", "BankMap.sysex", [](const QString& p) { return dumptest::WriteFile(p, QByteArray("not sysex")); }},
        // Damage only the upload's own check finds: the command bytes are right.
        {"a preset cut to its header", "Preset1.sysex",
         [](const QString& p) { return dumptest::WriteFile(p, sim::ReadSyxMessages(p).front()); }},
        {"a setup 40 bytes short", "Setup7.sysex", [](const QString& p) { return CutBeforeEnd(p, 40); }},
        {"a tuning 100 bytes short", "Tuning3.sysex", [](const QString& p) { return CutBeforeEnd(p, 100); }},
        {"an arp whose table is cut", "Arp1.sysex", [](const QString& p) { return CutBeforeEnd(p, 4); }},
        // A byte no data byte can be, well inside the message: a status byte
        // that the send would refuse, only after the files before it had gone.
        {"a setup with a byte of 0x80 inside", "Setup9.sysex", [](const QString& p) { return DamageMiddle(p, char(0x80)); }},
        {"an arp with a byte of 0xC3 inside", "Arp1.sysex", [](const QString& p) { return DamageMiddle(p, char(0xC3)); }},
        {"a tuning with a byte of 0xFE inside", "Tuning5.sysex", [](const QString& p) { return DamageMiddle(p, char(0xFE)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = folder.filePath(QLatin1String(row.file));
        const QByteArray good = dumptest::ReadFile(path);
        ASSERT_TRUE(row.damage(path));
        env->presenter->texts.clear();
        const std::size_t sentBefore = SentCount();
        EXPECT_FALSE(proteus->BackupModule(Folder(), false, true, true, true, true, true));
        EXPECT_EQ(SentCount(), sentBefore) << "the module was touched";
        ASSERT_EQ(Boxes().size(), 1) << Boxes().join('\n').toStdString();
        EXPECT_TRUE(Boxes().front().contains(QLatin1String(row.file))) << Boxes().front().toStdString();
        QFile::remove(path);
        ASSERT_TRUE(dumptest::WriteFile(path, good));
    }
    // File names are found without regard to case.
    ASSERT_TRUE(QDir(Folder()).rename(QStringLiteral("Preset0.sysex"), QStringLiteral("preset0.SYSEX")));
    EXPECT_TRUE(proteus->BackupModule(Folder(), false, false, true, false, false, false)) << Boxes().join('\n').toStdString();
}

TEST_F(Backup, ABackupOverAnotherIsSwappedInWhole)
{
    ASSERT_TRUE(QDir().mkpath(Folder()));
    ASSERT_TRUE(proteus->BackupModule(Folder(), true, false, true, false, true, false));
    const QDir folder(Folder());
    const QByteArray oldPreset = dumptest::ReadFile(folder.filePath(QStringLiteral("Preset1.sysex")));
    const QByteArray oldTuning = dumptest::ReadFile(folder.filePath(QStringLiteral("Tuning0.sysex")));
    Disturb(1);

    // A pass that fails half way (the module has no fifth user preset) leaves
    // the old backup as it was and no staging folder behind.
    proteus->hardwareConfig.SetSimms(std::vector<SimmSlot>{{.simmId = 0, .presets = 5, .arps = kArps}});
    EXPECT_FALSE(proteus->BackupModule(Folder(), true, false, true, true, false, false));
    EXPECT_EQ(dumptest::ReadFile(folder.filePath(QStringLiteral("Preset1.sysex"))), oldPreset);
    EXPECT_FALSE(folder.exists(QStringLiteral("Preset4.sysex")));
    EXPECT_TRUE(folder.exists(QStringLiteral("TabrineBackup.txt")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"MyBackup"});

    // A complete pass replaces the files of its options, keeps the others.
    StartModule();
    Disturb(1);
    ASSERT_TRUE(proteus->BackupModule(Folder(), true, false, true, false, false, false)) << Boxes().join('\n').toStdString();
    EXPECT_NE(dumptest::ReadFile(folder.filePath(QStringLiteral("Preset1.sysex"))), oldPreset);
    EXPECT_EQ(dumptest::ReadFile(folder.filePath(QStringLiteral("Tuning0.sysex"))), oldTuning);
    EXPECT_TRUE(folder.exists(QStringLiteral("TabrineBackup.txt")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"MyBackup"});
}

TEST_F(Backup, AReportThatCannotBeWrittenFailsTheBackup)
{
    // A folder in place of the report: the report cannot be written.
    ASSERT_TRUE(QDir().mkpath(Folder() + QStringLiteral("/TabrineBackup.txt")));
    EXPECT_FALSE(proteus->BackupModule(Folder(), true, false, false, false, false, true));
}

// A pass that would do nothing (no user bank, or none of the chosen kinds
// of data on the module) fails with its reason, in both directions, before
// anything is sent or written.
TEST_F(Backup, APassWithNothingToDoFailsAndTouchesNothing)
{
    ASSERT_TRUE(QDir().mkpath(Folder()));
    ASSERT_TRUE(proteus->BackupModule(Folder(), true, true, true, true, true, true));
    const std::map<QString, QByteArray> files = FilesUnder(Folder());
    const std::uint32_t all = proteus->GetCapabilities();
    const SimmSlot romOnly[] = {{.simmId = 4, .presets = 512, .arps = 200}};
    const struct {
        const char* name;
        std::function<void()> set;
        bool options[5]; // setups, presets, arps, tunings, bank map
        const char* reason;
    } rows[] = {
        {"no user bank", [&] { proteus->hardwareConfig.SetSimms(romOnly); }, {true, true, true, true, true},
         "the module has no user bank"},
        {"tunings on a module without them", [&] { proteus->SetCapabilities(all & ~CAP_TUNING_DUMPS); },
         {false, false, false, true, false}, "the module has none of the kinds of data chosen"},
        {"nothing chosen", [] {}, {false, false, false, false, false}, "the module has none of the kinds of data chosen"},
    };
    for (const auto& row : rows) {
        for (bool backup : {true, false}) {
            SCOPED_TRACE(QStringLiteral("%1, backup %2").arg(QLatin1String(row.name)).arg(backup).toStdString());
            StartModule();
            row.set();
            env->presenter->texts.clear();
            const std::size_t sent = SentCount();
            const bool* o = row.options;
            EXPECT_FALSE(proteus->BackupModule(Folder(), backup, o[0], o[1], o[2], o[3], o[4]));
            EXPECT_EQ(SentCount(), sent);
            EXPECT_EQ(FilesUnder(Folder()), files);
            ASSERT_EQ(Boxes().size(), 1);
            EXPECT_TRUE(Boxes().front().endsWith(QLatin1String(row.reason))) << Boxes().front().toStdString();
            EXPECT_TRUE(Boxes().front().contains(Folder())) << Boxes().front().toStdString();
        }
    }
}

TEST_F(Backup, ABackupLeavesWhatItDidNotWriteAsItWas)
{
    // The folder holds a backup, another backup in a sub-folder (as the data
    // folder does) and a file of the user's.
    ASSERT_TRUE(QDir().mkpath(Folder()));
    ASSERT_TRUE(proteus->BackupModule(Folder(), true, false, true, false, true, false));
    const QDir folder(Folder());
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("Older"))));
    ASSERT_TRUE(proteus->BackupModule(folder.filePath(QStringLiteral("Older")), true, false, true, false, false, false));
    ASSERT_TRUE(dumptest::WriteFile(folder.filePath(QStringLiteral("notes.txt")), QByteArray("my notes")));
    const std::map<QString, QByteArray> older = FilesUnder(folder.filePath(QStringLiteral("Older")));
    ASSERT_FALSE(older.empty());

    // A title and comments on a file the next backup does not rewrite.
    OleProps props;
    props.title = QStringLiteral("Just intonation");
    props.comments = QStringLiteral("for the choir patch");
    const QString tuning = folder.filePath(QStringLiteral("Tuning0.sysex"));
    ASSERT_TRUE(proteus->WriteOleProps(tuning, props));
    OleProps check;
    DumpFiles(*proteus).ReadOleProps(tuning, check);
    const bool withProperties = check.title == props.title;

    Disturb(1);
    ASSERT_TRUE(proteus->BackupModule(Folder(), true, false, true, false, false, false)) << Boxes().join('\n').toStdString();
    EXPECT_EQ(FilesUnder(folder.filePath(QStringLiteral("Older"))), older);
    EXPECT_EQ(dumptest::ReadFile(folder.filePath(QStringLiteral("notes.txt"))), QByteArray("my notes"));
    EXPECT_TRUE(QFileInfo(tuning).isFile());
    if (withProperties) {
        OleProps after;
        DumpFiles(*proteus).ReadOleProps(tuning, after);
        EXPECT_EQ(after.title, props.title);
        EXPECT_EQ(after.comments, props.comments);
    }
    EXPECT_EQ(folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"Older"});
}

// The child's part of ABackupKilledInTheMiddleLeavesOneWholeBackup: a backup of
// other data into the parent's folder that stops at a given log line.
TEST_F(Backup, DISABLED_ChildBacksUpUntilKilled)
{
    const QString folder = qEnvironmentVariable("TABRINE_CHILD_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "run by ABackupKilledInTheMiddleLeavesOneWholeBackup";
    Disturb(2);
    auto* logger = new StallingLogger(qEnvironmentVariable("TABRINE_CHILD_STOP_AT"), qEnvironmentVariable("TABRINE_CHILD_READY"));
    logger->AddRef();
    SetLogWindow(logger);
    proteus->BackupModule(folder, true, true, true, true, true, true);
    ADD_FAILURE() << "the backup ran to its end";
}

TEST_F(Backup, ABackupKilledInTheMiddleLeavesOneWholeBackup)
{
    const QString folderPath = Folder();
    const QDir folder(folderPath);
    const struct {
        const char* name;
        const char* stopAt;   // the log line the child is killed at
        bool newBackupWins;   // the interrupted backup was complete and is finished
    } rows[] = {
        {"while writing its files", "Preset1.sysex)", false},
        {"while moving its files into place", "Moving Preset1.sysex", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QDir(folderPath).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folderPath));
        StartModule();
        ASSERT_TRUE(proteus->BackupModule(folderPath, true, true, true, true, true, true));
        const UserData first = Read();
        Disturb(2);
        const UserData second = Read();
        ASSERT_NE(first.presets, second.presets);

        const QString ready = dir.filePath(QStringLiteral("child-stopped"));
        QFile::remove(ready);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TABRINE_CHILD_FOLDER"), folderPath);
        environment.insert(QStringLiteral("TABRINE_CHILD_STOP_AT"), QLatin1String(row.stopAt));
        environment.insert(QStringLiteral("TABRINE_CHILD_READY"), ready);
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("childtmp"))));
        environment.insert(QStringLiteral("TMPDIR"), dir.filePath(QStringLiteral("childtmp")));
        child.setProcessEnvironment(environment);
        // Its trace goes to a file: a pipe nobody reads would stop it early.
        const QString childLog = dir.filePath(QStringLiteral("child.log"));
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.setStandardOutputFile(childLog);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=Backup.DISABLED_ChildBacksUpUntilKilled")});
        ASSERT_TRUE(child.waitForStarted());
        // The child stops by itself; this only bounds a child that never does.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!QFileInfo::exists(ready) && child.state() == QProcess::Running && std::chrono::steady_clock::now() < giveUp)
            QThread::msleep(10);
        const bool stopped = QFileInfo::exists(ready);
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished();
        ASSERT_TRUE(stopped) << dumptest::ReadFile(childLog).right(3000).toStdString();
        QFile::remove(childLog);

        // Whatever the next pass is, it finds one whole backup: the one
        // before, or the interrupted one when all of it had been written.
        Disturb(3);
        ASSERT_TRUE(proteus->BackupModule(folderPath, false, true, true, true, true, true)) << Boxes().join('\n').toStdString();
        // What Disturb changes tells the two backups apart.
        const UserData restored = Read();
        const UserData& wanted = row.newBackupWins ? second : first;
        EXPECT_EQ(restored.presets, wanted.presets);
        EXPECT_EQ(restored.bankMap, wanted.bankMap);
        EXPECT_EQ(restored.setupNames, wanted.setupNames);
        EXPECT_TRUE(folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        QDir(dir.filePath(QStringLiteral("childtmp"))).removeRecursively();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"MyBackup"});
    }
}

TEST_F(Backup, AFullRestoreKeepsPaceWithTheModule)
{
    // A full bank of user arps: sent back to back, their bytes would hold up
    // the edit buffer going back at the end past its time-out.
    proteus->hardwareConfig.SetSimms(std::vector<SimmSlot>{{.simmId = 0, .presets = kPresets, .arps = 100}});
    ASSERT_TRUE(QDir().mkpath(Folder()));
    ASSERT_TRUE(proteus->BackupModule(Folder(), true, true, true, true, true, true)) << Boxes().join('\n').toStdString();
    const std::vector<QByteArray> editBuffer = OnModule([](sim::Module& m) { return sim::StoredPreset(m, 0, -1); });
    ASSERT_TRUE(proteus->BackupModule(Folder(), false, true, true, true, true, true)) << Boxes().join('\n').toStdString();
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join('\n').toStdString();
    EXPECT_EQ(OnModule([](sim::Module& m) { return sim::StoredPreset(m, 0, -1); }), editBuffer);
}

TEST_F(Backup, EveryRestoreStepThatFailsIsReportedWithItsReason)
{
    ASSERT_TRUE(QDir().mkpath(Folder()));
    ASSERT_TRUE(proteus->BackupModule(Folder(), true, true, true, true, true, true));
    const struct {
        const char* name;
        bool tunings;
        bool bankMap;
        std::function<void()> spoil;
        const char* expected; // in the first message
    } rows[] = {
        {"the bank map refused", false, true,
         [this] {
             // The connection drops just as the bank map is about to go.
             listener.onCall = [this](const QString& call) {
                 if (call == QStringLiteral("text Restoring Bank Map"))
                     proteus->SetConnected(false);
             };
         },
         "BankMap.sysex with the module is not ready"},
        {"the edit buffer not taken back", true, false,
         [this] { AddFault(sim::Fault::Silence().on(0x10)); }, "upload preset"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StartModule();
        proteus->AddListener(&listener);
        row.spoil();
        env->presenter->texts.clear();
        EXPECT_FALSE(proteus->BackupModule(Folder(), false, false, false, false, row.tunings, row.bankMap));
        ASSERT_FALSE(Boxes().isEmpty());
        EXPECT_TRUE(Boxes().front().contains(QLatin1String(row.expected))) << Boxes().join('\n').toStdString();
        proteus->RemoveListener(&listener);
        listener.onCall = nullptr;
    }
}

// After a restore the program keeps, for every object the module took, the
// name the module now holds: the one inside the dump sent, without asking the
// module for it; the lists hear of the change, and setup names also go to the
// stored names. A restore cut short keeps the names of the objects taken
// before and leaves the others as they were.
TEST_F(Backup, ARestoreKeepsTheNamesOfWhatTheModuleTook)
{
    GlobalResources resources;
    DataLocations locations;
    locations.documentsFolder = dir.filePath(QStringLiteral("docs"));
    locations.programFolder = dir.filePath(QStringLiteral("bin"));
    resources.SetDataLocations(locations);
    ASSERT_TRUE(QDir().mkpath(Folder()));
    ASSERT_TRUE(proteus->BackupModule(Folder(), true, true, true, true, false, false)) << Boxes().join('\n').toStdString();

    struct NameHeard final : proteustest::RecordingListener {
        void OnObjectNameChanged(int kind, int index) override { heard.insert({kind, index}); }
        std::set<std::pair<int, int>> heard;
    };
    auto moduleName = [this](ObjectKind kind, int n) {
        return OnModule([&](sim::Module& m) {
            return TrimTrailingBlanks(QString::fromLatin1(m.objectName(sim::ObjectKind(kind), 0, n).value_or(QByteArray())));
        });
    };
    // The objects in the order a restore takes them, and how many of them each row lets it take.
    std::vector<std::pair<ObjectKind, int>> order;
    for (const auto& [kind, count] : {std::pair(OBJECT_SETUP, 64), std::pair(OBJECT_PRESET, kPresets), std::pair(OBJECT_ARP, kArps)})
        for (int n = 0; n < count; ++n)
            order.emplace_back(kind, n);
    const struct {
        const char* name;
        const char* dropAt; // the connection drops as this object is about to go
        std::size_t taken;
        bool unreadable; // preset 1's file holds a name with a control character
    } rows[] = {{"a whole restore", nullptr, order.size(), false},
                {"a restore cut short before preset 2", "text Restoring Preset 2", 64 + 2, false},
                {"a preset without a readable name", nullptr, order.size(), true}};
    const QString preset1 = QDir(Folder()).filePath(QStringLiteral("Preset1.sysex"));
    const QByteArray preset1Bytes = dumptest::ReadFile(preset1);
    std::map<std::pair<ObjectKind, int>, QString> restored; // what the module holds after a whole restore
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StartModule();
        proteus->AddSimmData(TPtr<_SimmData>(new _SimmData(0, kPresets, 0, kArps, 64, 0, 0, 0)));
        // The names as a connect reads them.
        for (const auto& [kind, n] : order)
            ASSERT_TRUE(proteus->SetUserObjectName(kind, n, moduleName(kind, n)));
        // Since the backup: a ROM preset copied over user preset 2, setup 5 and arp 1 renamed.
        ASSERT_TRUE(proteus->CopyPreset(CMD_COPY_PRESET, 4, 7, 0, 2, 0));
        bool ok = false;
        QString copied;
        ASSERT_TRUE(proteus->GetObjectName(OBJECT_PRESET, 0, 2, ok, copied) && ok);
        proteus->SetUserObjectName(OBJECT_PRESET, 2, copied);
        OnModule([](sim::Module& m) {
            m.state().names[{int(sim::ObjectKind::Setup), 0, 5}] = QByteArray("Renamed Setup").leftJustified(16, ' ');
            m.state().names[{int(sim::ObjectKind::Arp), 0, 1}] = QByteArray("Renamed Arp").leftJustified(16, ' ');
            return 0;
        });
        proteus->SetUserObjectName(OBJECT_SETUP, 5, QStringLiteral("Renamed Setup"));
        proteus->SetUserObjectName(OBJECT_ARP, 1, QStringLiteral("Renamed Arp"));
        std::map<std::pair<ObjectKind, int>, QString> before;
        for (const auto& object : order)
            before[object] = proteus->GetSimmObjectName(object.first, 0, object.second);

        if (row.unreadable) {
            std::vector<QByteArray> messages = sim::ReadSyxMessages(preset1);
            ASSERT_GE(messages.size(), 2u);
            QByteArray& packet = messages[1];
            packet[qsizetype(kPacketHeadLength) + 3] = 0x01;
            packet[packet.size() - 2] = char(PresetPacketChecksum(PacketPayload(
                std::span(reinterpret_cast<const std::uint8_t*>(packet.constData()), std::size_t(packet.size())))));
            QByteArray file;
            for (const QByteArray& m : messages)
                file += m;
            ASSERT_TRUE(dumptest::WriteFile(preset1, file));
        }
        NameHeard names;
        proteus->AddListener(&names);
        proteus->AddListener(&listener);
        listener.onCall = [&](const QString& call) {
            if (row.dropAt && call == QLatin1String(row.dropAt))
                proteus->SetConnected(false);
        };
        const std::size_t sentBefore = SentCount();
        EXPECT_EQ(proteus->BackupModule(Folder(), false, true, true, true, false, false), !row.dropAt);
        proteus->RemoveListener(&listener);
        proteus->RemoveListener(&names);
        listener.onCall = nullptr;

        if (restored.empty()) {
            for (const auto& [kind, n] : order)
                restored[{kind, n}] = moduleName(kind, n);
            for (const auto& object : {std::pair(OBJECT_SETUP, 5), std::pair(OBJECT_PRESET, 2), std::pair(OBJECT_ARP, 1)})
                ASSERT_NE(restored[object], before[object]) << "the module did not take the object back";
        }
        for (std::size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(proteus->GetSimmObjectName(order[i].first, 0, order[i].second),
                      i < row.taken && !(row.unreadable && order[i] == std::pair(OBJECT_PRESET, 1))
                          ? restored[order[i]] : before[order[i]])
                << "kind " << order[i].first << " object " << order[i].second;
        EXPECT_EQ(names.heard.count(std::pair(int(OBJECT_PRESET), 2)), row.taken == order.size() ? 1u : 0u);
        EXPECT_EQ(names.heard.count(std::pair(int(OBJECT_SETUP), 5)), 1u);
        std::map<int, QString> stored;
        resources.GetSetupNames(stored);
        EXPECT_EQ(stored[5], restored[std::pair(OBJECT_SETUP, 5)]);
        const std::vector<QByteArray> sent = ToModule();
        for (std::size_t i = sentBefore; i < sent.size(); ++i)
            EXPECT_FALSE(sent[i].size() > 5 && quint8(sent[i][5]) == CMD_NAME_REQUEST) << "a name request was sent";
        ASSERT_TRUE(dumptest::WriteFile(preset1, preset1Bytes));
    }
}

// A backup step that fails names the object it was backing up, beside the
// operation's own text and the reason.
TEST_F(Backup, AFailedBackupStepNamesItsObject)
{
    ASSERT_TRUE(QDir().mkpath(Folder()));
    // The first setup dump keeps the edit setup to put back; then setups 0, 1, ...
    AddFault(sim::Fault::Silence().on(CMD_SETUP_DUMP_REQUEST).nth(3));
    EXPECT_FALSE(proteus->BackupModule(Folder(), true, true, false, false, false, false));
    ASSERT_FALSE(Boxes().isEmpty());
    EXPECT_EQ(Boxes().front(), QStringLiteral("Failed to dump setup (Setup 1) with failed to get dump request response"));
}

TEST_F(Backup, AFullDiskIsNamedAndLeavesTheBackupBeforeIt)
{
    ASSERT_TRUE(QDir().mkpath(Folder()));
    dumptest::PrivateTmpfs disk(Folder(), 512 * 1024);
    if (!disk.IsMounted())
        GTEST_SKIP() << "no small file system for this test: " << disk.Why();
    ASSERT_TRUE(proteus->BackupModule(Folder(), true, false, true, false, true, false)) << Boxes().join('\n').toStdString();
    const std::map<QString, QByteArray> before = FilesUnder(Folder());
    dumptest::FillUp(Folder());
    Disturb(1);
    env->presenter->texts.clear();
    EXPECT_FALSE(proteus->BackupModule(Folder(), true, false, true, false, true, false));
    ASSERT_FALSE(Boxes().isEmpty());
    EXPECT_TRUE(Boxes().front().contains(QStringLiteral("No space left on device"))) << Boxes().join('\n').toStdString();
    std::map<QString, QByteArray> after = FilesUnder(Folder());
    after.erase(QStringLiteral("filler"));
    EXPECT_EQ(after, before);
}


// An end of the program asked for during a backup or a restore (a signal
// taken inside one of its waits) stops the pass there: nothing more goes to
// the module and nobody is asked anything. A backup leaves the folder as it
// was, with no staging folder; a restore's log line names what it had sent.
TEST_F(Backup, AnEndOfTheProgramStopsThePassAndLeavesNoHalfBackup)
{
    struct ClearEnd {
        ~ClearEnd() { ClearProgramEnd(); }
    } clearEnd;
    ASSERT_TRUE(QDir().mkpath(Folder()));
    ASSERT_TRUE(proteus->BackupModule(Folder(), true, true, true, true, true, true)) << Boxes().join('\n').toStdString();
    const std::map<QString, QByteArray> before = FilesUnder(Folder());
    ASSERT_FALSE(before.empty());
    Disturb(1);
    const struct Row {
        const char* name;
        bool backup;
        const char* endAt; // the progress text at which the end comes
        const char* logged;
    } rows[] = {
        {"a backup at its first object", true, "text Backing Up Setup 0",
         "stopped: Tabrine is ending; the folder is left as it was"},
        {"a backup among the presets", true, "text Backing Up Preset 1",
         "stopped: Tabrine is ending; the folder is left as it was"},
        {"a restore at its first object", false, "text Restoring Setup 0",
         "stopped: Tabrine is ending. Sent to the module before: none"},
        {"a restore among the presets", false, "text Restoring Preset 2",
         "stopped: Tabrine is ending. Sent to the module before: Setup 0 to 63, Preset 0 to 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClearProgramEnd();
        Log().Clear();
        env->presenter->texts.clear();
        qsizetype endAt = -1;
        listener.calls.clear();
        listener.onCall = [&](const QString& call) {
            if (endAt < 0 && call == QLatin1String(row.endAt)) {
                endAt = listener.calls.size();
                RequestProgramEnd();
            }
        };
        proteus->AddListener(&listener);
        EXPECT_FALSE(proteus->BackupModule(Folder(), row.backup, true, true, true, true, true));
        proteus->RemoveListener(&listener);
        listener.onCall = nullptr;
        ASSERT_GE(endAt, 0) << "the end was never asked for";
        EXPECT_TRUE(Log().Contains(QLatin1String(row.logged))) << Log().Lines().join('\n').right(3000).toStdString();
        EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join('\n').toStdString();
        EXPECT_TRUE(listener.calls.mid(endAt).filter(QStringLiteral("sysex ")).isEmpty())
            << listener.calls.mid(endAt).join('\n').left(2000).toStdString();
        EXPECT_EQ(FilesUnder(Folder()), before) << "the backup in the folder changed";
        EXPECT_TRUE(QDir(Folder()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
            << "a staging folder was left";
    }
}

// The module stops answering in the middle of a pass: the pass ends after the
// run of unanswered requests and one identity request, the user hears once
// that the module stopped answering and once that the pass failed, and no
// staging folder is left behind; the backup already there stays as it was.
TEST_F(Backup, AModuleThatStopsAnsweringEndsThePassAtOnce)
{
    ASSERT_TRUE(QDir().mkpath(Folder()));
    ASSERT_TRUE(proteus->BackupModule(Folder(), true, true, true, true, true, true));
    const std::map<QString, QByteArray> files = FilesUnder(Folder());
    const QString gone = LoadResourceString(kModuleStoppedAnswering);
    for (const bool backup : {true, false}) {
        SCOPED_TRACE(backup ? "backup" : "restore");
        StartModule();
        env->presenter->texts.clear();
        proteustest::ModuleStopper stopper(*proteus, [this] { AddFault(sim::Fault::Silence()); });
        stopper.Arm({.afterSent = 12});
        // The setups are left out: a setup copied into the edit buffer may move
        // the module to another device id, and the pass looks for it then.
        EXPECT_FALSE(proteus->BackupModule(Folder(), backup, false, true, true, true, true));
        ASSERT_TRUE(stopper.Stopped());
        EXPECT_LE(stopper.SentAfterStop(), SilenceWatch::kUnansweredInARow + 1);
        EXPECT_FALSE(proteus->IsConnected());
        ASSERT_EQ(Boxes().size(), 2) << Boxes().join('\n').toStdString();
        EXPECT_EQ(Boxes().count(gone), 1) << Boxes().join('\n').toStdString();
        const QString own = Boxes()[0] == gone ? Boxes()[1] : Boxes()[0];
        EXPECT_TRUE(own.startsWith(QLatin1String("Failed to"))) << own.toStdString();
        EXPECT_EQ(FilesUnder(Folder()), files);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"MyBackup"});
    }
}

// A lag on either side in the middle of a closed-loop preset dump, whose pass
// stops at its first unanswered request: our acknowledgement held in the
// output past the reply time-out (as a process cycle that runs late on a busy
// machine holds it), then let go; or the module's packet coming only while it
// is asked who it is. The module is there and the dump goes on. A module that
// is silent still fails the pass after the time-out; an acknowledgement the
// MIDI system never takes ends it as the MIDI system gone.
TEST_F(Backup, ALagInAPresetDumpFailsThePassOnlyWhenTheModuleOrTheMidiSystemIsGone)
{
    enum class Held { No, ThenLetGo, ForGood };
    struct Row {
        const char* name;
        Held held;                      // our third acknowledgement and all after it
        std::optional<sim::Fault> fault;
        bool done;                      // the pass succeeds
        unsigned gone;                  // the loss message shown, 0: none
        int asked;                      // identity requests the module had
    };
    const Row rows[] = {
        {"our acknowledgement held past the time-out, then let go", Held::ThenLetGo, {}, true, 0, 0},
        {"a packet that comes while the module is asked who it is", Held::No,
         sim::Fault::Late(sim::Millis(1100)).on(0x7F).nth(3), true, 0, 1},
        {"a module silent after an acknowledgement", Held::No, sim::Fault::Silence().on(0x7F).nth(3), false, 0, 1},
        {"our acknowledgement never taken", Held::ForGood, {}, false, kMidiSystemWentAway, 0},
    };
    const QByteArray ack = sim::Hex("F0 18 0F 00 55 7F F7");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartModule();
        ASSERT_TRUE(QDir().mkpath(Folder()));
        if (row.fault)
            AddFault(*row.fault);
        LoopbackDevice& device = link->endpoint();
        if (row.held != Held::No)
            device.HoldFromEditor([ack, n = 0](const std::vector<std::uint8_t>& m) mutable {
                return QByteArray(reinterpret_cast<const char*>(m.data()), qsizetype(m.size())) == ack && ++n == 3;
            });
        // Let go once the test's clock has passed the time-out since the
        // acknowledgement was held.
        std::optional<std::int64_t> heldSince;
        listener.onWaiting = [&] {
            if (row.held != Held::ThenLetGo)
                return;
            if (!heldSince && device.HoldingFromEditor())
                heldSince = NowMs();
            if (heldSince && NowMs() - *heldSince > std::int64_t(proteus->GetTimeout()) + 100)
                device.ReleaseFromEditor();
        };
        proteus->AddListener(&listener);
        EXPECT_EQ(proteus->BackupModule(Folder(), true, false, true, false, false, false), row.done)
            << Boxes().join('\n').toStdString();
        proteus->RemoveListener(&listener);
        listener.onWaiting = nullptr;
        if (row.held == Held::ThenLetGo) {
            EXPECT_TRUE(heldSince.has_value());
            EXPECT_FALSE(device.HoldingFromEditor());
        }
        const std::vector<QByteArray> reached = ToModule();
        EXPECT_EQ(std::count(reached.begin(), reached.end(), sim::Hex("F0 7E 00 06 01 F7")), row.asked);
        if (row.done) {
            const std::vector<QByteArray> sent = ToModule();
            EXPECT_EQ(std::count(sent.begin(), sent.end(), sim::Hex("F0 18 0F 00 55 7D F7")), 0); // no cancel
            EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join('\n').toStdString();
        } else {
            EXPECT_EQ(Boxes().count(LoadResourceString(kMidiSystemWentAway)), row.gone == kMidiSystemWentAway ? 1 : 0)
                << Boxes().join('\n').toStdString();
            EXPECT_FALSE(Boxes().contains(LoadResourceString(kModuleStoppedAnswering)));
        }
        if (row.held == Held::No && !row.done) {
            EXPECT_TRUE(Log().Contains("Timeout waiting for response"));
        }
        device.ReleaseFromEditor();
    }
}
