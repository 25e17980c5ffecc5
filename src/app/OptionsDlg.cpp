/*
 * Edits the screen-reader and skip-LCD switches and nine 24-bit interface colours through
 * parameter records bound to dialog controls, and offers two action buttons that recreate the
 * module's initialisation file and edit the mappings. The data moves in stages. LoadSettings
 * copies the global configuration into the public fields. The first showEvent copies those fields
 * into the records. Each control edit reaches EditParameter, which writes the record back into its
 * field or runs the button's action. StoreSettings writes the fields to the configuration and
 * makes the global style reread its colours. The fields must be filled before the first show,
 * because they are copied into the records only once.
 */
#include "app/OptionsDlg.h"

#include "ui_OptionsDlg.h"

#include "app/MappingsDlg.h"
#include "core/GlobalResources.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "core/resources/GlobalStyle.h"
#include "connection/Proteus.h"
#include "ui/controls/ButtonCtrl.h"
#include "ui/controls/SwitchCtrl.h"
#include "ui/framework/StackWaitCursor.h"

namespace {

// String-table entries of the initialisation-file questions.
constexpr unsigned kOverwriteInitFile = 136;
constexpr unsigned kRecreateInitFile = 162;

// The swatch items in `colours` order, with their record names and tooltips.
struct ColourRow {
    // Dialog item id looked up with ItemAs to find the swatch.
    int item;
    const char* name;
    // String id passed to the swatch's Setup.
    int tooltip;
    // Configuration key read by LoadSettings and written by StoreSettings.
    int setting;
};
// Entry i drives record FirstColourId + i, m_swatches[i] and colours[i], so this order, the record
// ids and the fields must stay aligned.
constexpr ColourRow kColourRows[OptionsDlg::ColourCount] = {
    {1359, "OPTIONS_BACKGROUND", 21042, ConfigBackgroundColour},
    {1360, "OPTIONS_FOREGROUND", 21043, ConfigForegroundColour},
    {1369, "OPTIONS_GROUP", 21044, ConfigGroupColour},
    {1362, "OPTIONS_HIGHLIGHT", 21045, ConfigHighlightColour},
    {1361, "OPTIONS_SHADOW", 21046, ConfigShadowColour},
    {1363, "OPTIONS_DISABLED", 21047, ConfigDisabledColour},
    {1364, "OPTIONS_FOREGROUND_ON", 21048, ConfigForegroundOnColour},
    {1365, "OPTIONS_BACKGROUND_ON", 21049, ConfigBackgroundOnColour},
    {1368, "OPTIONS_FOCUS", 21050, ConfigFocusColour},
};

} // namespace

OptionsDlg::OptionsDlg(const QString& title, ControlListener* parent, QWidget* parentWnd)
    : ModalDialog(title, 180, parent, parentWnd), m_ui(std::make_unique<Ui::OptionsDlg>())
{
    // The thirteen records, registered in the order 9330, 9341, 9342, 9331 ... 9340.
    auto make = [this](int id, const char* name, int maximum) {
        ParamRecord& r = Record(id);
        // The record is replaced wholesale before its limits are set. A maximum of 1 makes it
        // two-state, and 0xFFFFFF caps a colour at 24 bits.
        r = ParamRecord(QString::fromLatin1(name), id, 0);
        r.maximum = maximum;
        r.readOnly = false;
        AddParameter(&r);
    };
    make(ScreenReaderId, "OPTIONS_SCREEN_READER_FRIENDLY", 1);
    make(CreateInitFileId, "OPTIONS_CREATE_INIT_FILE", 1);
    make(EditMappingsId, "OPTIONS_EDIT_MAPPINGS", 1);
    make(SkipLcdId, "OPTIONS_SKIP_LCD", 1);
    for (int i = 0; i < ColourCount; ++i)
        make(FirstColourId + i, kColourRows[i].name, 0xFFFFFF);

    // The items looked up by ItemAs below are created here, so this must come first.
    m_ui->setupUi(this);
    InitialiseDialog();
    setWindowTitle(title);

    m_screenReader = ItemAs<LitButtonCtrl>(1357);
    m_skipLcd = ItemAs<LitButtonCtrl>(1358);
    m_createInitFile = ItemAs<ButtonCtrl>(1366);
    m_editMappings = ItemAs<ButtonCtrl>(1367);
    for (LitButtonCtrl* s : {m_screenReader, m_skipLcd})
        s->SetOwner(this);
    m_screenReader->BindParameter(nullptr, 0, &Record(ScreenReaderId));
    m_screenReader->Setup(2, 21040);
    AddControl(m_screenReader);
    m_editMappings->SetOwner(this);
    m_editMappings->BindParameter(nullptr, 0, &Record(EditMappingsId));
    m_editMappings->Setup(21052);
    AddControl(m_editMappings);
    m_createInitFile->SetOwner(this);
    m_createInitFile->BindParameter(nullptr, 0, &Record(CreateInitFileId));
    m_createInitFile->Setup(21051);
    AddControl(m_createInitFile);
    // The owner was already set by the loop over both switches.
    m_skipLcd->BindParameter(nullptr, 0, &Record(SkipLcdId));
    m_skipLcd->Setup(2, 21041);
    AddControl(m_skipLcd);
    for (int i = 0; i < ColourCount; ++i) {
        ColourSwatchCtrl* swatch = ItemAs<ColourSwatchCtrl>(kColourRows[i].item);
        m_swatches[size_t(i)] = swatch;
        swatch->SetOwner(this);
        swatch->BindParameter(nullptr, 0, &Record(FirstColourId + i));
        swatch->Setup(kColourRows[i].tooltip);
        AddControl(swatch);
    }
}

