/*
 * A log window: LogList shows the lines and offers copy, clear and stay-on-top from its context
 * menu, and LoggerPopup feeds it. A line logged on the window's own thread is shown at once,
 * appended to the log file and passed on to the Logger base. Lines from other threads wait in the
 * temporary log store, which the window drains before each of its own lines and once a second by
 * its timer. The level field writes the trace level under the trace key on every edit, and the
 * window is the registered log window for its lifetime.
 */
#include "ui/controls/LoggerPopup.h"

#include "ui_LoggerPopup.h"

#include "core/RegistryKey.h"
#include "core/Settings.h"
#include "module/ModuleLink.h"
#include "ui/controls/ControlGeometry.h"
#include "ui/reader/ReaderSupport.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>

// ---- line list ---------------------------------------------------------------------------------

LogList::LogList(QWidget* parent) : QListView(parent), ControlBase(nullptr)
{
    // The list is made with no owner; the window gives it one through SetOwner once the form is
    // built.
    SetControlWindow(this);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ApplyControlColours(this);
}

std::unique_ptr<QMenu> LogList::MakeListMenu()
{
    // The same rule as every control's menu: shown only while tooltips are long.
    if (GetGlobalConfigurations().GetDword(EnableTooltips) != 2)
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    // Each item carries its command id in its data, which contextMenuEvent reads back from the
    // chosen action.
    const std::pair<int, const char16_t*> items[] = {
        {logwindow::kCopy, u"&Copy to Clipboard"},
        {logwindow::kClear, u"Cl&ear"},
        {logwindow::kOnTop, u"Keep Window On &Top"},
    };
    for (auto [id, text] : items)
        menu->addAction(QString::fromUtf16(text))->setData(id);
    PrepareContextMenu(menu.get());
    return menu;
}

void LogList::PrepareContextMenu(QMenu* menu)
{
    // Only the on-top item needs preparing: it shows a check while the window stays on top, and
    // none while the list has no window.
    for (QAction* action : menu->actions())
        if (action->data().toInt() == logwindow::kOnTop) {
            action->setCheckable(true);
            action->setChecked(m_popup && m_popup->IsOnTop());
        }
}

void LogList::OnContextMenuCommand(QWidget* parent, QPoint* point, int command)
{
    // The three list commands go to the window; any other command, or any command while no window
    // is set, goes to ControlBase.
    if (m_popup && (command == logwindow::kCopy || command == logwindow::kClear || command == logwindow::kOnTop))
        m_popup->RunListCommand(command);
    else
        ControlBase::OnContextMenuCommand(parent, point, command);
}

void LogList::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu = MakeListMenu();
    // While tooltips are not long there is no menu, and nothing shows.
    if (!menu)
        return;
    QPoint at = event->globalPos();
    // A dismissed menu returns no action, and then no command runs.
    if (QAction* chosen = menu->exec(at))
        OnContextMenuCommand(this, &at, chosen->data().toInt());
}

// ---- window ------------------------------------------------------------------------------------

LoggerPopup::LoggerPopup(const QString& name, bool topLevel, ControlListener* parent, QWidget* parentWnd)
    : Popup(name, logwindow::kTemplate, topLevel, parent, parentWnd),
      Logger(QStringLiteral("Tabrine"), kDefaultLogFlags),
      m_ui(new Ui::LoggerPopup)
{
    AddRef(); // the window's lifetime is Qt's; no reference ever ends it
    GetTraceLevel();
    CreatePopup(*m_ui, name, logwindow::kWindowTip);
    // The thread that built the window; Output compares against it to decide whether a line may
    // touch the list.
    m_thread = std::this_thread::get_id();

    m_level = ItemAs<EditCtrl>(logwindow::kLevelEdit);
    m_support = ItemAs<ButtonCtrl>(logwindow::kSupportButton);
    m_list = ItemAs<LogList>(logwindow::kLineList);
    m_level->SetOwner(this);
    m_level->SetToolTipId(logwindow::kLevelTip);
    m_support->SetOwner(this);
    m_support->Setup(logwindow::kButtonTip);
    m_list->SetOwner(this);
    m_list->SetToolTipId(logwindow::kListTip);
    m_list->SetPopup(this);
    m_list->setModel(&m_lines);
    const QFontMetrics metrics(m_list->font());
    // The model measures lines with the list's font metrics as they are now; the metrics are
    // copied into the measure.
    m_lines.SetMeasure([metrics](const QString& line) { return metrics.horizontalAdvance(line); });
    m_lines.SetLineHeight(metrics.height());
    // The level field is named by what it holds, its tooltip's words; the
    // hint beside it (the range of its values) and the tooltip describe it.
    QString tip;
    m_level->GetToolTipText(&tip);
    m_level->setAccessibleName(NameFromTooltip(tip));
    for (QLabel* label : findChildren<QLabel*>())
        if (label->buddy() == m_level || label->objectName() == QLatin1String("levelText")) {
            m_level->setAccessibleDescription(NameFromLabel(label->text()) + QStringLiteral(". ") + tip.trimmed());
            // Once its text has gone into the description, the label is no longer the field's
            // buddy.
            label->setBuddy(nullptr);
        }
    AddControl(m_level);
    AddControl(m_support);
    AddControl(m_list);

    {
        RegistryKey key(GetTraceKeyPath(), true);
        const std::optional<platform::StoredValue> stored = key.ReadValue(QStringLiteral("Tabrine"));
        // An absent value leaves the field empty rather than showing 0; a stored one shows as a
        // signed number, so 0xFFFFFFFF shows as -1.
        m_level->setText(stored ? QString::number(std::int32_t(key.ReadDword(QStringLiteral("Tabrine"), 0)))
                                : QString());
    }
    // The level is stored on every change of the text, typed or pasted.
    connect(m_level, &QLineEdit::textEdited, this, &LoggerPopup::LevelEdited);

    if (GetGlobalConfigurations().GetBool(LoggerOnTop))
        SetOnTop(true);
    // Once the window is registered, the lines that waited before it existed are shown, and the
    // timer then drains the store every second.
    SetLogWindow(this);
    TakeWaitingLines();
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &LoggerPopup::TakeWaitingLines);
    m_timer.start();
}

