#include "ui/framework/UndoRedo.h"

#include "core/MessageBox.h"
#include "core/StringIds.h"
#include "ui/framework/CommandIds.h"
#include "ui/framework/ControlBase.h"
#include "ui/framework/ControlListener.h"
#include "ui/reader/ReaderSupport.h"
#include "ui/reader/ScreenReader.h"

#include <QWidget>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

ParamRecord Swapped(ParamRecord r)
{
    r.SwapWithPrevious();
    return r;
}

} // namespace

bool UndoRedo::IsModified() const
{
    for (const ParamRecord& r : m_undo) {
        switch (r.id) {
        case LAYER_SELECT:
        case START_UNDO:
        case END_UNDO:
        case PREV_PARAMETER_BUTTON:
        case NEXT_PARAMETER_BUTTON:
        case UNDO_PARAMETER_BUTTON:
        case REDO_PARAMETER_BUTTON:
        case APPLY_PARAMETER_BUTTON:
        case PAGE_SELECT:
            break;
        default:
            return true;
        }
    }
    return false;
}

void UndoRedo::RecordChange(const ParamRecord* record)
{
    if (!record || record->id == EDIT_TRACKER)
        return;
    m_undo.push_front(Swapped(*record));
    m_redo.clear();
    // The control of the change is where the focus comes back to when a
    // command's button gives it up; a randomise or an upload has none to
    // come back to.
    if (m_owner && !IsBarrier(record->id))
        if (ControlBase* control = m_owner->FindParameterControl(record->id))
            NoteEditedControl(control->GetControlWindow());
    NotifyStackChanged();
}

void UndoRedo::ClearHistory()
{
    m_undo.clear();
    m_redo.clear();
    NotifyStackChanged();
}

UndoRedo::Batch::Batch(UndoRedo& history) : m_history(history)
{
    ++m_history.m_batchDepth;
}

UndoRedo::Batch::~Batch()
{
    if (--m_history.m_batchDepth > 0 || !m_history.m_changedInBatch)
        return;
    m_history.m_changedInBatch = false;
    m_history.OnUndoStackChanged();
}

void UndoRedo::NotifyStackChanged()
{
    if (InBatch())
        m_changedInBatch = true;
    else
        OnUndoStackChanged();
}

bool UndoRedo::Apply(ParamRecord record)
{
    // Only the window's own record of that id takes the values; a
    // placeholder handed out for an unknown id is left alone. The values go
    // in before ApplyChange, which may read them from there, and come back
    // out when the change is refused: the module still has the old ones.
    std::optional<ParamRecord> before;
    if (m_owner) {
        ParamRecord* live = m_owner->GetParameter(record.id);
        if (live && live->id == record.id) {
            before = *live;
            live->CopyValues(record);
        }
    }
    if (ApplyChange(&record))
        return true;
    if (before && m_owner) {
        ParamRecord* live = m_owner->GetParameter(record.id);
        if (live && live->id == record.id)
            live->CopyValues(*before);
    }
    return false;
}

void UndoRedo::Undo(bool keepForRedo)
{
    // A step the window refuses (a record whose ApplyChange fails) leaves
    // both histories as they were, so the step can be tried again; records
    // of a group applied before the refusal keep their values, which the
    // module took, and a new try sends the same values again.
    // Whenever records moved, the window hears of it, also when a group ends
    // at an exhausted or barred history, so its buttons never show stale
    // texts; once, after the whole group; not at all where nothing moved.
    const Batch batch(*this);
    bool moved = false;
    if (CanUndo()) {
        const std::deque<ParamRecord> undo = m_undo;
        const std::deque<ParamRecord> redo = m_redo;
        auto take = [&] {
            ParamRecord r = m_undo.front();
            m_undo.pop_front();
            if (keepForRedo)
                m_redo.push_front(Swapped(r));
            return r;
        };
        const QString caption = UndoCaption();
        bool applied = true;
        std::vector<int> ids;
        ParamRecord r = take();
        if (r.id == END_UNDO) {
            while (applied && CanUndo()) {
                ParamRecord inner = take();
                if (inner.id == START_UNDO)
                    break;
                ids.push_back(inner.id);
                applied = Apply(inner);
            }
        } else {
            ids.push_back(r.id);
            applied = Apply(r);
        }
        if (!applied) {
            m_undo = undo;
            m_redo = redo;
        } else if (keepForRedo) {
            TellReaders(ids, caption);
        }
        moved = applied;
    }
    if (moved)
        NotifyStackChanged();
}

