/*
 * Keeps a selector's label and its popup in step with the main parameter, an object given by a ROM
 * id and a number. Setup stores the row's settings and builds the label. Toggle, reached from a
 * release inside the control or a space key, opens or closes the popup and passes it the current
 * choice. A pick comes back through OnPopupSelect, which sends an edited copy to the owner and
 * keeps it only if the owner accepts. Changes reported from elsewhere update the label and the
 * popup's selection.
 */
#include "ui/controls/ObjectSelectLogic.h"

#include "core/ObjectKind.h"
#include "module/ProteusData.h"
#include "ui/controls/SelectionPopups.h"

void SelectLogic::Setup(int kind, bool userBankOnly, bool showLocation, const QString& popupName,
                        const QString& popupTitle, int tooltipId)
{
    SetToolTipId(tooltipId);
    m_userBankOnly = userBankOnly;
    m_showLocation = showLocation;
    m_kind = kind;
    m_popupName = popupName;
    m_popupTitle = popupTitle;
    m_caption = m_surface ? m_surface->Caption() : QString();
    // The default simmName reads the owner's module data at call time, so an owner bound after
    // Setup is still used; a simmName that is already set is kept.
    if (!simmName)
        simmName = [this](int simmId) {
            ProteusData* data = m_owner ? m_owner->GetModuleData() : nullptr;
            return data ? data->GetSimmName(simmId) : QString();
        };
    RefreshText();
}

void SelectLogic::RefreshText()
{
    ParamRecord* main = MainParameter();
    if (!main) {
        m_text = m_caption.isEmpty() ? QString() : m_caption + QLatin1Char(':');
    } else {
        QString name = m_owner ? m_owner->GetObjectName(m_kind, main->romId, main->value) : QString();
        // The & is doubled so that a name's own & is not taken as a mnemonic marker when the text
        // is drawn.
        name.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // A negative number names no object (a link that is off), so it has no location.
        if (m_showLocation && main->value >= 0 && !name.isEmpty() && name.compare(QStringLiteral("(not instld)"), Qt::CaseInsensitive) != 0) {
            const QString location = simmName ? simmName(main->romId) : QString();
            // With caption Preset, name Piano and location Internal, the label reads "Preset:
            // Piano (Internal)"; without a caption it reads "Piano (Internal)".
            m_text = m_caption.isEmpty() ? QStringLiteral("%1 (%2)").arg(name, location)
                                         : QStringLiteral("%1: %2 (%3)").arg(m_caption, name, location);
        } else {
            m_text = m_caption.isEmpty() ? name : QStringLiteral("%1: %2").arg(m_caption, name);
        }
    }
    Repaint();
}

QString SelectLogic::PopupTitle() const
{
    return m_popupTitle.isEmpty() ? QStringLiteral("Select") + ObjectKindName(m_kind) : m_popupTitle;
}

bool SelectLogic::ClosePopup()
{
    if (m_popup)
        m_popup->Show(nullptr, QString());
    return true;
}

void SelectLogic::Toggle()
{
    m_open = !m_open;
    if (m_open) {
        // The popup is looked up by name from the owner on the first opening and is then kept in
        // m_popup.
        if (!m_popup && m_owner)
            m_popup = dynamic_cast<PopupBase*>(m_owner->FindPopup(m_popupName));
        if (m_popup) {
            m_popup->Show(this, PopupTitle());
            if (auto* names = dynamic_cast<NameSelectionPopup*>(m_popup))
                names->SetUserBankOnly(m_userBankOnly);
            if (ParamRecord* main = MainParameter())
                m_popup->SetSelection(main->romId, main->value);
            m_popup->setEnabled(true);
        }
    } else if (m_popup) {
        m_popup->Show(nullptr, QString());
    }
    Repaint();
}

void SelectLogic::MousePress()
{
    if (m_surface)
        m_surface->TakeFocus();
    m_captured = true;
    Repaint();
}

void SelectLogic::MouseRelease(bool inside)
{
    if (!m_captured)
        return;
    m_captured = false;
    if (inside && (!m_surface || m_surface->IsWindowEnabled()) && DeviceReady())
        Toggle();
    Repaint();
}

void SelectLogic::KeyUp(bool space)
{
    if (space)
        Toggle();
    Repaint();
}

void SelectLogic::Activate()
{
    PressableLogic::Activate();
    if (MainParameter())
        RefreshText();
}

void SelectLogic::ParameterChanged(ParamRecord* record)
{
    ParamRecord* main = MainParameter();
    if (main && record && record->id == main->id) {
        // The previous value and ROM id move only on a real change, so a repeated report of the
        // same value leaves them as they were.
        if (record->value != main->value || record->romId != main->romId) {
            main->previousValue = main->value;
            main->value = record->value;
            main->previousRomId = main->romId;
            main->romId = record->romId;
        }
        RefreshText();
        if (m_popup)
            m_popup->SetSelection(main->romId, main->value);
        return;
    }
    PressableLogic::ParameterChanged(record);
}

void SelectLogic::Deactivate()
{
    if (m_popup)
        m_popup->Show(nullptr, QString());
    PressableLogic::Deactivate();
}

bool SelectLogic::OnPopupClosing()
{
    m_open = false;
    Repaint();
    if (m_surface)
        m_surface->TakeFocus();
    return true;
}

bool SelectLogic::OnPopupSelect(int, int romId, int value)
{
    ParamRecord* main = MainParameter();
    // Choosing the object that is already held sends no edit.
    if (!main || (main->romId == romId && main->value == value))
        return true;
    ParamRecord copy = *main;
    copy.previousRomId = copy.romId;
    copy.romId = romId;
    copy.previousValue = copy.value;
    copy.value = value;
    // The edit goes out on a copy. If the owner refuses it, or there is no owner, main keeps its
    // old values, the label is rebuilt from them, and false goes back to the popup.
    if (!m_owner || !m_owner->EditParameter(&copy)) {
        RefreshText();
        return false;
    }
    main->CopyValues(copy);
    return true;
}
