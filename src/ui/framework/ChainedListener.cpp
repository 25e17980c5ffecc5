/*
 * Routes each parameter request, edit and look-up from a window's controls to the window that can
 * answer it. A top-level listener answers parameter requests and edits itself through
 * GetParameterAccess. Any other listener hands them, like every other question, to m_parent, so a
 * call climbs the chain until it reaches a top-level window or a listener without a parent. When
 * no listener can answer, the failure is logged and a neutral result is returned: false, null or
 * an empty string.
 */
#include "ui/framework/ChainedListener.h"

#include "connection/ParameterAccess.h"
#include "core/Logger.h"

namespace {

// The texts and line numbers name the failure the same way in every log.
void LogFailure(int line, const char16_t* text)
{
    // Every failure goes to the error log under the "BasicDialog" tag, with the caller's fixed
    // number and text.
    CurrentLogger()->Log(kLogError, "BasicDialog", line, u"%s", QString::fromUtf16(text));
}

} // namespace

bool ChainedListener::RequestParameterValues(ParamRecord* record)
{
    // A top-level window never climbs further, even when it has a parent: with no connection the
    // request fails right here.
    if (m_topLevel) {
        if (ParameterAccess* parameters = GetParameterAccess())
            return parameters->ParameterRequest(record);
        LogFailure(144, u"Top level Basic Dialog has no Proteus and cannot request parameter values");
        return false;
    }
    // Not top level: the parent answers, and the result comes back unchanged from however far up
    // the chain it was answered.
    if (m_parent)
        return m_parent->RequestParameterValues(record);
    LogFailure(150, u"Basic Dialog has no listener and so cannot request parameter values");
    return false;
}

bool ChainedListener::RequestParameterMinMax(ParamRecord* record)
{
    // Same routing as RequestParameterValues, except the top level asks for range and default as
    // well as the value.
    if (m_topLevel) {
        if (ParameterAccess* parameters = GetParameterAccess())
            return parameters->ParameterRequestWithMinMax(record);
        LogFailure(161, u"Top level Basic Dialog has no Proteus and cannot request parameter min/max values");
        return false;
    }
    if (m_parent)
        return m_parent->RequestParameterMinMax(record);
    LogFailure(167, u"Basic Dialog has no listener and so cannot request parameter min/max values");
    return false;
}

bool ChainedListener::EditParameter(ParamRecord* record)
{
    // An edit follows the same route, so a false from the top level reaches the control, which
    // then restores previousValue.
    if (m_topLevel) {
        if (ParameterAccess* parameters = GetParameterAccess())
            return parameters->ParameterEdit(record);
        LogFailure(178, u"Top level Basic Dialog but has no Proteus and cannot edit parameters");
        return false;
    }
    if (m_parent)
        return m_parent->EditParameter(record);
    LogFailure(184, u"Basic Dialog has no listener and so cannot edit parameters");
    return false;
}

QString ChainedListener::GetObjectName(int kind, int romId, int index)
{
    // Object names come only from up the chain; m_topLevel plays no part here.
    if (m_parent)
        return m_parent->GetObjectName(kind, romId, index);
    LogFailure(193, u"Basic Dialog has no listener and so cannot retrieve object names");
    return QString();
}

ParamRecord* ChainedListener::GetParameter(int id)
{
    // The window's own parameter table comes first, so a record this window registered with
    // AddParameter hides one of the same id further up.
    if (ParamRecord* own = ControlListener::GetParameter(id))
        return own;
    if (m_parent)
        return m_parent->GetParameter(id);
    LogFailure(205, u"Basic Dialog has no listener and so no access to parameters");
    return nullptr;
}

Proteus* ChainedListener::GetProteus()
{
    if (m_parent)
        return m_parent->GetProteus();
    LogFailure(213, u"Basic Dialog has no listener and so no access to Proteus");
    return nullptr;
}

MidiPort* ChainedListener::GetAltPort()
{
    if (m_parent)
        return m_parent->GetAltPort();
    LogFailure(221, u"Basic Dialog has no listener and so no access to the Alt Port");
    return nullptr;
}

bool ChainedListener::IsDeviceReady()
{
    // With no parent the device counts as ready, so a detached window draws its controls enabled
    // rather than greyed.
    return m_parent ? m_parent->IsDeviceReady() : true;
}

void ChainedListener::AddPopup(const QString& name, QWidget* popup)
{
    // All three popup calls only forward; the registry lives with whichever listener ends the
    // chain.
    if (m_parent)
        m_parent->AddPopup(name, popup);
    else
        LogFailure(230, u"Basic Dialog has no listener and so is not allowed to add popups");
}

QWidget* ChainedListener::FindPopup(const QString& name)
{
    if (m_parent)
        return m_parent->FindPopup(name);
    LogFailure(237, u"Basic Dialog has no listener and so has no access to the popup list");
    return nullptr;
}

void ChainedListener::RemovePopup(const QString& name)
{
    if (m_parent)
        m_parent->RemovePopup(name);
    else
        LogFailure(246, u"Basic Dialog has no listener and so is not allowed to remove popups");
}
