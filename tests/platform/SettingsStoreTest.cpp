/*
 * Tests a settings store that keeps a tree of case-insensitive keys holding typed values, against
 * both an in-memory store and a file-backed one. A parameterized contract suite runs the same key
 * and value checks on each kind of store. The file-store tests then check the exact text format,
 * round trips of awkward text, rereading after another store or an editor changes the file, and
 * locking across threads and child processes. They also check how damaged files, damaged lines and
 * stale locks are handled. ProblemRecorder installs a process-wide problem handler for the life of
 * each file-store fixture so tests can count the reports.
 */
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <QLockFile>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::SettingsStore;
using platform::StoredValue;

namespace {

// Backslash-separated key path used by most tests; it is also the header the file store writes for
// this key, as the exact-bytes check below shows.
const QString kKey = QStringLiteral("Software\\Brimcote Limited\\Tabrine\\Settings");

// Returns an empty array when the file cannot be opened, so a missing file and an empty one
// compare equal; tests that must tell them apart use QFileInfo::exists.
QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate rewrites the existing file in place and keeps its inode. A failed ASSERT here returns
// only from this helper, not from the calling test.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Sets the file's modification time seconds into the past.
void Age(const QString& path, int seconds)
{
    // Sets both access and modification time to now minus seconds, with nanoseconds zeroed. For
    // example, 5 makes a lock file look five seconds old, and 0 makes it look brand new.
    const timespec times[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Returns 0 when stat fails, so a missing file reads as inode 0.
ino_t Inode(const QString& path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Collects what the file store reports instead of printing it.
class ProblemRecorder {
public:
    // The handler may run on several store threads at once (see
    // ConcurrentWritersOnManyThreadsLoseNothing), so every access to m_problems goes through
    // m_lock.
    ProblemRecorder()
    {
        platform::SetSettingsProblemHandler([this](const QString& text) {
            std::lock_guard l(m_lock);
            m_problems << text;
        });
    }
    // Clears the process-wide handler so a later test never calls into a destroyed recorder.
    ~ProblemRecorder() { platform::SetSettingsProblemHandler(nullptr); }
    // Returns a copy taken under the lock, so callers can count or slice it without holding the
    // lock.
    QStringList Problems()
    {
        std::lock_guard l(m_lock);
        return m_problems;
    }

private:
    std::mutex m_lock;
    QStringList m_problems;
};

// ---------------------------------------------------------------------------
// The contract every store keeps, checked on the memory store and on the file store.

struct StoreKind {
    const char* name;
    // Receives the test's temporary directory; the memory store ignores it.
    std::function<std::shared_ptr<SettingsStore>(const QString& dir)> make;
};

class SettingsStoreContract : public ::testing::TestWithParam<StoreKind> {
protected:
    // Declared before m_store because members are initialized in declaration order, so the
    // directory exists when make runs.
    QTemporaryDir m_dir;
    std::shared_ptr<SettingsStore> m_store = GetParam().make(m_dir.path());
};

// Creating a nested key creates each missing parent. Lookups ignore case and also accept '/' as a
// separator. Deleting a key removes its whole subtree, and deleting it a second time returns
// false.
TEST_P(SettingsStoreContract, KeysAreCreatedWithTheirParentsAndFoundWithoutRegardToCase)
{
    SettingsStore& s = *m_store;
    EXPECT_FALSE(s.KeyExists(kKey));
    ASSERT_TRUE(s.CreateKey(kKey + QStringLiteral("\\ROMData\\3")));
    EXPECT_TRUE(s.KeyExists(QStringLiteral("software\\BRIMCOTE LIMITED\\tabrine")));
    EXPECT_TRUE(s.KeyExists(QStringLiteral("Software/Brimcote Limited/Tabrine/Settings/ROMData/3")));
    ASSERT_TRUE(s.CreateKey(kKey + QStringLiteral("\\Setups")));
    // SubKeys lists only direct children, in the spelling they were created with. An unknown key
    // gives an empty list rather than failing.
    EXPECT_EQ(s.SubKeys(kKey), (QStringList{"ROMData", "Setups"}));
    EXPECT_TRUE(s.SubKeys(QStringLiteral("No\\Such\\Key")).isEmpty());

    EXPECT_TRUE(s.DeleteKey(kKey + QStringLiteral("\\romdata")));
    EXPECT_FALSE(s.KeyExists(kKey + QStringLiteral("\\ROMData\\3")));
    EXPECT_TRUE(s.KeyExists(kKey + QStringLiteral("\\Setups")));
    EXPECT_FALSE(s.DeleteKey(kKey + QStringLiteral("\\ROMData")));
}

TEST_P(SettingsStoreContract, ValuesKeepTypeNameAndFirstWriteOrder)
{
    SettingsStore& s = *m_store;
    // WriteValue never creates a key; it fails until CreateKey has run.
    EXPECT_FALSE(s.WriteValue(kKey, QStringLiteral("LongTimeout"), StoredValue::Number(2000)))
        << "a value needs an existing key";
    ASSERT_TRUE(s.CreateKey(kKey));

    // One value of each kind, including an empty list, empty bytes and the largest 32-bit number,
    // so none of them turns into another kind or into a missing value.
    const std::pair<const char*, StoredValue> values[] = {
        {"Text", StoredValue::String(QStringLiteral("Default.xml"))},
        {"Expand", StoredValue::Expand(QStringLiteral("%HOME%/x"))},
        {"Multi", StoredValue::Multi({QStringLiteral("a"), QStringLiteral("b")})},
        {"EmptyMulti", StoredValue::Multi({})},
        {"Number", StoredValue::Number(0xFFFFFFFFu)},
        {"Bytes", StoredValue::Bytes(QByteArray("\x00\x01\xff", 3))},
        {"EmptyBytes", StoredValue::Bytes(QByteArray())},
    };
    for (const auto& [name, value] : values)
        ASSERT_TRUE(s.WriteValue(kKey, QString::fromLatin1(name), value)) << name;
    for (const auto& [name, value] : values) {
        SCOPED_TRACE(name);
        // Reading with the upper-cased name shows that value lookup ignores case.
        EXPECT_EQ(s.ReadValue(kKey, QString::fromLatin1(name).toUpper()), value);
    }

    // Overwriting under another case keeps the first spelling and position.
    ASSERT_TRUE(s.WriteValue(kKey, QStringLiteral("TEXT"), StoredValue::Number(1)));
    EXPECT_EQ(s.ValueNames(kKey),
              (QStringList{"Text", "Expand", "Multi", "EmptyMulti", "Number", "Bytes", "EmptyBytes"}));
    EXPECT_EQ(s.ReadValue(kKey, QStringLiteral("text")), StoredValue::Number(1));

    EXPECT_TRUE(s.DeleteValue(kKey, QStringLiteral("expand")));
    EXPECT_FALSE(s.DeleteValue(kKey, QStringLiteral("expand")));
    EXPECT_FALSE(s.ReadValue(kKey, QStringLiteral("Expand")).has_value());
    EXPECT_FALSE(s.ReadValue(QStringLiteral("No\\Such\\Key"), QStringLiteral("Text")).has_value());
    EXPECT_TRUE(s.ValueNames(QStringLiteral("No\\Such\\Key")).isEmpty());
}

// The name callback makes the suffix of each test name "Memory" or "File".
INSTANTIATE_TEST_SUITE_P(
    Stores, SettingsStoreContract,
    ::testing::Values(StoreKind{"Memory", [](const QString&) { return platform::MakeMemorySettingsStore(); }},
                      StoreKind{"File",
                                [](const QString& dir) {
                                    return platform::MakeFileSettingsStore(dir + QStringLiteral("/Tabrine.reg"));
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The file store.

class FileSettingsStoreTest : public ::testing::Test {
protected:
    // Each call makes a new store object on the same path; tests use several of them to act as
    // separate program instances.
    std::shared_ptr<SettingsStore> Open() { return platform::MakeFileSettingsStore(m_path); }

    QTemporaryDir m_dir;
    // The file lives in a subfolder that does not exist until a store's first change creates it.
    QString m_path = m_dir.path() + QStringLiteral("/Brimcote Limited/Tabrine.reg");
    ProblemRecorder m_problems;
};

// The texts include a null string, control characters, lone surrogates, text shaped like a header,
// a value line or a comment, and percent signs. The key names hold brackets, quotes and separators
// too. Every value must read back exactly through a second store that reads only the file.
TEST_F(FileSettingsStoreTest, AnyTextAndNameReadsBackFromTheFileAsWritten)
{
    const QString texts[] = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("  leading and trailing blanks  "),
        QStringLiteral("quote \" backslash \\ \\u0041 not an escape"),
        QStringLiteral("line\nbreak\r\nand\ttab"),
        QStringLiteral("[Software\\Fake]\n\"Injected\"=dword:00000001"),
        QString(QChar(0)) + QStringLiteral("nul and bell") + QChar(7) + QChar(0x7F),
        QStringLiteral("ünïcödé ✓ 音 😀"),
        QString(QChar(0xD800)) + QStringLiteral("lone surrogates") + QChar(0xDC00),
        QStringLiteral("separators") + QChar(0x2028) + QChar(0x2029) + QChar(0x85),
        QStringLiteral("; not a comment"),
        QStringLiteral("50% %HOME% %0025"),
    };
    const QString keyNames[] = {
        QStringLiteral("Config ] [ = \" ;"),
        QStringLiteral("100% %0041"),
        QStringLiteral("tab\there") + QChar(0x2028),
        QStringLiteral("Ünïcödé"),
    };
    {
        // Scoped so the writer is destroyed before the reader opens; the reader can learn the
        // values only from the file.
        auto writer = Open();
        for (const QString& keyName : keyNames) {
            const QString key = kKey + u'\\' + keyName;
            ASSERT_TRUE(writer->CreateKey(key));
            int n = 0;
            for (const QString& text : texts) {
                // The "v<n> " prefix keeps names unique even when two texts share their first 20
                // characters or are empty. The rest of the name carries those characters, so names
                // are tested as well as values.
                const QString name = QStringLiteral("v%1 ").arg(n++) + text.left(20);
                ASSERT_TRUE(writer->WriteValue(key, name, StoredValue::String(text)));
                ASSERT_TRUE(writer->WriteValue(key, name + QStringLiteral(" expand"), StoredValue::Expand(text)));
            }
            ASSERT_TRUE(writer->WriteValue(key, QStringLiteral("list"), StoredValue::Multi(QStringList(std::begin(texts), std::end(texts)))));
        }
    }
    auto reader = Open();
    QStringList subKeys = reader->SubKeys(kKey);
    // Both lists are sorted because this test checks membership, not order.
    subKeys.sort();
    QStringList expected(std::begin(keyNames), std::end(keyNames));
    expected.sort();
    EXPECT_EQ(subKeys, expected);
    for (const QString& keyName : keyNames) {
        SCOPED_TRACE(keyName.toStdString());
        const QString key = kKey + u'\\' + keyName;
        int n = 0;
        for (const QString& text : texts) {
            const QString name = QStringLiteral("v%1 ").arg(n++) + text.left(20);
            EXPECT_EQ(reader->ReadValue(key, name), StoredValue::String(text)) << name.toStdString();
            EXPECT_EQ(reader->ReadValue(key, name + QStringLiteral(" expand")), StoredValue::Expand(text));
        }
        EXPECT_EQ(reader->ReadValue(key, QStringLiteral("list")),
                  StoredValue::Multi(QStringList(std::begin(texts), std::end(texts))));
    }
    // An empty list means no written line was flagged as unreadable when read back.
    EXPECT_TRUE(m_problems.Problems().isEmpty()) << m_problems.Problems().join(u'\n').toStdString();
}

// The expected bytes give the format: a version line, a comment line, a blank line, then one
// bracketed section per key with values in write order and a blank line after each. The keys above
// Settings get no section, while Setups, which has no values, does. For example, 2000 is written
// as dword:000007d0, and the path's backslashes and quotes are escaped.
TEST_F(FileSettingsStoreTest, FileIsReadableTextAndHandEditsAreRead)
{
    auto store = Open();
    ASSERT_TRUE(store->CreateKey(kKey + QStringLiteral("\\Setups")));
    ASSERT_TRUE(store->WriteValue(kKey, QStringLiteral("LongTimeout"), StoredValue::Number(2000)));
    ASSERT_TRUE(store->WriteValue(kKey, QStringLiteral("PresetFile"), StoredValue::String(QStringLiteral("C:\\a \"b\".xml"))));
    ASSERT_TRUE(store->WriteValue(kKey, QStringLiteral("Search"), StoredValue::Expand(QStringLiteral("%HOME%"))));
    ASSERT_TRUE(store->WriteValue(kKey, QStringLiteral("Names"), StoredValue::Multi({"a", "b"})));
    ASSERT_TRUE(store->WriteValue(kKey, QStringLiteral("Blob"), StoredValue::Bytes("\x01\xff")));
    EXPECT_EQ(ReadBytes(m_path),
              "Tabrine Settings Version 1\n"
              "; Per-user settings of Tabrine. Change them only while Tabrine is not running.\n"
              "\n"
              "[Software\\Brimcote Limited\\Tabrine\\Settings]\n"
              "\"LongTimeout\"=dword:000007d0\n"
              "\"PresetFile\"=\"C:\\\\a \\\"b\\\".xml\"\n"
              "\"Search\"=expand:\"%HOME%\"\n"
              "\"Names\"=multi:\"a\",\"b\"\n"
              "\"Blob\"=hex:01,ff\n"
              "\n"
              "[Software\\Brimcote Limited\\Tabrine\\Settings\\Setups]\n"
              "\n");

    // A file edited by hand: comments, blank lines, CR LF, blanks, any case of keywords.
    WriteBytes(m_path,
               "\xEF\xBB\xBFtabrine settings version 1\r\n"
               "# hand edited\r\n"
               "[Software\\Brimcote Limited\\Tabrine\\Studio]\r\n"
               "  \"DeviceId\" = DWORD:1F  \r\n"
               "\"Ports\"=MULTI: \"in\" , \"out\"\r\n"
               "\"Bytes\"=hex:\r\n"
               "\r\n");
    // A new store is opened because the file was replaced behind the first one. kKey no longer
    // exists, since the new file holds only the Studio key.
    auto other = Open();
    const QString studio = QStringLiteral("Software\\Brimcote Limited\\Tabrine\\Studio");
    EXPECT_EQ(other->ReadValue(studio, QStringLiteral("DeviceId")), StoredValue::Number(31));
    EXPECT_EQ(other->ReadValue(studio, QStringLiteral("Ports")), StoredValue::Multi({"in", "out"}));
    EXPECT_EQ(other->ReadValue(studio, QStringLiteral("Bytes")), StoredValue::Bytes(QByteArray()));
    EXPECT_FALSE(other->KeyExists(kKey));
    EXPECT_TRUE(m_problems.Problems().isEmpty());
}

// Each store's change must merge into what is in the file now rather than write back its own older
// copy; otherwise A or B would be lost.
TEST_F(FileSettingsStoreTest, TwoStoresOnOneFileSeeEachOthersChangesAtOnceAndLoseNothing)
{
    // Two program instances with different configurations share the file.
    auto first = Open();
    auto second = Open();
    const QString a = QStringLiteral("Software\\Brimcote Limited\\Tabrine\\A");
    const QString b = QStringLiteral("Software\\Brimcote Limited\\Tabrine\\B");
    ASSERT_TRUE(first->CreateKey(a));
    ASSERT_TRUE(second->CreateKey(b));
    ASSERT_TRUE(first->WriteValue(a, QStringLiteral("LongTimeout"), StoredValue::Number(1)));
    ASSERT_TRUE(second->WriteValue(b, QStringLiteral("LongTimeout"), StoredValue::Number(2)));
    EXPECT_EQ(first->ReadValue(b, QStringLiteral("LongTimeout")), StoredValue::Number(2));
    EXPECT_EQ(second->ReadValue(a, QStringLiteral("LongTimeout")), StoredValue::Number(1));

    // Quick changes of the same size (one timestamp tick, perhaps the same
    // inode again) are never hidden behind a cached read.
    for (std::uint32_t i = 0; i < 200; ++i) {
        ASSERT_TRUE(first->WriteValue(a, QStringLiteral("Tick"), StoredValue::Number(i)));
        ASSERT_EQ(second->ReadValue(a, QStringLiteral("Tick")), StoredValue::Number(i));
        ASSERT_TRUE(second->DeleteValue(a, QStringLiteral("Tick")));
        ASSERT_FALSE(first->ReadValue(a, QStringLiteral("Tick")).has_value());
    }
    EXPECT_EQ(first->ReadValue(a, QStringLiteral("LongTimeout")), StoredValue::Number(1));
    EXPECT_EQ(first->ReadValue(b, QStringLiteral("LongTimeout")), StoredValue::Number(2));
}

TEST_F(FileSettingsStoreTest, FileEditedInPlaceWithinOneTimestampTickIsReadAgain)
{
    // An editor that rewrites the file in place keeps its inode; with the same
    // size and within one tick of the file system's clock the file's status
    // does not change at all, only its content does.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(m_path).absolutePath()));
    auto store = Open();
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        // The two contents have the same length and differ only in the last digit, and each write
        // truncates in place. Only rereading the content can tell them apart.
        WriteBytes(m_path, "Tabrine Settings Version 1\n[A]\n\"x\"=dword:00000001\n");
        ASSERT_EQ(store->ReadValue(QStringLiteral("A"), QStringLiteral("x")), StoredValue::Number(1));
        WriteBytes(m_path, "Tabrine Settings Version 1\n[A]\n\"x\"=dword:00000002\n");
        ASSERT_EQ(store->ReadValue(QStringLiteral("A"), QStringLiteral("x")), StoredValue::Number(2));
    }
}

TEST_F(FileSettingsStoreTest, ConcurrentWritersOnManyThreadsLoseNothing)
{
    auto shared = Open();
    ASSERT_TRUE(shared->CreateKey(kKey));
    constexpr int kThreads = 4;
    constexpr int kWrites = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Odd-numbered threads open their own store and even-numbered ones share one, so the run
        // exercises both a single object used from several threads and separate objects on one
        // file.
        threads.emplace_back([&, t] {
            // Half the threads share one store object, the others have their own.
            auto own = (t % 2) ? Open() : shared;
            for (int i = 0; i < kWrites; ++i) {
                // Results are not asserted inside the threads; the fresh store afterwards must
                // find all 4 × 40 = 160 values. The read of another thread's name races with that
                // thread's write, so only its side effect of mixing reads among writes matters.
                own->WriteValue(kKey, QStringLiteral("t%1-%2").arg(t).arg(i), StoredValue::Number(std::uint32_t(i)));
                own->ReadValue(kKey, QStringLiteral("t%1-%2").arg((t + 1) % kThreads).arg(i));
            }
        });
    }
    for (auto& t : threads)
        t.join();
    auto fresh = Open();
    EXPECT_EQ(fresh->ValueNames(kKey).size(), kThreads * kWrites);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(fresh->ReadValue(kKey, QStringLiteral("t%1-%2").arg(t).arg(i)), StoredValue::Number(std::uint32_t(i)));
    EXPECT_TRUE(m_problems.Problems().isEmpty()) << m_problems.Problems().join(u'\n').toStdString();
}

// Run in a child process by ConcurrentProcessesLoseNothing.
TEST(FileSettingsStoreChild, DISABLED_WriteValues)
{
    const QString path = qEnvironmentVariable("TABRINE_CHILD_STORE");
    const QString prefix = qEnvironmentVariable("TABRINE_CHILD_PREFIX");
    const int count = qEnvironmentVariableIntValue("TABRINE_CHILD_COUNT");
    ASSERT_FALSE(path.isEmpty());
    auto store = platform::MakeFileSettingsStore(path);
    // Each child creates its own subkey named after its prefix, and all children write values into
    // the same shared key.
    ASSERT_TRUE(store->CreateKey(kKey + u'\\' + prefix));
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(store->WriteValue(kKey, prefix + QString::number(i), StoredValue::Number(std::uint32_t(i))));
        ASSERT_TRUE(store->ReadValue(kKey, prefix + QString::number(i)).has_value());
    }
}

TEST_F(FileSettingsStoreTest, ConcurrentProcessesLoseNothing)
{
    // Creates the file and the key before any child starts.
    ASSERT_TRUE(Open()->CreateKey(kKey));
    constexpr int kCount = 60;
    std::vector<std::unique_ptr<QProcess>> children;
    for (const char* prefix : {"first", "second", "third"}) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TABRINE_CHILD_STORE"), m_path);
        env.insert(QStringLiteral("TABRINE_CHILD_PREFIX"), QString::fromLatin1(prefix));
        env.insert(QStringLiteral("TABRINE_CHILD_COUNT"), QString::number(kCount));
        p->setProcessEnvironment(env);
        // The children's error output goes straight to this process's error output. Standard
        // output is kept and shown only if a child fails.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_also_run_disabled_tests"),
                  QStringLiteral("--gtest_filter=FileSettingsStoreChild.DISABLED_WriteValues")});
        children.push_back(std::move(p));
    }
    for (auto& p : children) {
        // Allows each child up to 120000 ms, two minutes.
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardOutput().toStdString();
    }
    auto store = Open();
    for (const char* prefix : {"first", "second", "third"}) {
        EXPECT_TRUE(store->KeyExists(kKey + u'\\' + QString::fromLatin1(prefix)));
        for (int i = 0; i < kCount; ++i)
            EXPECT_EQ(store->ReadValue(kKey, QString::fromLatin1(prefix) + QString::number(i)),
                      StoredValue::Number(std::uint32_t(i)))
                << prefix << i;
    }
    // Once every writer has finished, no lock file is left beside the settings file.
    EXPECT_FALSE(QFileInfo::exists(m_path + QStringLiteral(".lock")));
}

// Each row starts from an empty temporary directory, so .bad files from earlier rows are gone. A
// file that is not a settings file reads as empty, is reported once, and is left untouched until
// the first change. That change copies it to .bad and then writes a new file.
TEST_F(FileSettingsStoreTest, FileThatIsNoSettingsFileReadsEmptyAndIsKeptBeforeTheNextChange)
{
    const struct {
        const char* name;
        QByteArray bytes;
    } damaged[] = {
        {"other file", "<?xml version=\"1.0\"?>\n<config/>\n"},
        {"header not UTF-8", "Tabrine Settings Version 1\xff\n[A]\n"},
        {"no header", "[A]\n\"x\"=dword:00000001\n"},
    };
    for (const auto& row : damaged) {
        SCOPED_TRACE(row.name);
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        WriteBytes(m_path, row.bytes);
        const int reportedBefore = m_problems.Problems().size();

        auto store = Open();
        EXPECT_FALSE(store->KeyExists(QStringLiteral("A")));
        // An empty path lists the top-level keys; none are found in a damaged file.
        EXPECT_TRUE(store->SubKeys(QString()).isEmpty());
        EXPECT_EQ(m_problems.Problems().size(), reportedBefore + 1) << "reported once, not on every read";
        EXPECT_EQ(ReadBytes(m_path), row.bytes) << "reading never rewrites the file";

        ASSERT_TRUE(store->CreateKey(kKey));
        ASSERT_TRUE(store->WriteValue(kKey, QStringLiteral("DeviceId"), StoredValue::Number(3)));
        EXPECT_EQ(ReadBytes(m_path + QStringLiteral(".bad")), row.bytes);
        EXPECT_FALSE(QFileInfo::exists(m_path + QStringLiteral(".bad.2"))) << "one copy, made once";
        EXPECT_EQ(Open()->ReadValue(kKey, QStringLiteral("DeviceId")), StoredValue::Number(3));
    }

    // An earlier copy is never overwritten by a later one.
    WriteBytes(m_path, "damaged again");
    ASSERT_TRUE(Open()->CreateKey(kKey));
    EXPECT_EQ(ReadBytes(m_path + QStringLiteral(".bad.2")), "damaged again");
    EXPECT_EQ(ReadBytes(m_path + QStringLiteral(".bad")), damaged[std::size(damaged) - 1].bytes);
}

TEST_F(FileSettingsStoreTest, OneLineThatCannotBeReadLosesOnlyThatLine)
{
    // Each bad line sits in the Settings key between two good values; another
    // configuration follows. The bad line is skipped, reported once, and kept
    // word for word when the file is next written.
    const struct {
        const char* name;
        QByteArray line;
        // When true, the bad line comes before the first header, where no key could own a value.
        bool beforeEveryKey; // the line is placed before the first key header
    } rows[] = {
        {"Windows path typed by hand", "\"PresetFile\"=\"C:\\Presets\\warm.xml\"", false},
        {"comment after a value", "\"RepeatSpeed\"=dword:00000050 ; faster", false},
        {"unterminated text", "\"x\"=\"abc", false},
        {"bad number", "\"x\"=dword:zz", false},
        {"number too long", "\"x\"=dword:123456789", false},
        {"truncated hex", "\"x\"=hex:0g", false},
        {"stray line", "x=1", false},
        {"name not closed", "\"x=1", false},
        {"not UTF-8", "\"x\"=\"\xff\xfe\"", false},
        {"value before every key", "\"x\"=\"a\"", true},
        {"header not closed", "[Software\\Brimcote Limited\\Tabrine\\Lost", false},
    };
    const QString studio = QStringLiteral("Software\\Brimcote Limited\\Tabrine\\Studio");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        // The bad line ends in CR LF while every other line ends in LF; the rewrite checked at 475
        // must end it with LF alone.
        QByteArray file = "Tabrine Settings Version 1\n";
        if (row.beforeEveryKey)
            file += row.line + "\r\n";
        file += "[Software\\Brimcote Limited\\Tabrine\\Settings]\n\"LongTimeout\"=dword:000007d0\n";
        if (!row.beforeEveryKey)
            file += row.line + "\r\n";
        file += "\"DeviceId\"=dword:00000003\n[Software\\Brimcote Limited\\Tabrine\\Studio]\n\"InputPort\"=dword:00000002\n";
        WriteBytes(m_path, file);
        const int reportedBefore = m_problems.Problems().size();

        auto store = Open();
        EXPECT_EQ(store->ReadValue(kKey, QStringLiteral("LongTimeout")), StoredValue::Number(2000));
        EXPECT_EQ(store->ReadValue(studio, QStringLiteral("InputPort")), StoredValue::Number(2));
        // For an unclosed header, the test leaves DeviceId unchecked, because it follows that
        // header.
        const bool headerLost = QByteArray(row.name) == "header not closed";
        if (!headerLost) {
            EXPECT_EQ(store->ReadValue(kKey, QStringLiteral("DeviceId")), StoredValue::Number(3));
        }
        // Neither name is ever readable. The Windows path row fails because its backslashes are
        // not escaped, and every other row names its value x.
        EXPECT_FALSE(store->ReadValue(kKey, QStringLiteral("PresetFile")).has_value());
        EXPECT_FALSE(store->ReadValue(kKey, QStringLiteral("x")).has_value());
        EXPECT_EQ(ReadBytes(m_path), file) << "reading never rewrites the file";
        const QStringList reported = m_problems.Problems().mid(reportedBefore);
        // Exactly one report per store, for the single bad line.
        ASSERT_EQ(reported.size(), 1) << reported.join(u'\n').toStdString();

        // Changing a different key rewrites the whole file. The bad line must still be there word
        // for word, no .bad copy is made (the file itself is valid), and nothing more is reported.
        ASSERT_TRUE(store->WriteValue(studio, QStringLiteral("OutputPort"), StoredValue::Number(4)));
        const QByteArray rewritten = ReadBytes(m_path);
        EXPECT_TRUE(rewritten.contains("\n" + row.line + "\n")) << rewritten.toStdString();
        EXPECT_FALSE(QFileInfo::exists(m_path + QStringLiteral(".bad")));
        EXPECT_EQ(m_problems.Problems().size(), reportedBefore + 1) << "told once";

        // Another instance reads everything that was there, and the same bad line.
        auto other = Open();
        EXPECT_EQ(other->ReadValue(kKey, QStringLiteral("LongTimeout")), StoredValue::Number(2000));
        EXPECT_EQ(other->ReadValue(studio, QStringLiteral("InputPort")), StoredValue::Number(2));
        EXPECT_EQ(other->ReadValue(studio, QStringLiteral("OutputPort")), StoredValue::Number(4));
        if (!headerLost) {
            EXPECT_EQ(other->ReadValue(kKey, QStringLiteral("DeviceId")), StoredValue::Number(3));
        }
        ASSERT_TRUE(other->WriteValue(kKey, QStringLiteral("SysExDelay"), StoredValue::Number(5)));
        // The second store also reads the bad line and writes it back. A count of 1 shows it was
        // carried over and not duplicated.
        EXPECT_EQ(ReadBytes(m_path).count(row.line), 1) << "kept once, not copied again";
    }
}

