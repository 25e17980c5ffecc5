#pragma once
// A modal dialog or message box asked over a window that goes away (an editor
// hidden and disabled because the module went away) has nobody to answer it:
// it would stay on screen, grey, and block every other window of the program.
// The program closes such dialogs itself, with a result of their own that
// every caller takes as Cancel: nothing is sent and nothing is taken back.

class QWidget;

/// Closes with msgbox::ClosedUnansweredResult (core/MessageBox.h) every
/// shown modal dialog and message box owned by window or by one of its
/// descendants (child popups included), a box before the dialog it was asked
/// over. Each exec() returns once control is back in its own event loop.
/// Modeless windows are left alone. Returns how many were closed.
int CloseDialogsUnanswered(QWidget* window);
