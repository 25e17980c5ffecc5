/*
 * Carries what every control shares: the records bound to it, the trigger set that decides which
 * changes refresh it, and its tooltip id. When the owner reports a changed record,
 * ParameterChanged checks the trigger set, asks the owner again for each bound record and sends
 * each one back through the control's own virtual ParameterChanged. The context menu is built from
 * a fixed table, trimmed to what the control supports, and its chosen command runs after the menu
 * is gone. Default Value writes through the owner's EditParameter and undoes a refused write with
 * SwapWithPrevious.
 */
#include "ui/framework/ControlBase.h"

#include "core/GlobalResources.h"
#include "core/Logger.h"
#include "core/Settings.h"
#include "module/ProteusData.h"
#include "ui/framework/CommandIds.h"
#include "ui/framework/ControlListener.h"
#include "ui/framework/TipEditor.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QWidget>

namespace {

// One context-menu entry. command becomes the action's data and is what OnContextMenuCommand
// receives.
struct MenuItem {
    int command;
    const char16_t* text;
    const char16_t* statusTip;
};

// The two control context menus, both titled "Control Context".
const std::vector<MenuItem>* ContextMenuItems(int menuId)
{
    static const std::vector<MenuItem> control = {
        {cmd::EditTooltip, u"Edit Tooltip...\tShift+F2", u""},
        {cmd::DefaultValue, u"Default Value", u"Reverts to the default value"},
    };
    static const std::vector<MenuItem> keyboard = {
        {cmd::ConfigureKeyboard, u"Configure Keyboard...", u""},
        {cmd::EditTooltip, u"Edit Tooltip...\tShift+F2", u""},
    };
    if (menuId == menuid::ControlContext)
        return &control;
    if (menuId == menuid::KeyboardContext)
        return &keyboard;
    return nullptr;
}

// actions() hands back a copy of the list, so removing and deleting inside the loop is allowed and
// every match is removed.
void RemoveCommand(QMenu* menu, int command)
{
    for (QAction* a : menu->actions()) {
        if (!a->isSeparator() && a->data().toInt() == command) {
            menu->removeAction(a);
            delete a;
        }
    }
}

// A group label on the owner's undo marker record, when the chain holds one.
void SendUndoMarker(ControlListener* owner, int id, const QString& label)
{
    // The marker is looked up through the owner's chain; only a record carrying exactly the
    // requested id gets the label and is sent as an edit. Otherwise nothing is sent.
    ParamRecord* marker = owner->GetParameter(id);
    if (!marker || marker->id != id)
        return;
    marker->SetText(label);
    owner->EditParameter(marker);
}

} // namespace

ControlBase::ControlBase(ControlListener* owner) : m_owner(owner) {}

ControlBase::~ControlBase() = default;

void ControlBase::ParameterChanged(ParamRecord* record)
{
    // Record 0 is the main parameter. Its own change is shown by the derived control, not by this
    // refresh.
    if (m_parameters.empty() || !record || !IsTriggeredBy(record))
        return;
    if (record->id == m_parameters[0]->id)
        return;
    // Set before the loop, so the virtual ParameterChanged calls below reach this base version
    // with m_refreshing true and return at once. Only the derived override shows the value. For
    // example, LabelCtrl shows the re-requested main record through its own branch.
    if (m_refreshing)
        return;
    m_refreshing = true;
    // Walk a copy: showing a value may bind more (the vector only grows).
    const std::vector<ParamRecord*> bound = m_parameters;
    for (ParamRecord* p : bound) {
        // The main record is re-requested as well; only unused slots (id 0) and the trigger itself
        // are skipped.
        if (p->id == 0 || p->id == record->id)
            continue;
        if (m_owner && m_owner->RequestParameterValues(p))
            ParameterChanged(p);
    }
    m_refreshing = false;
    UpdateDisplay();
}

void ControlBase::GetToolTipText(QString* out)
{
    if (!out)
        return;
    out->clear();
    // Tooltip id 0 means none, so the text stays empty.
    if (m_tooltipId == 0)
        return;
    if (GlobalResources* resources = TheGlobalResources())
        *out = resources->GetTooltipText(unsigned(m_tooltipId));
}

void ControlBase::BindParameter(const TriggerSet* triggers, int format, ParamRecord* record)
{
    m_triggers = triggers;
    m_valueFormat = format;
    // The trigger set and format are replaced even when record is null and nothing is appended.
    if (record)
        m_parameters.push_back(record);
}

void ControlBase::BindParameters(const TriggerSet* triggers, int format, std::initializer_list<ParamRecord*> records)
{
    m_triggers = triggers;
    m_valueFormat = format;
    for (ParamRecord* r : records) {
        if (r)
            m_parameters.push_back(r);
    }
}

ParamRecord* ControlBase::ParameterAt(unsigned index) const
{
    // Index 0 is the main parameter; any index at or past the size is logged under "Routing" and
    // gives null.
    if (index >= m_parameters.size()) {
        CurrentLogger()->Log(kLogError, "Routing", 148, u"Invalid parameter reference");
        return nullptr;
    }
    return m_parameters[index];
}

bool ControlBase::IsTriggeredBy(const ParamRecord* record) const
{
    if (!m_triggers || !record)
        return false;
    // The reload notifier refreshes every control that has any trigger set, whatever the set
    // holds.
    if (record->id == POPUP_RELOAD_NOTIFIER)
        return true;
    return m_triggers->count(record->id) != 0;
}

