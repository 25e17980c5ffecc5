#include "ui/framework/Popup.h"

#include "core/Settings.h"
#include "core/resources/GlobalStyle.h"
#include "module/ParamRecord.h"
#include "module/ParameterIds.h"
#include "ui/framework/CommandIds.h"
#include "ui/framework/UndoRedo.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QHideEvent>
#include <QMoveEvent>

#include <algorithm>
#include <limits>

namespace {

// One decimal integer as "%d" reads it: blanks, a sign, at least one digit.
// False (nothing read) when there is no number or it does not fit an int.
bool ReadInt(QStringView text, qsizetype* pos, int* out)
{
    qsizetype i = *pos;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    const qsizetype digits = i;
    long long value = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1)
            return false;
        ++i;
    }
    if (i == digits)
        return false;
    value = negative ? -value : value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return false;
    *out = static_cast<int>(value);
    *pos = i;
    return true;
}

// The frame margins of a window, when its window manager has told them: the
// popup's own once it was shown, else those of the window it belongs to.
QSize FrameExtra(const QWidget* popup)
{
    const QWidget* owner = popup->parentWidget() ? popup->parentWidget()->window() : nullptr;
    for (const QWidget* w : {popup, owner}) {
        if (w && w->isVisible()) {
            const QSize extra = w->frameGeometry().size() - w->geometry().size();
            if (!extra.isEmpty())
                return extra;
        }
    }
    return QSize(0, 0);
}

// The window a popup belongs to: the main window, also for the popup of a popup.
const QWidget* MainWindowOf(const QWidget* popup)
{
    const QWidget* w = popup->parentWidget() ? popup->parentWidget()->window() : nullptr;
    while (w && qobject_cast<const Popup*>(w) && w->parentWidget())
        w = w->parentWidget()->window();
    return w;
}

} // namespace

// ------------------------------------------------------------------ PopupBase

PopupBase::PopupBase(const QString& name, int templateId, bool topLevel, ControlListener* parent,
                     QWidget* parentWnd)
    : BasicDialog(name, templateId, topLevel, parent, parentWnd), ControlBase(parent)
{
    setModal(false);
}

// ------------------------------------------------------------------ Popup

Popup::Popup(const QString& name, int templateId, bool topLevel, ControlListener* parent, QWidget* parentWnd)
    : PopupBase(name, templateId, topLevel, parent, parentWnd)
{
}

Popup::~Popup()
{
    ForgetControls();
    DestroyPopup();
}

void Popup::CreatePopup(const QString& title, int ownTooltipId)
{
    setWindowTitle(title);
    MakeRecords();
    InitialisePopup();
    SetOwnTooltipId(ownTooltipId);
    BindControls();
}

ParamRecord* Popup::MakeRecord(const QString& name, int id, int value, int minimum, int maximum,
                               std::optional<int> defaultValue)
{
    auto record = std::make_unique<ParamRecord>(name, id, value);
    record->minimum = minimum;
    record->maximum = maximum;
    record->defaultValue = defaultValue.value_or(value);
    record->readOnly = false;
    AddParameter(record.get());
    m_ownRecords.push_back(std::move(record));
    return m_ownRecords.back().get();
}

ParamRecord* Popup::OwnRecord(int id) const
{
    for (const std::unique_ptr<ParamRecord>& record : m_ownRecords)
        if (record->id == id)
            return record.get();
    return nullptr;
}

void Popup::EditOwnRecord(int id, int value)
{
    ParamRecord* record = OwnRecord(id);
    record->previousValue = record->value;
    record->value = value;
    EditParameter(record);
}

void Popup::RefreshUndoRedo(const UndoRedo& history, int undoItem, int redoItem, bool editable)
{
    const bool canUndo = editable && history.CanUndo();
    const bool canRedo = editable && history.CanRedo();
    // The buttons' captions are their "text" (a self-drawn control's caption).
    QWidget* undo = Item(undoItem);
    QWidget* redo = Item(redoItem);
    undo->setProperty("text", history.UndoCaption());
    undo->setEnabled(canUndo);
    redo->setProperty("text", history.RedoCaption());
    redo->setEnabled(canRedo);
    if (auto* key = findChild<QAction*>(QStringLiteral("command%1").arg(cmd::Undo)))
        key->setEnabled(canUndo);
    if (auto* key = findChild<QAction*>(QStringLiteral("command%1").arg(cmd::Redo)))
        key->setEnabled(canRedo);
}

std::optional<QRect> Popup::ParseSavedRect(const QString& text, const QRect& current)
{
    if (text.isEmpty())
        return std::nullopt;
    int fields[4] = {current.left(), current.top(), current.left() + current.width(),
                     current.top() + current.height()};
    qsizetype pos = 0;
    for (int& field : fields)
        if (!ReadInt(text, &pos, &field))
            break;
    // A rectangle without area would make the popup vanish (a hand-edited or
    // damaged value): keep the template's.
    if (fields[2] <= fields[0] || fields[3] <= fields[1])
        return std::nullopt;
    return QRect(QPoint(fields[0], fields[1]), QSize(fields[2] - fields[0], fields[3] - fields[1]));
}

