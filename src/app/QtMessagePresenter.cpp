#include "app/QtMessagePresenter.h"

#include "core/Logger.h"
#include "ui/reader/ReaderSupport.h"

#include <QApplication>
#include <QPushButton>
#include <QThread>

#include <vector>

QtMessagePresenter::QtMessagePresenter(ShowBox show)
    : m_show(show ? std::move(show) : ShowBox(&QtMessagePresenter::RunMessageBox))
{
}

int QtMessagePresenter::Present(QObject* owner, const QString& text, const QString& caption, unsigned type)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())
        || QThread::currentThread() != QCoreApplication::instance()->thread()) {
        // Widgets live on the application's thread only; a box raised
        // elsewhere would crash, so the caller gets the harmless answer.
        TLOG(kLogError, u"Message box requested off the user-interface thread, not shown: %s", text);
        return msgbox::DefaultAnswer(type);
    }
    // The control the user was in gets the focus back once the box is
    // answered; one the box's news disabled or hid (the ports closed) leaves
    // it to its window, else to the window the box was shown over, which a
    // reader then names and from which Tab and F10 go on.
    const QPointer<QWidget> focus = QApplication::focusWidget();
    const QPointer<QWidget> active = QApplication::activeWindow();
    QWidget* parent = ChooseOwner(owner);
    const QPointer<QWidget> over = parent ? parent->window() : nullptr;
    const int answer = m_show(parent, text, caption, type);
    ReturnFocus(focus, active, over);
    return answer;
}

void QtMessagePresenter::ReturnFocus(QWidget* focus, QWidget* active, QWidget* over) const
{
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return;
    const auto takesInput = [](QWidget* w) { return w && w->isVisible() && w->isEnabled(); };
    QWidget* to = focus;
    if (!takesInput(to) || !to->window()->isEnabled()) {
        // A control the work going on has disabled leaves the focus in its
        // own window while that window is up (an editor whose save failed
        // stays the window the user works in); a window disabled as a whole
        // takes the focus back itself once enabled again. (A window the work
        // disabled may have no focused control: the window that was active
        // stands for it.)
        QWidget* window = to ? to->window() : active;
        if (window && window->isVisible()) {
            if (!window->isEnabled())
                return;
            to = window;
        } else {
            // The window went, or none of ours was active when the box came
            // (one box right after another, or after a dialog that just
            // closed, while the window system has not yet made the next
            // window active): the window the box was shown over, else the
            // main window.
            to = takesInput(over) ? over : m_mainWindow.data();
            if (!takesInput(to))
                return;
        }
    }
    // A window the focus goes back to gives it to the control last used in
    // it, else to its first control, as when the user switches to it.
    if (to->isWindow())
        if (QWidget* control = LastUsedControl(to))
            to = control;
    if (QApplication::focusWidget() == to)
        return;
    QWidget* window = to->window();
    window->activateWindow();
    to->setFocus(Qt::ActiveWindowFocusReason);
}

QWidget* QtMessagePresenter::ChooseOwner(QObject* owner) const
{
    if (auto* widget = qobject_cast<QWidget*>(owner))
        return widget;

    QWidget* candidate = QApplication::focusWidget();
    if (!candidate)
        candidate = QApplication::activeWindow();
    if (candidate) {
        // window() climbs through the parents while they are children, to
        // the top-level window (a popup or dialog is one itself).
        QWidget* top = candidate->window();
        if (top && top->isEnabled())
            return top;
    }
    return m_mainWindow.data();
}

std::unique_ptr<QMessageBox> QtMessagePresenter::BuildMessageBox(QWidget* parent, const QString& text,
                                                                 const QString& caption, unsigned type)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (type & msgbox::IconMask) {
    case msgbox::IconError: icon = QMessageBox::Critical; break;
    case msgbox::IconQuestion: icon = QMessageBox::Question; break;
    case msgbox::IconWarning: icon = QMessageBox::Warning; break;
    case msgbox::IconInformation: icon = QMessageBox::Information; break;
    default: break;
    }
    // The buttons in their order on the box; the first is the default unless
    // the type names the second.
    std::vector<QMessageBox::StandardButton> order;
    switch (type & msgbox::ButtonsMask) {
    case msgbox::OkCancel: order = {QMessageBox::Ok, QMessageBox::Cancel}; break;
    case msgbox::AbortRetryIgnore: order = {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore}; break;
    case msgbox::YesNoCancel: order = {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}; break;
    case msgbox::YesNo: order = {QMessageBox::Yes, QMessageBox::No}; break;
    case msgbox::RetryCancel: order = {QMessageBox::Retry, QMessageBox::Cancel}; break;
    default: order = {QMessageBox::Ok}; break;
    }
    QMessageBox::StandardButtons buttons;
    for (QMessageBox::StandardButton b : order)
        buttons |= b;
    auto box = std::make_unique<QMessageBox>(icon, caption, text, buttons, parent);
    // Messages quote file names and module texts, which must show as typed.
    box->setTextFormat(Qt::PlainText);
    const bool second = (type & msgbox::DefaultButton2) != 0 && order.size() > 1;
    box->setDefaultButton(order[second ? 1 : 0]);
    return box;
}

int QtMessagePresenter::AnswerFor(int clickedButton, unsigned type)
{
    switch (clickedButton) {
    case QMessageBox::Ok: return msgbox::IdOk;
    case QMessageBox::Cancel: return msgbox::IdCancel;
    case QMessageBox::Abort: return msgbox::IdAbort;
    case QMessageBox::Retry: return msgbox::IdRetry;
    case QMessageBox::Ignore: return msgbox::IdIgnore;
    case QMessageBox::Yes: return msgbox::IdYes;
    case QMessageBox::No: return msgbox::IdNo;
    case msgbox::ClosedUnansweredResult: return msgbox::IdClosed;
    default: return msgbox::DefaultAnswer(type);
    }
}

int QtMessagePresenter::RunMessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned type)
{
    auto box = BuildMessageBox(parent, text, caption, type);
    return AnswerFor(box->exec(), type);
}
