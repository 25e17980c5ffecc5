/*
 * Builds a hidden framed box holding a label above a fixed-height progress bar, and centres it
 * over its parent window when work begins. Begin, SetText and Step each change the label or the
 * bar and repaint at once instead of waiting for a later paint. The bar's accessible name follows
 * the label text through NameFromLabel on every text change.
 */
#include "ui/controls/ProgressOverlay.h"

#include "ui/controls/ProgressCtrl.h"
#include "ui/framework/LabelCtrl.h"
#include "ui/reader/ReaderSupport.h"

#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kWidth = 320;
constexpr int kBarHeight = 14;
constexpr int kMargin = 10;

} // namespace

ProgressOverlay::ProgressOverlay(QWidget* host) : QFrame(host)
{
    setObjectName(QStringLiteral("progressOverlay"));
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(2);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kMargin / 2);
    m_text = new LabelCtrl(nullptr, this);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_bar = new ProgressCtrl(this);
    m_bar->setFixedHeight(kBarHeight);
    // The line names the bar: a reader takes it for the bar's label, not for
    // a loose text of the window, which it would read with every notice the
    // window says.
    m_text->setBuddy(m_bar);
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    hide();
}

void ProgressOverlay::Place()
{
    QWidget* host = parentWidget();
    // The width is at most 320. In a narrower host it is the host width less both margins, but
    // never under 160, so a 250-wide host gives min(320, max(230, 160)) = 230.
    const int width = std::min(kWidth, std::max(host->width() - 2 * kMargin, kWidth / 2));
    const int height = sizeHint().height();
    setGeometry((host->width() - width) / 2, (host->height() - height) / 2, width, height);
}

void ProgressOverlay::Begin(int lower, int upper, const QString& text)
{
    m_text->SetText(text);
    m_bar->setAccessibleName(NameFromLabel(text));
    m_bar->SetRange(lower, upper);
    m_bar->SetPos(lower);
    Place();
    show();
    raise();
    repaint();
}

void ProgressOverlay::SetText(const QString& text)
{
    m_text->SetText(text);
    m_bar->setAccessibleName(NameFromLabel(text));
    m_text->repaint();
}

void ProgressOverlay::Step()
{
    m_bar->SetPos(m_bar->GetPos() + 1);
    m_bar->repaint();
}

QString ProgressOverlay::Text() const
{
    return m_text->text();
}
