/*
 * Holds the program's table of 41 settings and reads and writes them one value at a time under the
 * key of the configuration now chosen. A name from the command line or from SetKeyName passes
 * ConfigurationNameProblem before it becomes a key path or a file name. A refused name leaves the
 * path empty, so later reads and writes open no key. Every getter finds its row by id and reads
 * with that row's default. Every setter deletes a value equal to the default and otherwise writes
 * it through a key that is created when missing. A separate collector holds settings-file problems
 * until ShowSettingsProblems marks start-up as done, then shows each distinct text once on the
 * main thread.
 */
#include "core/Settings.h"

#include "core/Format.h"
#include "core/Logger.h"
#include "core/MessageBox.h"

#include "platform/Process.h"

#include "platform/SafeFile.h"

#include <set>
#include <vector>

namespace {

// Sized by ConfigurationCount, each row's first field equals its index, so Table() can be indexed
// by id and m_rows is keyed by the same numbers. The third column is the ConfigurationRow::Type (0
// text, 1 number, 2 bool). The fifth is the number default, the sixth the bool default and the
// seventh chooses hex output in DumpToText. For example, row 20 defaults to true, and the colour
// rows print as 0x... in a dump.
const ConfigurationRow kRows[ConfigurationCount] = {
    {0, u"InputPort", 1, u"", 0xFFFFFFFFu, false, false, u"The location of incoming data from the Proteus"},
    {1, u"OutputPort", 1, u"", 0xFFFFFFFFu, false, false, u"The location where to send outgoing data to the Proteus"},
    {2, u"DeviceId", 1, u"", 0, false, false, u"The MIDI Device Id of the Proteus used to disambiguate multiple modules on the same MIDI port"},
    {3, u"BPort", 1, u"", 0xFFFFFFFFu, false, false, u"An optional output port connected to the B side of the Proteus"},
    {4, u"ControllerPort", 1, u"", 0xFFFFFFFFu, false, false, u"A port where controller short messages (note on/off, controller, volume and pan data) are replacated to the Proteus to allow testing with a real keyboard or controller array"},
    {5, u"LongTimeout", 1, u"", 1000, false, false, u"The maximum amount of time to wait for connection or for a response to a sysex request"},
    {6, u"WriteDelay", 1, u"", 500, false, false, u"The amount of time to delay between large operations like copy preset. For these operations, the module does not like sysexes being issued until the operation is complete"},
    {7, u"SysExDelay", 1, u"", 0, false, false, u"The amount of time to delay between issuing each sysex"},
    {8, u"SkipScreenDump", 2, u"", 0, false, false, u"Whether to skip screen dumping functions (allows the software to support modules without a screen)"},
    {9, u"RepeatSpeed", 1, u"", 60, false, false, u"The rate of repeat for repeated notes on the keyboard"},
    {10, u"Diatonic", 2, u"", 0, false, false, u"Whether the keyboard is to play inn diatonic mode"},
    {11, u"ChordNote1", 1, u"", 4, false, false, u"The first additional note to play in chords"},
    {12, u"ChordNote2", 1, u"", 7, false, false, u"The second additional note to play in chords"},
    {13, u"ChordNote3", 1, u"", 0, false, false, u"The third additional note to play in chords"},
    {14, u"ChordNote4", 1, u"", 0, false, false, u"The fourth additional note to play in chords"},
    {15, u"ConfigSendClock", 2, u"", 0, false, false, u"Whether to send MIDI clocks (including start and stop)"},
    {16, u"Simulate", 1, u"", 0, false, true, u"Allows the system to simulate what happens when a particular device family member such as the P2500 is attached. The value is the device family code number"},
    {17, u"ConfigFile", 0, u"Default.xml", 0, false, false, u"The name of the initialisation file containing the ROM configurations"},
    {18, u"ROMHash", 1, u"", 0, false, true, u"During initialisation a hash of the ROMs present is calculated and stored. This is compared at startup to see if the ROMs present have changed and if so prompt the user to create a new initialisation file"},
    {19, u"ReaderFriendly", 2, u"", 0, false, false, u"If you set this option, the menus appear as standard menus rather than the self-drawn version but this works better with screen readers to support the visually impaired"},
    {20, u"LoggerOnTop", 2, u"", 0, true, false, u"If you set this option, the logger remains the topmost window"},
    {21, u"UseLCD", 2, u"", 0, false, false, u"Noramlly the software determines the current preset by dumping the set up. This flags tells it to do it using the old legacy method of dumping the LCD"},
    {22, u"TestUI", 2, u"", 0, false, false, u"Runs the program in a mode that allows testing UI functions without a module preset"},
    {23, u"EnableTooltips", 1, u"", 2, false, false, u"This value has three options: 0 - Do not show tooltips, 1 - Show short tooltips, 2 - Show long tooltips that can be edited using the tooltip editor"},
    {24, u"Capabilities", 1, u"", 0, false, true, u"This value is interpreted in the software, but is automatically determined when you first connect to the module."},
    {25, u"PresetFile", 0, u"", 0, false, false, u"The location where the last preset was saved/loaded"},
    {26, u"PresetFilter", 1, u"", 0, false, false, u"The last filter (xml or sysex) used to load a file"},
    {27, u"SysexFile", 0, u"", 0, false, false, u"The location where the last file was imported or exported"},
    {28, u"SetupFile", 0, u"", 0, false, false, u"The location where the last setup was saved/loaded"},
    {29, u"TuningFile", 0, u"", 0, false, false, u"The location where the last tuning was saved/loaded"},
    {30, u"ScalaFile", 0, u"", 0, false, false, u"The location where the last Scala file was saved/loaded"},
    {31, u"ConfigDescription", 1, u"", 0, false, true, u"The last version of the configuration description file to be written"},
    {32, u"ConfigBackgroundColour", 1, u"", 0x2A2622, false, true, u"The background colour"},
    {33, u"ConfigForegroundColour", 1, u"", 0xC0C0C0, false, true, u"The foreground colour"},
    {34, u"ConfigGroupColour", 1, u"", 0xFFFFFF, false, true, u"The colour used to highlight groups of controls in dialogs"},
    {35, u"ConfigHighlightColour", 1, u"", 0xABA7A3, false, true, u"The colour used for control highlights"},
    {36, u"ConfigShadowColour", 1, u"", 0x41382E, false, true, u"The colour used for control shadows"},
    {37, u"ConfigDisabledColour", 1, u"", 0x828282, false, true, u"The colour used for controls that are disabled"},
    {38, u"ConfigForegroundOnColour", 1, u"", 0xFFFFFF, false, true, u"The foreground colour used for buttons that are pressed"},
    {39, u"ConfigBackgroundOnColour", 1, u"", 0x817364, false, true, u"The background colour used for buttons that are pressed"},
    {40, u"ConfigFocusColour", 1, u"", 0xFFFFFF, false, true, u"The colour used to indicate keyboard focus"},
};

// Wraps a null-terminated UTF-16 table string as a QString; every name, default and description
// taken from a row goes through it.
QString str(const char16_t* s)
{
    return QString::fromUtf16(s);
}

} // namespace

