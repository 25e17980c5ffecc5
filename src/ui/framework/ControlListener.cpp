/*
 * Implements the listener's local tables and the views of the connection. Each of
 * GetParameterAccess, GetModuleData, GetModuleLink and GetChannel narrows whatever GetProteus
 * answers, so each is null exactly when GetProteus is. AddControl must follow a control's setup
 * and binding: it reads the control's window, tooltip and bound ids at the moment of the call. The
 * tables are keyed by window, parameter id and record id, and ForgetControls clears all of them.
 */
#include "ui/framework/ControlListener.h"

#include "connection/Proteus.h"
#include "ui/framework/ControlBase.h"
#include "ui/reader/ReaderSupport.h"

#include <QWidget>

ControlListener::~ControlListener() = default;

// The one place of the routing that knows the connection is all of its faces.
ParameterAccess* ControlListener::GetParameterAccess()
{
    // Parameters() is reached through the connection itself, so a null connection has to be caught
    // first.
    Proteus* proteus = GetProteus();
    return proteus ? &proteus->Parameters() : nullptr;
}

ProteusData* ControlListener::GetModuleData()
{
    // Returning the Proteus pointer here converts it to its ProteusData base; the next two do the
    // same for their types.
    return GetProteus();
}

ModuleLink* ControlListener::GetModuleLink()
{
    return GetProteus();
}

ModuleChannel* ControlListener::GetChannel()
{
    return GetProteus();
}

ParamRecord* ControlListener::GetParameter(int id)
{
    auto it = m_parametersById.find(id);
    return it == m_parametersById.end() ? nullptr : it->second;
}

void ControlListener::AddControl(ControlBase* control)
{
    if (!control)
        return;
    // emplace keeps an existing entry for the same window, so a control entered twice is listed in
    // m_controlOrder only once.
    if (m_controlsByWindow.emplace(control->GetControlWindow(), control).second)
        m_controlOrder.push_back(control);
    // Screen readers give the tooltip as the control's description, and as
    // its name where nothing else names it.
    if (QWidget* w = control->GetControlWindow()) {
        QString tip;
        control->GetToolTipText(&tip);
        // A description or name already set on the widget is never overwritten by the tooltip.
        if (!tip.isEmpty() && w->accessibleDescription().isEmpty())
            w->setAccessibleDescription(tip.trimmed());
        if (!tip.isEmpty() && w->accessibleName().isEmpty() && !HasLabel(w))
            w->setAccessibleName(NameFromTooltip(tip));
    }
    for (unsigned i = 0; i < control->ParameterCount(); ++i) {
        // ParameterAt cannot fail here, since i stays below ParameterCount.
        const int id = control->ParameterAt(i)->id;
        // Unused id 0 is never indexed. For a shared id, the first control entered stays the one
        // FindParameterControl returns.
        if (id != 0)
            m_controlsByParameter.emplace(id, control);
    }
}

ControlBase* ControlListener::FindControl(const QWidget* window) const
{
    auto it = m_controlsByWindow.find(window);
    return it == m_controlsByWindow.end() ? nullptr : it->second;
}

ControlBase* ControlListener::FindParameterControl(int id) const
{
    auto it = m_controlsByParameter.find(id);
    return it == m_controlsByParameter.end() ? nullptr : it->second;
}

void ControlListener::AddParameter(ParamRecord* record)
{
    // A second record with the same id is ignored; the first one stays in the table.
    if (record)
        m_parametersById.emplace(record->id, record);
}

void ControlListener::ForgetControls()
{
    m_controlsByWindow.clear();
    m_controlOrder.clear();
    m_controlsByParameter.clear();
    m_parametersById.clear();
}
