/*
 * Roots the control tree on a module connection. It routes control edits to the module, records
 * them in the undo history, and passes connection notices (connect, disconnect, parameter changes)
 * on to every registered control. It also keeps a by-name table of open popups. The constructor
 * registers it with the connection and the destructor unregisters it, so the connection outlives
 * every call made in between.
 */
#include "ui/framework/RootListener.h"

#include "core/Settings.h"
#include "connection/Proteus.h"
#include "module/ParamRecord.h"
#include "ui/framework/ControlBase.h"
#include "ui/framework/RestoreAudition.h"

RootListener::RootListener(Proteus* proteus)
    : UndoRedo(this), m_proteus(proteus), m_startUndo(FindParameterTableRow(START_UNDO)),
      m_endUndo(FindParameterTableRow(END_UNDO))
{
    // The undo-group markers become the root's own records, so GetParameter and
    // EditPseudoParameter find them here rather than at the connection.
    AddParameter(&m_startUndo);
    AddParameter(&m_endUndo);
    if (m_proteus)
        m_proteus->AddListener(this);
}

RootListener::~RootListener()
{
    if (m_proteus)
        m_proteus->RemoveListener(this);
}

bool RootListener::RequestParameterValues(ParamRecord* record)
{
    return m_proteus && record && m_proteus->ParameterRequest(record);
}

bool RootListener::RequestParameterMinMax(ParamRecord* record)
{
    return m_proteus && record && m_proteus->ParameterRequestWithMinMax(record);
}

bool RootListener::EditParameter(ParamRecord* record)
{
    if (!record)
        return false;
    // This id must be checked before the general pseudo-parameter branch below. The message is
    // sent but never recorded, and the edit counts as taken even with no connection.
    if (record->id == SHORT_MIDI_MSG) {
        if (m_proteus)
            m_proteus->ParameterEdit(record);
        return true;
    }
    if (record->id == START_UNDO || record->id == END_UNDO) {
        RecordChange(record);
        return true;
    }
    // Any other id at or above SHORT_MIDI_MSG is a pseudo-parameter: it is recorded, never sent.
    if (record->id >= SHORT_MIDI_MSG)
        return EditPseudoParameter(record);
    if (!m_proteus || !m_proteus->ParameterEdit(record))
        return false;
    // A module parameter enters the history only once the connection has accepted the edit.
    RecordChange(record);
    return true;
}

bool RootListener::EditPseudoParameter(ParamRecord* record)
{
    // Only the very record this root holds under the id is recorded; another record with the same
    // id is refused.
    if (ControlListener::GetParameter(record->id) != record)
        return false;
    RecordChange(record);
    return true;
}

QString RootListener::GetObjectName(int kind, int romId, int index)
{
    return m_proteus ? m_proteus->GetSimmObjectName(ObjectKind(kind), romId, index) : QString();
}

ParamRecord* RootListener::GetParameter(int id)
{
    if (ParamRecord* own = ControlListener::GetParameter(id))
        return own;
    if (!m_proteus)
        return nullptr;
    // A pseudo-parameter belongs to the window that shows it (the panel's
    // buttons, an editor's own); the connection holds only its few fixed
    // ones, and the module's caches none. One this root does not hold is
    // not a missing module parameter: it gets the placeholder without a word.
    if (id >= SHORT_MIDI_MSG) {
        ParamRecord* fixed = m_proteus->Parameters().LookUpParameter(id);
        return fixed ? fixed : &DummyParameter();
    }
    return m_proteus->FindParameter(id);
}

MidiPort* RootListener::GetAltPort()
{
    return m_proteus ? m_proteus->GetAlternatePort() : nullptr;
}

bool RootListener::IsDeviceReady()
{
    if (m_proteus && m_proteus->IsConnected() && m_proteus->IsInputOpen() && m_proteus->IsOutputOpen())
        return true;
    // With the TestUI setting on, the interface acts as if a device were ready even when nothing
    // is connected.
    return GetGlobalConfigurations().GetBool(TestUI);
}

void RootListener::AddPopup(const QString& name, QWidget* popup)
{
    // emplace keeps the first popup registered under a name; a second one with the same name does
    // not replace it.
    m_popups.emplace(name, popup);
}

QWidget* RootListener::FindPopup(const QString& name)
{
    auto it = m_popups.find(name);
    return it == m_popups.end() ? nullptr : it->second;
}

void RootListener::RemovePopup(const QString& name)
{
    m_popups.erase(name);
}

void RootListener::OnDeviceConnected()
{
    for (ControlBase* c : Controls())
        c->Activate();
}

bool RootListener::OnParameterChanging(ParamRecord* record)
{
    // The first refusal ends the check, and later controls are not asked.
    for (ControlBase* c : Controls()) {
        if (!c->AllowParameterChange(record))
            return false;
    }
    return true;
}

void RootListener::OnParameterChanged(ParamRecord* record)
{
    for (ControlBase* c : Controls())
        c->ParameterChanged(record);
}

void RootListener::OnDeviceDisconnected()
{
    for (ControlBase* c : Controls())
        c->Deactivate();
}

bool RootListener::ApplyChange(ParamRecord* record)
{
    // An id outside the module's range, or a missing connection, counts as applied without
    // anything being sent.
    if (!record || record->id <= 0 || record->id >= SHORT_MIDI_MSG || !m_proteus)
        return true;
    // If the audition is playing (value 1), it is stopped while the edit is sent and restarted
    // when the guard goes.
    RestoreAudition guard(m_proteus, GetParameter(AUDITION_BUTTON));
    return m_proteus->ParameterEdit(record);
}
