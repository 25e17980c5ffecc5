#include "app/ConfigureDeviceDlg.h"

#include "ui_ConfigureDeviceDlg.h"

#include "core/MessageBox.h"
#include "core/StringIds.h"
#include "core/ThreadMailbox.h"
#include "midi/MidiBackend.h"
#include "midi/PortSelection.h"
#include "ui/controls/EditCtrls.h"

#include <QListWidget>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTextLayout>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// Items of the form.
constexpr int kInputList = 1007;
constexpr int kOutputList = 1008;
constexpr int kControllerList = 1009;
constexpr int kBPortList = 1010;
constexpr int kDeviceIdEdit = 1000;
constexpr int kTimeEdits[3] = {1189, 1190, 1191};

// Tooltips: the dialog's own, then one per item.
constexpr int kDialogTooltip = 20040;
struct ItemTooltip {
    int item;
    int tooltip;
};
constexpr ItemTooltip kItemTooltips[] = {
    {kInputList, 20041}, {kOutputList, 20042}, {kDeviceIdEdit, 20043}, {kBPortList, 20045},
    {kControllerList, 20044}, {1189, 20046}, {1190, 20047}, {1191, 20048},
};

// Texts.
constexpr unsigned kNoneText = 219;
constexpr unsigned kBothPortsNeeded = 220;
constexpr unsigned kDeviceIdOutOfRange = 224;
constexpr unsigned kNoAnswer = 338;
constexpr unsigned kLookingForPorts = 339;

// A SysEx device id is one data byte.
constexpr int kHighestDeviceId = 127;

// strtoll over the text, kept to an int: a number that does not fit gives
// INT_MAX (or INT_MIN) and false.
bool ParseWithBase(const QString& text, int base, int* value)
{
    const QByteArray bytes = text.toUtf8();
    errno = 0;
    const long long number = std::strtoll(bytes.constData(), nullptr, base);
    if (errno == ERANGE || number < INT_MIN || number > INT_MAX) {
        *value = number < 0 ? INT_MIN : INT_MAX;
        return false;
    }
    *value = int(number);
    return true;
}

void AddEntry(QListWidget* list, const QString& text, int value)
{
    auto* item = new QListWidgetItem(text, list);
    item->setData(Qt::UserRole, value);
}

// The text broken into lines at word ends so that each fits the list's rows.
QString WrappedToRows(const QString& text, const QListWidget& list)
{
    const int margin = 2 * (list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1);
    const int width = std::max(list.viewport()->width() - margin, 1);
    QTextLayout layout(text, list.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(u'\n');
}

// Where the ports would be, one line that cannot be chosen says why there are
// none (yet), shown whole, in the colour of a disabled text; a screen reader
// reads it as one sentence, as the list's entry the keys reach, when the
// list takes the focus or has it (also a list the dialog opens in).
void ShowNote(QListWidget* list, const QString& text)
{
    list->clear();
    auto* item = new QListWidgetItem(WrappedToRows(text, *list), list);
    item->setData(Qt::UserRole, INT_MIN);
    item->setData(Qt::AccessibleTextRole, text);
    item->setFlags(Qt::ItemIsEnabled);
    item->setForeground(list->palette().brush(QPalette::Disabled, QPalette::Text));
    // The line is the entry the keys are on: a list the user is in says it
    // at once, one the focus comes to says it then.
    list->setCurrentItem(item);
}

// Selects the first entry carrying value; none when no entry does.
void SelectValue(QListWidget* list, int value)
{
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->data(Qt::UserRole).toInt() == value) {
            list->setCurrentRow(row);
            return;
        }
    list->clearSelection();
}

} // namespace

bool ConfigureDeviceDlg::ParseAutomaticBase(const QString& text, int* value)
{
    return ParseWithBase(text, 0, value);
}

bool ConfigureDeviceDlg::ParseDecimal(const QString& text, int* value)
{
    return ParseWithBase(text, 10, value);
}

ConfigureDeviceDlg::ConfigureDeviceDlg(const QString& title, QWidget* parentWnd)
    : ModalDialog(title, 130, nullptr, parentWnd), m_ui(std::make_unique<Ui::ConfigureDeviceDlg>())
{
    m_ui->setupUi(this);
    setWindowTitle(title);
    InitialiseDialog();
    for (ListBoxCtrl* list : {InputList(), OutputList(), BPortList(), ControllerList()})
        list->SetOwner(this);
    DeviceIdEdit()->SetOwner(this);
    for (int i = 0; i < 3; ++i) {
        EditCtrl* edit = TimeEdit(i);
        edit->SetOwner(this);
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), edit));
    }
    for (const ItemTooltip& entry : kItemTooltips)
        dynamic_cast<ControlBase*>(Item(entry.item))->SetToolTipId(entry.tooltip);
    m_noAnswer.setSingleShot(true);
    connect(&m_noAnswer, &QTimer::timeout, this, &ConfigureDeviceDlg::ShowNoAnswer);
}