TEST_F(FileSettingsStoreTest, BadLineWithCarriageReturnsIsWrittenBackTheSameEveryTime)
{
    // Carriage returns inside the line stay; a run of them at its end is line-end
    // noise, so each rewrite writes the same line and nothing creeps.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // The bad line has two CRs in its middle and three before the LF. The rewrite keeps the middle
    // ones and drops the trailing run, giving "x=1\r\r2".
    WriteBytes(m_path, "Tabrine Settings Version 1\n[Software\\Brimcote Limited\\Tabrine\\Settings]\n"
                       "x=1\r\r2\r\r\r\n\"DeviceId\"=dword:00000003\n");
    auto store = Open();
    ASSERT_TRUE(store->WriteValue(kKey, QStringLiteral("SysExDelay"), StoredValue::Number(5)));
    const QByteArray once = ReadBytes(m_path);
    EXPECT_TRUE(once.contains("\nx=1\r\r2\n")) << once.toStdString();
    // Two more stores rewrite the file, first setting 6 and then 5 again. Identical bytes show
    // that each rewrite writes the bad line the same way and adds nothing.
    ASSERT_TRUE(Open()->WriteValue(kKey, QStringLiteral("SysExDelay"), StoredValue::Number(6)));
    ASSERT_TRUE(Open()->WriteValue(kKey, QStringLiteral("SysExDelay"), StoredValue::Number(5)));
    EXPECT_EQ(ReadBytes(m_path), once);
}