QString Popup::FormatSavedRect(const QRect& frame)
{
    return QStringLiteral("%1 %2 %3 %4")
        .arg(frame.left())
        .arg(frame.top())
        .arg(frame.left() + frame.width())
        .arg(frame.top() + frame.height());
}

QRect Popup::PlaceNewPopup(const QSize& frame, const QRect& mainFrame, const std::vector<QRect>& openPopups,
                           const QRect& screen)
{
    // The places beside a window, in the order they are tried: beside the
    // main window, beside each open popup, then below and above the main window.
    std::vector<QRect> places;
    auto sides = [&](const QRect& w) {
        places.emplace_back(QPoint(w.x() + w.width(), w.y()), frame);
        places.emplace_back(QPoint(w.x() - frame.width(), w.y()), frame);
    };
    auto belowAbove = [&](const QRect& w) {
        places.emplace_back(QPoint(w.x(), w.y() + w.height()), frame);
        places.emplace_back(QPoint(w.x(), w.y() - frame.height()), frame);
    };
    sides(mainFrame);
    for (const QRect& open : openPopups) {
        sides(open);
        belowAbove(open);
    }
    belowAbove(mainFrame);
    // Then every place on the screen whose left edge meets the screen's or a
    // window's edge and whose top does too, nearest first: where any free
    // place is left, one of these is free (slide it left and up until it
    // meets an edge).
    std::vector<int> lefts{screen.x(), screen.x() + screen.width() - frame.width()};
    std::vector<int> tops{screen.y(), screen.y() + screen.height() - frame.height()};
    auto edges = [&](const QRect& w) {
        lefts.push_back(w.x() + w.width());
        lefts.push_back(w.x() - frame.width());
        tops.push_back(w.y() + w.height());
        tops.push_back(w.y());
    };
    edges(mainFrame);
    for (const QRect& open : openPopups)
        edges(open);
    std::vector<QRect> grid;
    for (int left : lefts)
        for (int top : tops)
            if (const QRect r(QPoint(left, top), frame); screen.contains(r))
                grid.push_back(r);
    const QPoint preferred = places.front().topLeft();
    std::stable_sort(grid.begin(), grid.end(), [&](const QRect& a, const QRect& b) {
        return (a.topLeft() - preferred).manhattanLength() < (b.topLeft() - preferred).manhattanLength();
    });
    places.insert(places.end(), grid.begin(), grid.end());

    auto covered = [&](const QRect& r) {
        qint64 area = 0;
        for (const QRect& open : openPopups) {
            const QRect both = open.intersected(r);
            area += qint64(both.width()) * both.height();
        }
        return area;
    };
    auto onScreen = [&](QRect r) {
        GlobalStyle::KeepRectOnScreen(&r, screen);
        return r;
    };
    // A place that fits the screen as it is, then one shifted onto it, that
    // covers neither an open popup nor the main window; then one that covers
    // no open popup.
    for (const QRect& r : places)
        if (screen.contains(r) && covered(r) == 0 && !r.intersects(mainFrame))
            return r;
    for (const QRect& r : places)
        if (const QRect shifted = onScreen(r); covered(shifted) == 0 && !shifted.intersects(mainFrame))
            return shifted;
    // Else the place that covers the least of the open popups (the first of equals).
    QRect best = onScreen(places.front());
    qint64 least = covered(best);
    for (const QRect& r : places) {
        const QRect shifted = onScreen(r);
        if (const qint64 area = covered(shifted); area < least) {
            best = shifted;
            least = area;
        }
    }
    return best;
}

void Popup::InitialisePopup()
{
    InitialiseDialog();
    SetControlWindow(this);
    SetToolTipId(0);

    ApplyTrackLimits();
    const QRect current = frameGeometry();
    const QString saved = GetGlobalConfigurations().ReadString(Name(), QString());
    if (std::optional<QRect> rect = ParseSavedRect(saved, current)) {
        m_readRect = FormatSavedRect(*rect);
        GlobalStyle::KeepRectOnScreen(&*rect);
        move(rect->topLeft());
        if (IsResizable())
            resize(rect->size() - FrameExtra(this));
        m_placed = true;
        m_restoredAt = rect->topLeft();
    }
    AddPopup(Name(), this);
}

void Popup::DestroyPopup()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    RemovePopup(Name());
    SaveRect();
}

void Popup::PlaceAt(const QPoint& topLeft)
{
    move(topLeft);
    m_placed = true;
}