ConfigureDeviceDlg::~ConfigureDeviceDlg()
{
    // A listing that comes from now on finds no dialog.
    if (m_mailbox)
        m_mailbox->Close();
    ForgetControls();
}

ListBoxCtrl* ConfigureDeviceDlg::InputList() const { return ItemAs<ListBoxCtrl>(kInputList); }
ListBoxCtrl* ConfigureDeviceDlg::OutputList() const { return ItemAs<ListBoxCtrl>(kOutputList); }
ListBoxCtrl* ConfigureDeviceDlg::BPortList() const { return ItemAs<ListBoxCtrl>(kBPortList); }
ListBoxCtrl* ConfigureDeviceDlg::ControllerList() const { return ItemAs<ListBoxCtrl>(kControllerList); }
EditCtrl* ConfigureDeviceDlg::DeviceIdEdit() const { return ItemAs<EditCtrl>(kDeviceIdEdit); }
EditCtrl* ConfigureDeviceDlg::TimeEdit(int index) const
{
    return index >= 0 && index < 3 ? ItemAs<EditCtrl>(kTimeEdits[index]) : nullptr;
}

namespace {
// The list and the fields of each port role, in the roles' order.
struct PortFields {
    int list;
    int ConfigureDeviceDlg::*number;
    QString ConfigureDeviceDlg::*name;
};
constexpr PortFields kPortFields[] = {
    {kInputList, &ConfigureDeviceDlg::m_inputPort, &ConfigureDeviceDlg::m_inputName},
    {kOutputList, &ConfigureDeviceDlg::m_outputPort, &ConfigureDeviceDlg::m_outputName},
    {kControllerList, &ConfigureDeviceDlg::m_controllerPort, &ConfigureDeviceDlg::m_controllerName},
    {kBPortList, &ConfigureDeviceDlg::m_bPort, &ConfigureDeviceDlg::m_bPortName},
};
static_assert(std::size(kPortFields) == std::size(kPortRoles));
} // namespace

int& ConfigureDeviceDlg::Port(PortRole role) { return this->*kPortFields[RoleIndex(role)].number; }
QString& ConfigureDeviceDlg::PortName(PortRole role) { return this->*kPortFields[RoleIndex(role)].name; }
ListBoxCtrl* ConfigureDeviceDlg::PortList(PortRole role) const
{
    return ItemAs<ListBoxCtrl>(kPortFields[RoleIndex(role)].list);
}

void ConfigureDeviceDlg::showEvent(QShowEvent* event)
{
    // The fields are the caller's from here on: the lists and edits show them.
    if (!m_started) {
        m_started = true;
        Start();
    }
    ModalDialog::showEvent(event);
}

void ConfigureDeviceDlg::Start()
{
    SetOwnTooltipId(kDialogTooltip);
    for (const ItemTooltip& entry : kItemTooltips)
        AddControl(dynamic_cast<ControlBase*>(Item(entry.item)));

    DeviceIdEdit()->setText(QString::number(m_deviceId));
    TimeEdit(0)->setText(QString::number(m_longTimeout));
    TimeEdit(1)->setText(QString::number(m_writeDelay));
    TimeEdit(2)->setText(QString::number(m_sysExDelay));

    // A list stores its choice as soon as the user selects an entry. The
    // selection, not the current row, counts: a list that only takes the
    // focus moves its current row without anything being chosen.
    auto follow = [this](ListBoxCtrl* list, int* field, QString* name) {
        connect(list, &QListWidget::itemSelectionChanged, this, [list, field, name] {
            const QList<QListWidgetItem*> chosen = list->selectedItems();
            if (chosen.isEmpty())
                return;
            *field = chosen.first()->data(Qt::UserRole).toInt();
            *name = *field == -1 ? QString() : chosen.first()->text();
        });
    };
    for (const PortRoleInfo& r : kPortRoles)
        follow(PortList(r.role), &Port(r.role), &PortName(r.role));
    AskForPorts();
}

