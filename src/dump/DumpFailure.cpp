/*
 * Shows the kFailedWith message, filled with operation and reason, in an OK box and always returns
 * false.
 */
#include "dump/DumpFailure.h"

#include "core/MessageBox.h"
#include "core/StringIds.h"

#include <system_error>

bool ShowDumpFailure(const QString& operation, const QString& reason, MessagePresenter* presenter)
{
    ShowMessageWith(presenter, nullptr, msgbox::Ok, true, kFailedWith, operation, reason);
    return false;
}

