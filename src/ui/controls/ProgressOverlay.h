#pragma once
// ProgressOverlay: long work shown inside a window the user looks at: a
// framed box in the middle of the window, above its own controls, with a
// line saying what runs and a progress bar in the skin's colours. The main
// panel puts one over each of the program's windows that may hide its own
// bar at the bottom of the main window, for as long as the work runs; the
// box paints itself at once at every change, as the work holds the event loop.
// A screen reader finds the bar named by the line. The box speaks nothing of
// its own: of the boxes shown, the main panel has the bar of the one over the
// window the user is in report its value, and has that box's line spoken,
// each stage once, by its ReaderProgress (ui/reader/ReaderProgress.h).

#include <QFrame>

class LabelCtrl;
class ProgressCtrl;

class ProgressOverlay : public QFrame {
    Q_OBJECT
public:
    /// A box over host (a window), not shown yet.
    explicit ProgressOverlay(QWidget* host);

    /// Shows the box in the middle of its window, raised above the window's
    /// controls, with text and the bar at lower of lower ... upper.
    void Begin(int lower, int upper, const QString& text);
    void SetText(const QString& text);
    /// The bar one step further.
    void Step();

    QString Text() const;
    ProgressCtrl* Bar() const { return m_bar; }
    /// The line saying what runs, a line a reader can be told to speak.
    LabelCtrl* Line() const { return m_text; }

private:
    void Place();

    LabelCtrl* m_text = nullptr;
    ProgressCtrl* m_bar = nullptr;
};