TEST_F(FileSettingsStoreTest, LinesThatCannotBeReadStayWhereTheyStoodThroughASession)
{
    // Three hand-edited lines among the values of a key. A session stores a
    // value one of them meant to set, changes, deletes and adds others: each
    // bad line is still in its place, and the value stored goes right after
    // the line that meant to set it.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // The bad lines are the PresetFile line (unescaped backslashes), x=1, and the RepeatSpeed line
    // with a trailing comment.
    const QByteArray before = "[Software\\Brimcote Limited\\Tabrine\\Settings]\n"
                              "\"LongTimeout\"=dword:000007d0\n"
                              "\"PresetFile\"=\"C:\\Presets\\warm.xml\"\n"
                              "\"DeviceId\"=dword:00000003\n"
                              "x=1\n"
                              "\"SysExDelay\"=dword:00000005\n"
                              "\"RepeatSpeed\"=dword:00000050 ; faster\n"
                              "\"Edit\"=\"0 314 958 926\"\n";
    WriteBytes(m_path, "Tabrine Settings Version 1\n" + before
                           + "\n[Software\\Brimcote Limited\\Tabrine\\Studio]\n\"InputPort\"=dword:00000002\n");
    auto store = Open();
    const QString presets = QStringLiteral("/home/me/warm.xml");
    ASSERT_TRUE(store->WriteValue(kKey, QStringLiteral("PresetFile"), StoredValue::String(presets)));
    ASSERT_TRUE(store->WriteValue(kKey, QStringLiteral("DeviceId"), StoredValue::Number(4)));
    ASSERT_TRUE(store->DeleteValue(kKey, QStringLiteral("SysExDelay")));
    ASSERT_TRUE(store->WriteValue(kKey, QStringLiteral("Edit"), StoredValue::String(QStringLiteral("1 2 3 4"))));
    ASSERT_TRUE(store->WriteValue(kKey, QStringLiteral("WriteDelay"), StoredValue::Number(100)));

    // Expected result: the new PresetFile goes right after the bad PresetFile line. DeviceId and
    // Edit change in place, SysExDelay disappears, and WriteDelay (100 as 00000064) is appended at
    // the end of the section, before the blank line.
    const QByteArray after = "[Software\\Brimcote Limited\\Tabrine\\Settings]\n"
                             "\"LongTimeout\"=dword:000007d0\n"
                             "\"PresetFile\"=\"C:\\Presets\\warm.xml\"\n"
                             "\"PresetFile\"=\"/home/me/warm.xml\"\n"
                             "\"DeviceId\"=dword:00000004\n"
                             "x=1\n"
                             "\"RepeatSpeed\"=dword:00000050 ; faster\n"
                             "\"Edit\"=\"1 2 3 4\"\n"
                             "\"WriteDelay\"=dword:00000064\n\n";
    const QByteArray file = ReadBytes(m_path);
    EXPECT_TRUE(file.contains(after)) << file.toStdString();
    EXPECT_EQ(Open()->ReadValue(kKey, QStringLiteral("PresetFile")), StoredValue::String(presets));

    // The next session's rewrite writes the same lines again.
    ASSERT_TRUE(Open()->WriteValue(kKey, QStringLiteral("SysExDelay"), StoredValue::Number(6)));
    ASSERT_TRUE(Open()->DeleteValue(kKey, QStringLiteral("SysExDelay")));
    EXPECT_EQ(ReadBytes(m_path), file);
}