OptionsDlg::~OptionsDlg()
{
    ForgetControls();
}

void OptionsDlg::LoadSettings()
{
    GlobalConfigurations& settings = GetGlobalConfigurations();
    screenReaderFriendly = settings.GetBool(ReaderFriendly);
    skipLcd = settings.GetBool(SkipScreenDump);
    for (int i = 0; i < ColourCount; ++i)
        colours[size_t(i)] = settings.GetDword(kColourRows[i].setting) & 0xFFFFFF;
}

void OptionsDlg::StoreSettings() const
{
    GlobalConfigurations& settings = GetGlobalConfigurations();
    settings.SetBool(ReaderFriendly, screenReaderFriendly);
    settings.SetBool(SkipScreenDump, skipLcd);
    for (int i = 0; i < ColourCount; ++i)
        settings.SetDword(kColourRows[i].setting, colours[size_t(i)]);
    // There may be no global style; when there is one, the new colours take effect at once.
    if (GlobalStyle* style = TheGlobalStyle())
        style->ReloadColours();
}

bool OptionsDlg::ModuleReachable()
{
    Proteus* proteus = GetProteus();
    // Every link must be up, so a missing Proteus, a lost connection or either closed port all
    // count as unreachable.
    return proteus && proteus->IsConnected() && proteus->IsInputOpen() && proteus->IsOutputOpen();
}

void OptionsDlg::showEvent(QShowEvent* event)
{
    // The guard keeps a second show from overwriting values the user already changed in the
    // records.
    if (!m_loaded) {
        // The fields into the records, each keeping its old value as the previous one.
        m_loaded = true;
        auto load = [this](int id, int value) {
            ParamRecord& r = Record(id);
            r.previousValue = r.value;
            r.value = value;
        };
        load(ScreenReaderId, screenReaderFriendly ? 1 : 0);
        load(SkipLcdId, skipLcd ? 1 : 0);
        for (int i = 0; i < ColourCount; ++i)
            load(FirstColourId + i, int(colours[size_t(i)] & 0xFFFFFF));
        // Whether the button is enabled is decided once, at the first show.
        m_createInitFile->setEnabled(ModuleReachable());
    }
    ModalDialog::showEvent(event);
}

bool OptionsDlg::EditParameter(ParamRecord* record)
{
    // A null record counts as handled.
    if (!record)
        return true;
    const int id = record->id;
    // Switches and swatches write straight back into their fields, the two buttons run their
    // actions, and any other id is ignored. Every case returns true.
    if (id == ScreenReaderId)
        screenReaderFriendly = record->value != 0;
    else if (id == SkipLcdId)
        skipLcd = record->value != 0;
    else if (id >= FirstColourId && id < FirstColourId + ColourCount)
        colours[size_t(id - FirstColourId)] = std::uint32_t(record->value) & 0xFFFFFF;
    else if (id == CreateInitFileId)
        RecreateInitFile();
    else if (id == EditMappingsId)
        EditMappings();
    return true;
}

void OptionsDlg::RecreateInitFile()
{
    // Only an explicit Yes goes on; No, or a box closed unanswered, leaves the file alone.
    if (ShowMessage(this, msgbox::YesNo | msgbox::IconQuestion, false, kOverwriteInitFile) != msgbox::IdYes)
        return;
    if (Proteus* proteus = GetProteus()) {
        // The wait cursor stays up for the length of the blocking call.
        StackWaitCursor wait;
        proteus->CreateCacheConfiguration();
    }
}

void OptionsDlg::EditMappings()
{
    GlobalResources* resources = TheGlobalResources();
    if (!resources)
        return;
    MappingsDlg dialog(QStringLiteral("Mappings Dialog"), this, this);
    dialog.SetXML(resources->GetMappingsXML());
    // When m_runMappings is set it runs the dialog instead of exec, and a true return counts as
    // accepted.
    const bool ok = m_runMappings ? m_runMappings(dialog) : dialog.exec() == QDialog::Accepted;
    if (!ok)
        return;
    // If the new XML cannot be stored, the dialog stops without notifying anyone or asking about
    // the file.
    if (!resources->SetMappingsXML(dialog.GetXML()))
        return;
    // Let whatever shows names know that the mappings changed.
    if (ParamRecord* reload = GetParameter(10000))
        EditParameter(reload);
    // The module is checked first, so the question is asked only when recreating the file could
    // succeed.
    if (ModuleReachable()
        && ShowMessage(this, msgbox::YesNo | msgbox::IconQuestion, false, kRecreateInitFile) == msgbox::IdYes) {
        if (Proteus* proteus = GetProteus()) {
            StackWaitCursor wait;
            proteus->CreateCacheConfiguration();
        }
    }
}