void Popup::SaveRect()
{
    // A popup never shown has no place of its own yet (its window, never
    // made, has no frame to measure): the rectangle it read, if any, stays.
    if (!m_shown) {
        if (!m_readRect.isEmpty())
            GetGlobalConfigurations().WriteString(Name(), m_readRect);
        return;
    }
    if (m_placed)
        GetGlobalConfigurations().WriteString(Name(), FormatSavedRect(frameGeometry()));
}

void Popup::setVisible(bool visible)
{
    // The limits again, now that the frame of the window it belongs to is
    // known: a window of the largest size stays on the screen, frame included.
    if (visible && !isVisible())
        ApplyTrackLimits();
    // Placed before the window is made and mapped, so that the window manager
    // takes the place as the program's own.
    if (visible && m_restoredAt && !isVisible()) {
        // The saved place again, now that the window is made: a place given
        // before then is taken as the window's inside by some window managers.
        const QPoint at = *m_restoredAt;
        m_restoredAt.reset();
        move(at + QPoint(1, 0));
        move(at);
    }
    if (visible)
        m_shown = true;
    if (visible && !m_placed && !isVisible()) {
        m_placed = true;
        const QWidget* main = MainWindowOf(this);
        if (main && main->isVisible()) {
            const QScreen* screen = main->screen() ? main->screen() : QGuiApplication::primaryScreen();
            std::vector<QRect> open;
            for (const QWidget* w : QApplication::topLevelWidgets())
                if (w != this && w->isVisible() && qobject_cast<const Popup*>(w))
                    open.push_back(w->frameGeometry());
            if (screen)
                move(PlaceNewPopup(size() + FrameExtra(this), main->frameGeometry(), open, screen->availableGeometry())
                         .topLeft());
        }
    }
    PopupBase::setVisible(visible);
}

void Popup::hideEvent(QHideEvent* event)
{
    PopupBase::hideEvent(event);
    if (!event->spontaneous())
        SaveRect();
}

void Popup::moveEvent(QMoveEvent* event)
{
    PopupBase::moveEvent(event);
    if (isVisible())
        ApplyTrackLimits();
}

void Popup::Show(PopupListener* owner, const QString& title)
{
    if (!owner)
        ++m_closeRequests;
    if (owner == m_owner)
        return;
    if (m_owner)
        m_owner->OnPopupClosing();
    m_owner = owner;
    if (owner) {
        if (!title.isEmpty())
            setWindowTitle(title);
        ParamRecord reload(QStringLiteral("POPUP_RELOAD_NOTIFIER"), POPUP_RELOAD_NOTIFIER, 1);
        // Closed while it loaded: it does not open with what it could not load.
        if (ClosedWhile([&] { ParameterChanged(&reload); }))
            return;
        show();
        raise();
        activateWindow();
    } else {
        hide();
    }
}

bool Popup::ClosedWhile(const std::function<void()>& load)
{
    const unsigned closes = m_closeRequests;
    load();
    return m_closeRequests != closes;
}

void Popup::OnCancel()
{
    if (m_owner) {
        if (!m_owner->OnPopupClosing())
            return;
        m_owner = nullptr;
    }
    OnClose();
    PopupBase::OnCancel();
}

void Popup::Activate()
{
    ControlBase::Activate();
    for (ControlBase* control : Controls())
        control->Activate();
}

void Popup::Deactivate()
{
    for (ControlBase* control : Controls())
        control->Deactivate();
    ControlBase::Deactivate();
}

void Popup::ParameterChanged(ParamRecord* record)
{
    if (!m_owner)
        return;
    for (ControlBase* control : Controls())
        control->ParameterChanged(record);
    if (record->id == POPUP_RELOAD_NOTIFIER)
        Refresh();
}

bool Popup::AllowParameterChange(ParamRecord* record)
{
    for (ControlBase* control : Controls())
        if (!control->AllowParameterChange(record))
            return false;
    return true;
}

// ------------------------------------------------------------------ ResizingPopup

ResizingPopup::ResizingPopup(const QString& name, int templateId, bool topLevel, ControlListener* parent,
                             QWidget* parentWnd)
    : Popup(name, templateId, topLevel, parent, parentWnd)
{
}

QSize ResizingPopup::MaxTrackSize(const QSize& templateUnits, const DialogBaseUnits& base, const QSize& screen)
{
    if (templateUnits.isEmpty())
        return screen;
    return screen.boundedTo(DialogUnitsToPixels(templateUnits, base));
}

QSize ResizingPopup::AvailableClientSize() const
{
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    return s->availableGeometry().size() - FrameExtra(this);
}

QSize ResizingPopup::GetMaxTrackSize() const
{
    return MaxTrackSize(property("dialogRect").toRect().size(), GuiBaseUnits(), AvailableClientSize());
}

void ResizingPopup::ApplyTrackLimits()
{
    const QSize most = GetMaxTrackSize();
    setMinimumWidth(most.width());
    setMaximumSize(most);
}