TEST_F(FileSettingsStoreTest, UnreadableFileReadsEmptyAndIsNeverReplaced)
{
    // A folder where the file should be cannot be read, even by root.
    ASSERT_TRUE(QDir().mkpath(m_path));
    ASSERT_TRUE(QDir().mkpath(m_path + QStringLiteral("/inside")));
    auto store = Open();
    EXPECT_FALSE(store->KeyExists(QStringLiteral("Software")));
    // The change fails and leaves the directory and its contents in place.
    EXPECT_FALSE(store->CreateKey(kKey));
    EXPECT_FALSE(store->KeyExists(kKey));
    EXPECT_TRUE(QFileInfo(m_path + QStringLiteral("/inside")).isDir());
    // At least two reports are expected here; the exact count is left open.
    EXPECT_GE(m_problems.Problems().size(), 2);
}

TEST_F(FileSettingsStoreTest, ChangesThatChangeNothingLeaveTheFileAlone)
{
    auto store = Open();
    EXPECT_FALSE(store->KeyExists(kKey));
    // Reading a missing file creates neither the file nor its folder.
    EXPECT_FALSE(QFileInfo::exists(m_path)) << "reading creates nothing";
    ASSERT_TRUE(store->CreateKey(kKey)) << "the folder is created on the first change";
    ASSERT_TRUE(store->WriteValue(kKey, QStringLiteral("DeviceId"), StoredValue::Number(3)));
    const QByteArray before = ReadBytes(m_path);
    const ino_t inode = Inode(m_path);

    // These calls either match what is stored (same value under another case, an existing key) or
    // find nothing to change. They must not rewrite the file, and an unchanged inode shows it was
    // not replaced, even by identical bytes.
    EXPECT_TRUE(store->CreateKey(kKey));
    EXPECT_TRUE(store->WriteValue(kKey, QStringLiteral("deviceid"), StoredValue::Number(3)));
    EXPECT_FALSE(store->DeleteValue(kKey, QStringLiteral("Missing")));
    EXPECT_FALSE(store->WriteValue(QStringLiteral("Missing"), QStringLiteral("x"), StoredValue::Number(1)));
    EXPECT_EQ(Inode(m_path), inode);
    EXPECT_EQ(ReadBytes(m_path), before);
}

