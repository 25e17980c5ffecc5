#pragma once
// Mnemonics: Alt and the letter a control's caption underlines move the
// keyboard focus to that control. An area (every dialog and popup, the main
// panel) turns them on for the controls inside it; while the focus is in the
// area, Alt+letter goes to its controls before any shortcut of the window,
// so a menu bar with the same letter does not open. A letter no control of
// the area underlines goes on as before (the menu bar's own letters, for
// one), and Alt alone is left alone.
//
// The keys only move the focus (and scroll a control in a scroll area into
// sight); Space or Enter then use the control. Where several controls of an
// area underline the same letter, each press moves to the next of them in
// Tab order after the focus, round to the first again.
//
// What underlines a letter: a self-drawn control's caption (a widget class
// that declares Q_CLASSINFO("MnemonicCaption", "<property>") names the
// property that holds it), a standard button's text, a group box's title and
// a label's text. A label or group box takes no focus itself: a label's
// letter leads to its buddy, a group box's to the first control in Tab order
// inside it (its child, or one it is only drawn around), and a control that
// takes no focus leads to the next control in Tab order.

#include <QChar>
#include <QString>

class QKeyEvent;
class QWidget;

/// The class-info name under which a widget class names its caption property.
inline constexpr const char kMnemonicCaptionInfo[] = "MnemonicCaption";

/// Turns the mnemonics on for the controls inside area (the area itself
/// included when it is a window). Safe to call more than once.
void EnableMnemonics(QWidget* area);

/// The caption a widget shows with its "&" marker; empty when it shows none
/// (a label without a buddy that is not one of the program's own labels shows
/// its "&" as it stands).
QString MnemonicCaption(const QWidget* widget);

/// The letter an Alt+letter key event asks for, in upper case: null for any
/// other key, and with any modifier but Alt (Alt alone too).
QChar MnemonicKeyLetter(const QKeyEvent& event);

/// The area whose mnemonics serve a widget with the focus: the nearest one
/// among the widget and its parents within its window; null when none.
QWidget* MnemonicAreaOf(QWidget* focus);

/// The first widget after widget in Tab order, in its window, that takes the
/// focus with Tab (shown or not); null when none. A static text's letter
/// leads there.
QWidget* NextTabStop(QWidget* widget);

/// Where Alt+letter moves the focus from current within area: the first
/// control after current, in Tab order and round to the start, that is shown,
/// enabled and reached by a caption underlining letter. Null when no control
/// of the area is reached by the letter.
QWidget* NextMnemonicTarget(QWidget* area, QChar letter, QWidget* current);
