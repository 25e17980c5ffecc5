/*
 * Draws the pictures of the panel's keyboard-mode buttons and gives those buttons the names a
 * screen reader speaks.
 */
#include "app/ViewControls.h"

#include "core/resources/GlobalStyle.h"

#include <QFont>
#include <QPainter>

QString PanelLetterName(QChar letter)
{
    switch (letter.unicode()) {
    case u'L':
        return QStringLiteral("Latch");
    case u'R':
        return QStringLiteral("Repeat");
    case u'C':
        return QStringLiteral("Chord");
    case u'X':
        return QStringLiteral("Clear");
    default:
        return QString(letter);
    }
}

QPixmap PanelLetterBitmap(QChar letter, QSize size, bool disabled)
{
    QPixmap picture(size);
    picture.fill(Qt::transparent);
    // Grey or black are used only when no shared style exists; a style's colours replace them.
    QColor colour = disabled ? QColor(128, 128, 128) : QColor(0, 0, 0);
    if (const GlobalStyle* style = TheGlobalStyle())
        colour = style->Colour(disabled ? DisabledColour : ForegroundColour);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = painter.font();
    font.setBold(true);
    // The letter takes three fifths of the picture's height, never under 8 pixels: a 20-pixel
    // picture gives 12, a 10-pixel one gives 6, raised to 8.
    font.setPixelSize(std::max(8, size.height() * 3 / 5));
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(picture.rect(), Qt::AlignCenter, QString(letter));
    return picture;
}