TEST_F(FileSettingsStoreTest, KeysAndValuesThatExistNeedNoLock)
{
    // The second argument sets how long a change waits for the lock: here 100 ms.
    auto store = platform::MakeFileSettingsStore(m_path, {std::chrono::milliseconds(100)});
    ASSERT_TRUE(store->CreateKey(kKey));
    ASSERT_TRUE(store->WriteValue(kKey, QStringLiteral("DeviceId"), StoredValue::Number(3)));

    // Another process holds the lock, for longer than any change waits.
    QLockFile held(m_path + QStringLiteral(".lock"));
    // The test holds the lock file itself, as another process would, for as long as it likes.
    ASSERT_TRUE(held.tryLock(0));
    // These repeat what is already stored, so they succeed without the lock and report nothing.
    EXPECT_TRUE(store->CreateKey(kKey));
    EXPECT_TRUE(store->WriteValue(kKey, QStringLiteral("DeviceId"), StoredValue::Number(3)));
    EXPECT_EQ(store->ReadValue(kKey, QStringLiteral("DeviceId")), StoredValue::Number(3));
    EXPECT_TRUE(m_problems.Problems().isEmpty()) << m_problems.Problems().join(u'\n').toStdString();

    // A real change waits as long as it was told to, then fails and says so.
    EXPECT_FALSE(store->WriteValue(kKey, QStringLiteral("DeviceId"), StoredValue::Number(4)));
    EXPECT_FALSE(store->CreateKey(kKey + QStringLiteral("\\Setups")));
    EXPECT_EQ(m_problems.Problems().size(), 2);
    held.unlock();
    EXPECT_TRUE(store->WriteValue(kKey, QStringLiteral("DeviceId"), StoredValue::Number(4)));
}