LoggerPopup::~LoggerPopup()
{
    // The start-up logger is current again before anything of the window goes.
    SetLogWindow(nullptr);
    m_timer.stop();
    // The form object is owned here and freed by hand.
    delete m_ui;
}

void LoggerPopup::Output(int level, const QString& line)
{
    // Off the window's thread the list is never touched.
    if (std::this_thread::get_id() != m_thread) {
        TheTmpLogStore().Output(level, line); // waits there, reaches the file once
        return;
    }
    // Waiting lines are shown first, so rows keep the order in which lines arrived.
    TakeWaitingLines();
    AddText(line);
    TheTmpLogStore().AppendToLogFile(line);
    Logger::Output(level, line);
}

void LoggerPopup::TakeWaitingLines()
{
    for (const QString& line : TheTmpLogStore().TakeWaiting())
        AddText(line);
}

void LoggerPopup::AddText(const QString& text)
{
    // A text may hold several lines; each piece becomes its own row.
    for (const QString& piece : LogLines::SplitText(text))
        AddLine(piece);
}

void LoggerPopup::AddLine(const QString& line)
{
    QScrollBar* bar = m_list->verticalScrollBar();
    const int top = bar->value();
    const QModelIndex current = m_list->currentIndex();
    // The list follows new lines only while the last row is current and selected: with 10 rows and
    // row 9 selected, the new row 10 is selected and scrolled to. Otherwise the scroll position is
    // put back, so reading older lines is not disturbed.
    const bool followLast = current.isValid() && m_list->selectionModel()->isSelected(current)
                            && current.row() == m_lines.Count() - 1;
    m_lines.AddLine(line);
    if (followLast) {
        const QModelIndex last = m_lines.index(m_lines.Count() - 1);
        m_list->setCurrentIndex(last);
        m_list->scrollTo(last);
    } else {
        bar->setValue(top);
    }
}

bool LoggerPopup::IsOnTop() const
{
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void LoggerPopup::SetOnTop(bool onTop)
{
    // The geometry is saved before the flag changes and put back after it.
    const QRect place = geometry();
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    setGeometry(place);
    if (visible)
        show(); // changing the flags hides a window
}

void LoggerPopup::RunListCommand(int command)
{
    switch (command) {
    case logwindow::kCopy:
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(m_lines.AllText());
        break;
    case logwindow::kClear:
        m_lines.Clear();
        break;
    case logwindow::kOnTop: {
        // The stored setting is what toggles, not the window's flag; the window then follows the
        // setting.
        const bool onTop = !GetGlobalConfigurations().GetBool(LoggerOnTop);
        GetGlobalConfigurations().SetBool(LoggerOnTop, onTop);
        SetOnTop(onTop);
        break;
    }
    default:
        break;
    }
}

void LoggerPopup::LevelEdited(const QString& text)
{
    RegistryKey key(GetTraceKeyPath(), true);
    // The parsed level is stored as 32 unsigned bits, so -1 is stored as 0xFFFFFFFF and is read
    // back as -1 when the window is next made.
    key.WriteDword(QStringLiteral("Tabrine"), std::uint32_t(ParseDecimal(text)));
    // Both loggers read the new level at their next line.
    ForgetLastRead();
    TheTmpLogStore().ForgetLastRead();
}

void LoggerPopup::AppendSupportInfo()
{
    // Nothing is added while there is no module link.
    if (ModuleLink* link = GetModuleLink())
        AddText(link->GetModuleInfo());
}

void LoggerPopup::OnCommand(int id)
{
    // Only the support button is handled here; every other id goes to Popup.
    if (id == logwindow::kSupportButton)
        AppendSupportInfo();
    else
        Popup::OnCommand(id);
}

void LoggerPopup::resizeEvent(QResizeEvent* event)
{
    Popup::resizeEvent(event);
    // The check covers a resize that comes before the list has been found.
    if (m_list) {
        const QPoint at = m_list->pos();
        // The list keeps its top-left corner and is stretched to the window's right and bottom
        // edges, with its height never below zero.
        m_list->setGeometry(at.x(), at.y(), width() - at.x(), std::max(0, height() - at.y()));
    }
}