void UndoRedo::Redo()
{
    const Batch batch(*this);
    bool moved = false;
    if (!m_redo.empty()) {
        const std::deque<ParamRecord> undo = m_undo;
        const std::deque<ParamRecord> redo = m_redo;
        auto take = [&] {
            ParamRecord q = m_redo.front();
            m_redo.pop_front();
            m_undo.push_front(Swapped(q));
            return q;
        };
        const QString caption = RedoCaption();
        bool applied = true;
        std::vector<int> ids;
        ParamRecord q = take();
        if (q.id == START_UNDO) {
            while (applied && !m_redo.empty()) {
                ParamRecord inner = take();
                if (inner.id == END_UNDO)
                    break;
                ids.push_back(inner.id);
                applied = Apply(inner);
            }
        } else {
            ids.push_back(q.id);
            applied = Apply(q);
        }
        if (!applied) {
            m_undo = undo;
            m_redo = redo;
        } else {
            TellReaders(ids, caption);
        }
        moved = applied;
    }
    if (moved)
        NotifyStackChanged();
}

bool UndoRedo::IsBarrier(int id)
{
    return id == RANDOMISE_PRESET_BUTTON || id == UPLOAD_SYSEX;
}

namespace {

// The control of listener, or of a window within it (a child editor whose
// edits reach listener's history), bound to parameter id, and the index of
// that parameter among its own; the listener's own controls first.
std::pair<ControlBase*, unsigned> ControlOf(const ControlListener& listener, int id)
{
    const std::vector<ControlBase*> controls = listener.Controls();
    for (ControlBase* control : controls)
        for (unsigned i = 0; i < control->ParameterCount(); ++i)
            if (const ParamRecord* p = control->ParameterAt(i); p && p->id == id)
                return {control, i};
    for (ControlBase* control : controls)
        if (auto* within = dynamic_cast<const ControlListener*>(control); within && within != &listener)
            if (const auto found = ControlOf(*within, id); found.first)
                return found;
    return {nullptr, 0};
}

} // namespace

void UndoRedo::TellReaders(const std::vector<int>& ids, const QString& caption) const
{
    if (!m_owner)
        return;
    // The step's first change and the controls the whole step changed.
    int id = 0;
    std::vector<ControlBase*> changed;
    for (int each : ids)
        if (ControlBase* control = ControlOf(*m_owner, each).first) {
            id = id ? id : each;
            if (std::find(changed.begin(), changed.end(), control) == changed.end())
                changed.push_back(control);
        }
    // A step that changed several controls (an import, a load) is heard as
    // the button that undid or redid it says, not by one of its changes.
    if (changed.size() > 1) {
        ScreenReader::Get().Say(dynamic_cast<QWidget*>(m_owner), caption, ReaderTiming::AfterWait);
        return;
    }
    if (id == 0)
        return;
    const auto [control, index] = ControlOf(*m_owner, id);
    // A closed window's controls show what changed meanwhile only when it
    // opens again: the control is brought up to date first, so it is heard
    // as it will show.
    QWidget* shown = control->GetControlWindow();
    if (ParamRecord* live = m_owner->GetParameter(id); live && live->id == id && shown && !shown->isVisible())
        control->ParameterChanged(live);
    ScreenReader::Get().SayChangeOf(shown, control->SpokenChange(index), dynamic_cast<QWidget*>(m_owner));
}

bool UndoRedo::CanUndo() const
{
    if (m_undo.empty())
        return false;
    return !IsBarrier(m_undo.front().id);
}

QString UndoRedo::StepText(const std::deque<ParamRecord>& history)
{
    if (history.empty())
        return QString();
    const ParamRecord& r = history.front();
    if (r.id != START_UNDO && r.id != END_UNDO)
        return r.name;
    if (!r.text.isEmpty())
        return r.text;
    if (!r.previousText.isEmpty())
        return r.previousText;
    return QStringLiteral("Sequence of Commands");
}

QString UndoRedo::GetUndoText() const
{
    return StepText(m_undo);
}

QString UndoRedo::GetRedoText() const
{
    return StepText(m_redo);
}

namespace {
QString ButtonCaption(unsigned id, bool can, const QString& step)
{
    return can ? QStringLiteral("%1 %2").arg(LoadResourceString(id), step) : LoadResourceString(id);
}
} // namespace

QString UndoRedo::UndoCaption() const
{
    return ButtonCaption(kUndoString, CanUndo(), GetUndoText());
}

QString UndoRedo::RedoCaption() const
{
    return ButtonCaption(kRedoString, CanRedo(), GetRedoText());
}

bool RunUndoRedoCommand(UndoRedo& history, int id)
{
    if (id == cmd::Undo) {
        if (history.CanUndo())
            history.Undo(true);
        return true;
    }
    if (id == cmd::Redo) {
        if (history.CanRedo())
            history.Redo();
        return true;
    }
    return false;
}
