#include "ui/framework/UnansweredDialogs.h"

#include "core/Logger.h"
#include "core/MessageBox.h"

#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QPointer>

#include <vector>

int CloseDialogsUnanswered(QWidget* window)
{
    if (!window)
        return 0;
    // findChildren lists a parent before its children: taken from the end,
    // a box goes before the dialog it was asked over.
    const QList<QDialog*> found = window->findChildren<QDialog*>();
    std::vector<QPointer<QDialog>> shown;
    for (auto it = found.crbegin(); it != found.crend(); ++it)
        if ((*it)->isVisible() && (*it)->isModal())
            shown.emplace_back(*it);
    int closed = 0;
    for (const QPointer<QDialog>& dialog : shown) {
        if (!dialog || !dialog->isVisible())
            continue;
        const auto* box = qobject_cast<QMessageBox*>(dialog.data());
        TLOG(kLogNotice, u"Closed unanswered, as Cancel: %s", box ? box->text() : dialog->windowTitle());
        dialog->done(msgbox::ClosedUnansweredResult);
        ++closed;
    }
    return closed;
}