const ConfigurationRow* GlobalConfigurations::Table()
{
    return kRows;
}

QString ConfigurationKeyPath(const QString& name)
{
    // A backslash always separates the program key from the name, so "Live" gives the program key
    // followed by "\Live".
    return Format(u"%s\\%s", QString::fromUtf16(kProgramRegistryKey), name);
}

namespace {

// Calls f with each code point of text; half of a surrogate pair without its
// other half is passed as it is (and has the category Other_Surrogate).
template <class F>
void ForEachCodePoint(const QString& text, F&& f)
{
    // When a pair is consumed, i moves past both halves, so f sees each code point once. For
    // example, "a" followed by an emoji is 3 units but gives f 2 calls.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            f(QChar::surrogateToUcs4(c, text[i + 1].unicode()));
            ++i;
        } else {
            f(char32_t(c));
        }
    }
}

// Other_Surrogate is included so that an unpaired half passed on by ForEachCodePoint counts as
// invisible and is refused or replaced.
bool IsControlOrInvisible(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// The name as it can be shown in a message or a log line: control and
// formatting characters replaced, cut to a readable length.
QString Printable(const QString& name)
{
    QString out;
    // Only the first 80 UTF-16 units are scanned, and "..." marks a cut. A 200-unit name shows as
    // its first 80 units followed by "...".
    ForEachCodePoint(name.left(80), [&](char32_t c) {
        if (IsControlOrInvisible(c))
            out += QChar(QChar::ReplacementCharacter);
        else
            out += QString::fromUcs4(&c, 1);
    });
    return name.size() > 80 ? out + QStringLiteral("...") : out;
}

bool IsReservedDeviceName(const QString& name)
{
    // Windows refuses these as file names, with or without an extension.
    const QString stem = name.section(u'.', 0, 0).trimmed().toUpper();
    static const QStringList reserved = {
        QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"), QStringLiteral("NUL"),
    };
    if (reserved.contains(stem))
        return true;
    // Only a single digit 1 to 9 counts, so "COM1" and "LPT9" are refused while "COM0" and "COM10"
    // pass.
    return stem.size() == 4 && (stem.startsWith(QStringLiteral("COM")) || stem.startsWith(QStringLiteral("LPT")))
        && stem[3] >= u'1' && stem[3] <= u'9';
}

} // namespace

