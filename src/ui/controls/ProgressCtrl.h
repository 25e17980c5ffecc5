#pragma once
// ProgressCtrl: a progress bar in the skin's colours, drawn as square blocks
// inside a 3D frame. The position is kept within the range, as a standard
// progress control keeps it. Screen readers find a progress bar whose value
// is the position, and hear it at every fifth percent while the bar is the
// one that reports the work (where the work shows in two bars, one reports).

#include "ui/framework/CommandIds.h"
#include "ui/framework/ControlBase.h"
#include "ui/framework/ControlListener.h"

#include <QWidget>

class ProgressCtrl : public QWidget, public ControlBase {
    Q_OBJECT
public:
    explicit ProgressCtrl(ControlListener* owner = nullptr, QWidget* parent = nullptr);
    explicit ProgressCtrl(QWidget* parent) : ProgressCtrl(nullptr, parent) {}
    /// The owner of a bar a form built (forms build controls without one).
    void SetOwner(ControlListener* owner) { m_owner = owner; }

    void SetRange(int lower, int upper);
    /// Held within the range.
    void SetPos(int position);
    int GetPos() const { return m_position; }
    int Lower() const { return m_lower; }
    int Upper() const { return m_upper; }
    /// How far the position is through the range, 0 ... 100.
    int Percent() const;
    /// Whether readers are told each new percentage (true at first).
    void SetReported(bool reported) { m_reported = reported; }
    bool Reported() const { return m_reported; }

protected:
    void paintEvent(QPaintEvent*) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Place(int position);
    void TellReaders(int percentBefore);

    int m_lower = 0;
    int m_upper = 100;
    int m_position = 0;
    bool m_reported = true;
};