QString ControlBase::GetValueText(const ParamRecord* record) const
{
    if (!record)
        return QString();
    if (m_owner) {
        if (ProteusData* data = m_owner->GetModuleData()) {
            // The formatter is looked up by GetValueFormat, which a control may override. Without
            // an owner, module data or formatter, the value is shown in plain decimal, e.g. 64
            // becomes "64".
            if (ValueFormatter f = data->GetFormatter(GetValueFormat()))
                return f(record->value);
        }
    }
    return QString::number(record->value);
}

std::unique_ptr<QMenu> ControlBase::MakeContextMenu(QWidget* parent, int menuId)
{
    // Any EnableTooltips setting other than 2 means no menu at all.
    if (GetGlobalConfigurations().GetDword(EnableTooltips) != 2)
        return nullptr;
    const std::vector<MenuItem>* items = ContextMenuItems(menuId);
    if (!items)
        return nullptr;
    auto menu = std::make_unique<QMenu>(QStringLiteral("Control Context"), parent);
    for (const MenuItem& item : *items) {
        QAction* a = menu->addAction(QString::fromUtf16(item.text));
        a->setData(item.command);
        a->setStatusTip(QString::fromUtf16(item.statusTip));
    }
    // Items are removed before PrepareContextMenu, so a control that adds its own sees only what
    // applies to it.
    if (m_tooltipId == 0)
        RemoveCommand(menu.get(), cmd::EditTooltip);
    if (m_parameters.empty())
        RemoveCommand(menu.get(), cmd::DefaultValue);
    PrepareContextMenu(menu.get());
    // A menu left with no actions after trimming is not shown.
    if (TrimMenuSeparators(menu.get()) == 0)
        return nullptr;
    return menu;
}

void ControlBase::ShowContextMenu(QWidget* parent, QPoint point, int menuId)
{
    std::unique_ptr<QMenu> menu = MakeContextMenu(parent, menuId);
    if (!menu)
        return;
    QAction* chosen = menu->exec(point);
    // The command has to be read before reset, because the chosen action is destroyed along with
    // the menu.
    const int command = chosen ? chosen->data().toInt() : 0;
    // The menu is closed and freed before the command runs, so a command that opens a dialog does
    // not run under it.
    menu.reset();
    if (command != 0)
        OnContextMenuCommand(parent, &point, command);
}

int ControlBase::TrimMenuSeparators(QMenu* menu)
{
    if (!menu)
        return 0;
    auto drop = [menu](QAction* a) {
        menu->removeAction(a);
        delete a;
    };
    // actions() is fetched again after each drop because dropping changes the list. For example,
    // [sep, A, sep, sep, B, sep] ends as [A, sep, B] and 3 is returned.
    while (!menu->actions().isEmpty() && menu->actions().first()->isSeparator())
        drop(menu->actions().first());
    while (!menu->actions().isEmpty() && menu->actions().last()->isSeparator())
        drop(menu->actions().last());
    // i stays put after a drop, so a run of three or more separators shrinks to one.
    for (int i = 0; i + 1 < menu->actions().size();) {
        const QList<QAction*> actions = menu->actions();
        if (actions[i]->isSeparator() && actions[i + 1]->isSeparator())
            drop(actions[i + 1]);
        else
            ++i;
    }
    return int(menu->actions().size());
}

void ControlBase::OnContextMenuCommand(QWidget* parent, QPoint* point, int command)
{
    if (command == cmd::EditTooltip) {
        EditTooltip(unsigned(m_tooltipId), m_owner, parent);
        return;
    }
    if (command != cmd::DefaultValue || !m_owner)
        return;
    const QString label = QStringLiteral("Change to Default");
    // Only a group of two or more gets START_UNDO and END_UNDO markers. A single record is one
    // edit already.
    const bool grouped = m_parameters.size() >= 2;
    if (grouped)
        SendUndoMarker(m_owner, START_UNDO, label);
    // Walking a copy keeps the loop valid if an edit binds more records to m_parameters.
    const std::vector<ParamRecord*> bound = m_parameters;
    for (ParamRecord* p : bound) {
        p->previousValue = p->value;
        p->value = p->defaultValue;
        // A refused write is put back at once, so the record again shows the module's value.
        if (!m_owner->EditParameter(p))
            p->SwapWithPrevious();
    }
    if (grouped)
        SendUndoMarker(m_owner, END_UNDO, label);
}

QString ControlBase::SpokenChange(unsigned) const
{
    // The reader's name and value come from the accessibility interface of the control's window.
    // Without a window or interface the result is empty.
    QAccessibleInterface* told = m_window ? QAccessible::queryAccessibleInterface(m_window) : nullptr;
    if (!told)
        return {};
    const QString name = told->text(QAccessible::Name).trimmed();
    const QString value = told->text(QAccessible::Value).trimmed();
    // For example, name "Volume 64" with value "64" gives "Volume 64"; name "Volume" gives
    // "Volume: 64"; an empty name gives "64".
    if (value.isEmpty() || name.endsWith(value))
        return name;
    return name.isEmpty() ? value : name + QStringLiteral(": ") + value;
}
