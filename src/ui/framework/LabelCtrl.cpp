/*
 * A QLabel that is also a control: it shows its main bound record as text, either from a name map
 * or through the value formatter. It paints its own style background and a text colour that
 * follows whether it is enabled, whether the device is ready and its "group" property. TakeOver
 * puts one in place of a plain label from a form. Setup stores the window, tooltip and name map;
 * Activate then shows the current value.
 */
#include "ui/framework/LabelCtrl.h"

#include "core/Settings.h"
#include "core/resources/GlobalStyle.h"
#include "ui/framework/Caption.h"
#include "ui/framework/CommandIds.h"
#include "ui/framework/ControlListener.h"
#include "ui/framework/Mnemonics.h"

#include <QContextMenuEvent>
#include <QLayout>
#include <QPainter>

namespace {

QColor SlotColour(int slot)
{
    // The style's colour comes first. Without a style, the slot's colour is read from the
    // configuration entry at ConfigBackgroundColour plus the slot.
    if (GlobalStyle* style = TheGlobalStyle())
        return style->Colour(slot);
    return ColorFromColorRef(GetGlobalConfigurations().GetDword(ConfigBackgroundColour + slot));
}

} // namespace

LabelCtrl::LabelCtrl(ControlListener* owner, QWidget* parent) : QLabel(parent), ControlBase(owner)
{
    // The label's background is drawn by paintEvent from the style, so the widget itself fills
    // nothing.
    setAttribute(Qt::WA_TranslucentBackground);
}

void LabelCtrl::Setup(const NameMap* names, int tooltipId)
{
    SetControlWindow(this);
    SetToolTipId(tooltipId);
    m_names = names;
}

void LabelCtrl::SetText(const QString& text)
{
    setText(text);
    // The accessible name drops the "&" markers; the shown text keeps them for underlining.
    setAccessibleName(AccessibleNameFromCaption(text));
    update();
}

LabelCtrl* LabelCtrl::TakeOver(QLabel* plain, ControlListener* owner)
{
    if (!plain)
        return nullptr;
    QWidget* parent = plain->parentWidget();
    auto* label = new LabelCtrl(owner, parent);
    label->setObjectName(plain->objectName());
    label->setGeometry(plain->geometry());
    label->setAlignment(plain->alignment());
    label->setWordWrap(plain->wordWrap());
    label->setFont(plain->font());
    // A text that underlines a letter without naming its control leads to
    // the control after it in Tab order, where the form placed it.
    QWidget* buddy = plain->buddy();
    // Only a caption with a mnemonic letter gets a buddy from Tab order, so Alt+letter has a
    // target.
    if (!buddy && !MnemonicLetter(plain->text()).isNull())
        buddy = NextTabStop(plain);
    label->setBuddy(buddy);
    label->setEnabled(plain->isEnabled());
    label->setProperty("group", plain->property("group"));
    label->setProperty("heading", plain->property("heading"));
    label->SetText(plain->text());
    if (parent && parent->layout())
        delete parent->layout()->replaceWidget(plain, label, Qt::FindChildrenRecursively);
    // isHidden is read rather than isVisible, so a label whose parent is not shown yet keeps its
    // own shown state.
    label->setVisible(!plain->isHidden());
    // The label takes plain's place in the stacking order before plain is deleted. plain must not
    // be used after this call.
    label->stackUnder(plain);
    delete plain;
    return label;
}

void LabelCtrl::Activate()
{
    ControlBase::Activate();
    // Activating shows the current main value at once through the display path below.
    if (!m_parameters.empty())
        ParameterChanged(m_parameters[0]);
}

void LabelCtrl::ParameterChanged(ParamRecord* record)
{
    if (!record)
        return;
    // Changes to any other record take the trigger refresh in ControlBase.
    if (m_parameters.empty() || record->id != m_parameters[0]->id) {
        ControlBase::ParameterChanged(record);
        return;
    }
    ParamRecord* main = m_parameters[0];
    // A record other than the bound one but carrying its id lends its value, and the old value is
    // kept in previousValue.
    if (main != record && main->value != record->value) {
        main->previousValue = main->value;
        main->value = record->value;
    }
    if (m_names) {
        // A value without a name leaves the text as it was.
        auto it = m_names->find(main->value);
        if (it != m_names->end())
            SetText(it->second);
        // With a name map, the formatted value is never shown.
        return;
    }
    SetText(GetValueText(main));
}

QColor LabelCtrl::TextColour() const
{
    const bool ready = m_owner ? m_owner->IsDeviceReady() : true;
    // Disabled colour wins over the group colour, so a group heading greys out too when the device
    // is not ready.
    if (!isEnabled() || !ready)
        return SlotColour(DisabledColour);
    if (property("group").toBool())
        return SlotColour(GroupColour);
    return SlotColour(ForegroundColour);
}

int LabelCtrl::TextFlags() const
{
    const Qt::Alignment a = alignment();
    // TextShowMnemonic makes "&" underline its letter, and "&&" draw as one "&".
    int flags = Qt::TextShowMnemonic;
    if (a & Qt::AlignHCenter)
        flags |= Qt::AlignHCenter;
    else if (a & Qt::AlignRight)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    // Vertical centring applies only to a label without word wrap. For example, AlignRight |
    // AlignVCenter without wrap gives AlignRight, AlignVCenter and TextSingleLine; with wrap it
    // gives AlignTop and TextWordWrap instead.
    if ((a & Qt::AlignVCenter) && !wordWrap())
        flags |= Qt::AlignVCenter | Qt::TextSingleLine;
    else
        flags |= Qt::AlignTop | Qt::TextWordWrap;
    return flags;
}

void LabelCtrl::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (GlobalStyle* style = TheGlobalStyle()) {
        // The background is asked for at the label's offset in its parent, with the label's own
        // rect as the area.
        const QPoint origin = parentWidget() ? mapTo(parentWidget(), QPoint(0, 0)) : QPoint(0, 0);
        style->PaintControlBackground(&painter, origin, rect());
    }
    painter.setFont(font());
    painter.setPen(TextColour());
    painter.drawText(contentsRect(), TextFlags(), text());
}

void LabelCtrl::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // The text colour depends on the enabled state, so the label is repainted when that changes.
    if (event->type() == QEvent::EnabledChange)
        update();
}

void LabelCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    ShowContextMenu(this, event->globalPos(), menuid::ControlContext);
    // Accepting the event keeps it from going on to the parent widget.
    event->accept();
}