void ConfigureDeviceDlg::AskForPorts()
{
    // Until the ports come, the optional ports offer None and the others say
    // that they are being looked for.
    ShowPorts({});
    const std::shared_ptr<MidiBackend> backend = CurrentMidiBackend();
    if (!backend)
        return;
    m_backendName = backend->Name();
    for (QListWidget* list : {static_cast<QListWidget*>(InputList()), static_cast<QListWidget*>(OutputList())})
        ShowNote(list, LoadResourceString(kLookingForPorts));
    m_awaitingPorts = true;
    m_mailbox = std::make_shared<ThreadMailbox>(this);
    backend->ListPortsInBackground([this, mailbox = m_mailbox](PortListing listing) {
        mailbox->Deliver([this, listing = std::move(listing)] { TakeListing(listing); });
    });
    if (m_awaitingPorts)
        m_noAnswer.start(backend->AnswerLimit());
}

void ConfigureDeviceDlg::TakeListing(const PortListing& listing)
{
    // Numbers move as devices come and go: a port stored with its name is
    // the port of that name now, also one whose number reads as none since
    // it was not there when last looked for.
    if (listing.result) {
        auto find = [](const std::vector<MidiPortInfo>& ports, int& field, const QString& name) {
            if (!name.isEmpty())
                field = ResolvePort(ports, field, name).number;
        };
        for (const PortRoleInfo& r : kPortRoles)
            find(r.input ? listing.inputs : listing.outputs, Port(r.role), PortName(r.role));
    }
    ShowPorts(listing);
}

void ConfigureDeviceDlg::ShowNoAnswer()
{
    if (!m_awaitingPorts)
        return;
    for (QListWidget* list : {static_cast<QListWidget*>(InputList()), static_cast<QListWidget*>(OutputList())})
        ShowNote(list, LoadResourceString(kNoAnswer));
}

void ConfigureDeviceDlg::ShowPorts(const PortListing& listing)
{
    m_awaitingPorts = false;
    m_noAnswer.stop();
    // The program's own ports are no device to connect to.
    const std::vector<MidiPortInfo> outputs = WithoutOwnPorts(listing.outputs);
    const std::vector<MidiPortInfo> inputs = WithoutOwnPorts(listing.inputs);
    for (QListWidget* list : {static_cast<QListWidget*>(InputList()), static_cast<QListWidget*>(OutputList()),
                              static_cast<QListWidget*>(BPortList()), static_cast<QListWidget*>(ControllerList())})
        list->clear();
    if (NoJackServer(m_backendName, listing.result)) {
        for (QListWidget* list : {static_cast<QListWidget*>(InputList()), static_cast<QListWidget*>(OutputList())})
            ShowNote(list, LoadResourceString(kNoJackServer));
    }

    const QString none = LoadResourceString(kNoneText);
    AddEntry(BPortList(), none, -1);
    for (const MidiPortInfo& port : outputs) {
        AddEntry(OutputList(), port.name, port.number);
        AddEntry(BPortList(), port.name, port.number);
    }
    SelectValue(OutputList(), m_outputPort);
    SelectValue(BPortList(), m_bPort);

    AddEntry(ControllerList(), none, -1);
    for (const MidiPortInfo& port : inputs) {
        AddEntry(InputList(), port.name, port.number);
        AddEntry(ControllerList(), port.name, port.number);
    }
    SelectValue(InputList(), m_inputPort);
    SelectValue(ControllerList(), m_controllerPort);
}

void ConfigureDeviceDlg::OnOK()
{
    // The device id may be written in any base; a device id that does not
    // fit in a SysEx data byte is refused below. The times are decimal:
    // "0100" is 100 ms, not an octal 64.
    const bool deviceIdFits = ParseAutomaticBase(DeviceIdEdit()->text(), &m_deviceId);
    ParseDecimal(TimeEdit(0)->text(), &m_longTimeout);
    ParseDecimal(TimeEdit(1)->text(), &m_writeDelay);
    ParseDecimal(TimeEdit(2)->text(), &m_sysExDelay);

    unsigned refusal = 0;
    if (m_inputPort == -1 || m_outputPort == -1)
        refusal = kBothPortsNeeded;
    else if (m_inputPort == m_controllerPort)
        refusal = kInputIsController;
    else if (m_outputPort == m_bPort)
        refusal = kOutputIsBPort;
    else if (!deviceIdFits || m_deviceId < 0 || m_deviceId > kHighestDeviceId)
        refusal = kDeviceIdOutOfRange;
    if (refusal != 0) {
        ShowMessage(this, msgbox::Ok, true, refusal);
        return;
    }
    ModalDialog::OnOK();
}