// The checks run in order and the first that fails gives the answer, so only one problem is ever
// reported. The length limit counts UTF-16 units, so one emoji uses 2 of the 64.
QString ConfigurationNameProblem(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("it is empty");
    if (name.size() > kConfigurationNameMax)
        return Format(u"it is longer than %d characters", kConfigurationNameMax);
    if (name.contains(u'/') || name.contains(u'\\'))
        return QStringLiteral("it holds a path separator");
    // ".." anywhere in the name is refused, so "a..b" fails while "a.b" passes this check.
    if (name.contains(QStringLiteral("..")))
        return QStringLiteral("it holds \"..\"");
    // Character by character, not by UTF-16 unit: a character outside the
    // Basic Multilingual Plane (an emoji) is two units, neither a character.
    QString problem;
    ForEachCodePoint(name, [&](char32_t c) {
        // Once a problem is set, the remaining code points are skipped, so the first offending
        // character is the one named.
        if (!problem.isEmpty())
            return;
        if (IsControlOrInvisible(c))
            problem = QStringLiteral("it holds a control or invisible character");
        else if (c < 0x80 && QStringView(u"<>:\"|?*").contains(QChar(char16_t(c))))
            problem = Format(u"it holds the character %c, which file names cannot hold", QChar(char16_t(c)));
    });
    if (!problem.isEmpty())
        return problem;
    // front() and back() are safe here because the empty name was refused first.
    if (name.front().isSpace() || name.back().isSpace())
        return QStringLiteral("it starts or ends with a blank");
    if (name.back() == u'.')
        return QStringLiteral("it ends with a dot");
    if (IsReservedDeviceName(name))
        return QStringLiteral("it is a reserved device name");
    // The comparison ignores case, so "TRACE" and "trace" are refused as well.
    if (name.compare(QStringLiteral("Trace"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("the log settings use that key");
    return QString();
}

bool IsValidConfigurationName(const QString& name)
{
    return ConfigurationNameProblem(name).isEmpty();
}

ConfigurationChoice ChooseConfiguration(const QString& commandLine)
{
    // Starts from the default name and file with no warning; both early returns hand back this
    // choice unchanged.
    ConfigurationChoice choice{QString::fromUtf16(kDefaultConfigurationName),
                               QString::fromUtf16(kDefaultConfigurationFile), QString()};
    // The whole trimmed command line is the name, so "  Live  " chooses "Live" with the file
    // "Live.xml".
    const QString name = commandLine.trimmed();
    if (name.isEmpty())
        return choice;
    const QString problem = ConfigurationNameProblem(name);
    if (!problem.isEmpty()) {
        // Printable keeps control characters and overlong names out of both the message and the
        // log line.
        choice.warning = Format(u"The configuration name \"%s\" cannot be used (%s); using \"%s\" instead",
                                Printable(name), problem, choice.name);
        TLOG(kLogError, u"%s", choice.warning);
        return choice;
    }
    choice.name = name;
    choice.fileName = name + QStringLiteral(".xml");
    return choice;
}

QString ChooseConfigurationName(const QString& commandLine, QString* warning)
{
    ConfigurationChoice choice = ChooseConfiguration(commandLine);
    if (warning)
        *warning = choice.warning;
    return choice.name;
}

GlobalConfigurations::GlobalConfigurations()
{
    // Copies each row into the map keyed by its id, which is what FindConfiguration searches.
    for (const ConfigurationRow& row : kRows)
        m_rows.emplace(row.id, row);
    m_path = ConfigurationKeyPath(QString::fromUtf16(kDefaultConfigurationName));
    // The temporary key is dropped at once; the call only makes sure the default configuration's
    // key exists before any read.
    RegistryKey(m_path, true);
}

void GlobalConfigurations::SetKeyName(const QString& name)
{
    const QString problem = ConfigurationNameProblem(name);
    // The path is built before the lock is taken. A refused name stores an empty path, so Key and
    // WritableKey open nothing afterwards.
    const QString path = problem.isEmpty() ? ConfigurationKeyPath(name) : QString();
    {
        // Name and path change in one locked step, so a reader on another thread never gets the
        // new name with the old path in the same call to either accessor.
        std::lock_guard l(m_lock);
        m_name = name;
        m_path = path;
    }
    if (!problem.isEmpty()) {
        TLOG(kLogError, u"Configuration \"%s\" not opened: %s", Printable(name), problem);
        return;
    }
    // A key that cannot be created now (the store is locked by another
    // process, or cannot be written) is created by the first change that
    // can; until then its settings read as the defaults.
    if (!RegistryKey(path, true).IsOpen())
        TLOG(kLogError, u"The settings of configuration \"%s\" cannot be stored at present", Printable(name));
}

QString GlobalConfigurations::KeyName() const
{
    std::lock_guard l(m_lock);
    // Returns a copy taken under the lock, so the caller never shares the string with a concurrent
    // SetKeyName.
    return m_name;
}

QString GlobalConfigurations::KeyPath() const
{
    std::lock_guard l(m_lock);
    return m_path;
}

RegistryKey GlobalConfigurations::Key() const
{
    // Reading needs a key that exists, not one that can be written.
    const QString path = KeyPath();
    // A default-constructed key stays unopened when the path is empty; the getters then give the
    // row defaults.
    RegistryKey key;
    if (!path.isEmpty())
        key.Open(path, false);
    return key;
}

RegistryKey GlobalConfigurations::WritableKey()
{
    // KeyPath copies the path under m_lock, so the key is opened after the lock is released.
    const QString path = KeyPath();
    RegistryKey key;
    if (!path.isEmpty())
        key.Open(path, true);
    return key;
}

const ConfigurationRow* GlobalConfigurations::FindConfiguration(int id) const
{
    // An unknown id gives nullptr. The getters then return an empty string, 0 or false, and the
    // setters do nothing.
    auto it = m_rows.find(id);
    return it == m_rows.end() ? nullptr : &it->second;
}

QString GlobalConfigurations::GetString(int id) const
{
    const ConfigurationRow* row = FindConfiguration(id);
    if (!row)
        return QString();
    // Returns the stored text, or the row's textDefault when the value is absent.
    return Key().ReadString(str(row->name), str(row->textDefault), true);
}

void GlobalConfigurations::SetString(int id, const QString& text)
{
    const ConfigurationRow* row = FindConfiguration(id);
    if (!row)
        return;
    // A value equal to the default is deleted rather than stored, so SetString(ConfigFile,
    // "Default.xml") leaves no value and the table default applies.
    if (text == str(row->textDefault))
        Key().DeleteValue(str(row->name));
    else
        WritableKey().WriteString(str(row->name), text);
}

std::uint32_t GlobalConfigurations::GetDword(int id) const
{
    const ConfigurationRow* row = FindConfiguration(id);
    if (!row)
        return 0;
    return Key().ReadDword(str(row->name), row->numberDefault);
}

void GlobalConfigurations::SetDword(int id, std::uint32_t value)
{
    const ConfigurationRow* row = FindConfiguration(id);
    if (!row)
        return;
    // For example, SetDword(LongTimeout, 1000) deletes the value because 1000 is the default,
    // while 1500 is written.
    if (value == row->numberDefault)
        Key().DeleteValue(str(row->name));
    else
        WritableKey().WriteDword(str(row->name), value);
}

bool GlobalConfigurations::GetBool(int id) const
{
    const ConfigurationRow* row = FindConfiguration(id);
    if (!row)
        return false;
    // Bools are stored as DWORDs 1 and 0; any nonzero stored number reads as true.
    return Key().ReadDword(str(row->name), row->boolDefault ? 1u : 0u) != 0;
}

void GlobalConfigurations::SetBool(int id, bool value)
{
    const ConfigurationRow* row = FindConfiguration(id);
    if (!row)
        return;
    // LoggerOnTop defaults to true, so SetBool(LoggerOnTop, true) deletes the value and only false
    // is ever stored.
    if (value == row->boolDefault)
        Key().DeleteValue(str(row->name));
    else
        WritableKey().WriteDword(str(row->name), value ? 1u : 0u);
}

QString GlobalConfigurations::ReadString(const QString& valueName, const QString& def) const
{
    return Key().ReadString(valueName, def, true);
}

void GlobalConfigurations::WriteString(const QString& valueName, const QString& text)
{
    // There is no comparison with a default here: the text is always written, even when it matches
    // what ReadString would fall back to.
    WritableKey().WriteString(valueName, text);
}

QString GlobalConfigurations::DumpToText() const
{
    QString out = QStringLiteral("Configurations\n==============\n\n");
    // m_rows is a std::map, so the lines come out in id order.
    for (const auto& [id, row] : m_rows) {
        const QString name = str(row.name);
        switch (row.type) {
        case ConfigurationRow::Text:
            out += Format(u"Configuration: %s - %s\n", name, GetString(id));
            break;
        case ConfigurationRow::Number:
            // showHex picks the format; the colour rows are the ones with showHex set and print in
            // hex.
            out += Format(row.showHex ? u"Configuration: %s - 0x%x\n" : u"Configuration: %s - %d\n", name, GetDword(id));
            break;
        // Covers Bool and any other type number a row might hold.
        default:
            out += Format(u"Configuration: %s - %s\n", name, GetBool(id) ? u"True" : u"False");
            break;
        }
    }
    return out;
}

bool GlobalConfigurations::WriteDescriptionFile(const QString& path) const
{
    QString text = QStringLiteral("Configurations File\n===================\n\n");
    // The version comes from kProgramVersionMajor and kProgramVersionMinor in the header.
    text += Format(u"Tabrine Version %d.%d\n\n", kProgramVersionMajor, kProgramVersionMinor);
    for (const auto& [id, row] : m_rows) {
        const QString name = str(row.name);
        const QString description = str(row.description);
        switch (row.type) {
        case ConfigurationRow::Text:
            text += Format(u"Configuration: %s\nDefault: %s\nDescription:%s\n\n", name, str(row.textDefault), description);
            break;
        case ConfigurationRow::Number:
            text += Format(u"Configuration: %s\nDefault: %d\nDescription:%s\n\n", name, row.numberDefault, description);
            break;
        default:
            text += Format(u"Configuration: %s\nDefault: %s\nDescription:%s\n\n", name,
                           row.boolDefault ? u"True(1)" : u"False(0)", description);
            break;
        }
    }
    // Line endings are converted after the whole text is built, so every line, headings included,
    // ends in CR LF.
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    // toLatin1 narrows the text to 8 bits; a character outside Latin-1 is written as '?'.
    return bool(platform::WriteFileWhole(path, text.toLatin1()));
}

namespace {

// Problems of the settings file, each shown to the user once.
struct SettingsProblems {
    std::mutex lock;
    // Each text already handled; a repeat is dropped before it can wait or be shown.
    std::set<QString> seen;
    // Texts held back until ShowSettingsProblems runs on the main thread.
    std::vector<QString> waiting;
    bool showing = false; ///< start-up is done: show at once on the main thread
};

SettingsProblems& Problems()
{
    // Allocated once and never freed, so a problem reported while the process exits still finds a
    // live mutex.
    static SettingsProblems* problems = new SettingsProblems;
    return *problems;
}

void ShowSettingsProblem(const QString& text)
{
    // There is no owner window, since a problem may arrive before any window exists; kPlainText
    // takes the whole text as its only argument.
    ShowMessage(nullptr, msgbox::Ok | msgbox::IconWarning, true, kPlainText, text);
}

} // namespace

void CollectSettingsProblems()
{
    // The handler runs on whichever thread reports the problem, which is why every path through it
    // takes the lock.
    platform::SetSettingsProblemHandler([](const QString& text) {
        SettingsProblems& p = Problems();
        {
            std::lock_guard l(p.lock);
            // insert() reports false for a text already in the set, so a repeated problem is
            // neither queued nor shown again.
            if (!p.seen.insert(text).second)
                return;
            // Before start-up is done the logger may not even exist yet.
            if (!p.showing || !platform::IsMainThread()) {
                p.waiting.push_back(text);
                return;
            }
        }
        // Shown after the lock is released, so a modal message box does not block other threads
        // that report meanwhile.
        ShowSettingsProblem(text);
    });
}

void ShowSettingsProblems()
{
    std::vector<QString> texts;
    {
        SettingsProblems& p = Problems();
        std::lock_guard l(p.lock);
        // showing is set even when called off the main thread. Later problems found on the main
        // thread are then shown at once, while the ones already waiting stay queued.
        p.showing = true;
        if (!platform::IsMainThread())
            return;
        // The swap empties waiting under the lock; the texts are shown after it is released.
        texts.swap(p.waiting);
    }
    for (const QString& text : texts)
        ShowSettingsProblem(text);
}

void ForgetSettingsProblems()
{
    SettingsProblems& p = Problems();
    std::lock_guard l(p.lock);
    // Clearing seen lets the same text be shown again; clearing showing makes new problems wait
    // for the next ShowSettingsProblems.
    p.seen.clear();
    p.waiting.clear();
    p.showing = false;
}

GlobalConfigurations& GetGlobalConfigurations()
{
    // Never destroyed: code that runs at exit may still read a setting.
    static GlobalConfigurations* instance = new GlobalConfigurations;
    return *instance;
}

bool TestUIOn()
{
    // TestUI is a bool row whose default is false, so this stays off unless the value was stored
    // as 1.
    return GetGlobalConfigurations().GetBool(TestUI);
}