TEST_F(FileSettingsStoreTest, LockFileWithoutAProcessIdIsStaleOnceItIsTwoSecondsOld)
{
    const QString lockPath = m_path + QStringLiteral(".lock");
    const struct {
        const char* name;
        QByteArray content; // written by a process that is then gone
        int ageSeconds;
        bool taken;         // the change goes ahead
    } rows[] = {
        {"writer killed after creating it", QByteArray(), 5, true},
        {"id cut short", "\n", 5, true},
        {"not a process id", "garbage\n", 5, true},
        {"empty but new: its writer may be about to write its id", QByteArray(), 0, false},
    };
    // A 300 ms wait is far shorter than the two-second age after which an id-less lock counts as
    // stale, so the new empty lock in the last row cannot go stale while the store waits.
    auto store = platform::MakeFileSettingsStore(m_path, {std::chrono::milliseconds(300)});
    ASSERT_TRUE(store->CreateKey(kKey));
    std::uint32_t n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty lock file is made by a child process that is killed right after creating it, so
        // it is left with no id and no living owner.
        if (row.content.isEmpty()) {
            // A writer killed between creating the lock file and writing its id.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::open(QFile::encodeName(lockPath).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                ::raise(SIGKILL);
                ::_exit(1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status));
            ASSERT_TRUE(QFileInfo::exists(lockPath));
        } else {
            WriteBytes(lockPath, row.content);
        }
        Age(lockPath, row.ageSeconds);
        // n rises each row, so every write is a real change that needs the lock; repeating a
        // stored value would succeed without it. A taken stale lock is removed afterwards, while a
        // lock that is not taken stays.
        EXPECT_EQ(store->WriteValue(kKey, QStringLiteral("n"), StoredValue::Number(++n)), row.taken);
        EXPECT_EQ(QFileInfo::exists(lockPath), !row.taken);
        // Clears any leftover lock so the next row starts with none; when the lock was taken it is
        // already gone.
        QFile::remove(lockPath);
    }
}

} // namespace
