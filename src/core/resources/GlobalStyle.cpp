/*
 * Holds the program's look: it reads nine colours from the settings, builds brushes and pens from
 * them, loads the skin picture, and paints the self-drawn buttons and dialog backgrounds from that
 * state. The constructor registers the object as the global style. Initialise must run before
 * painting, because until then the colours are black and the skin is null. A button is drawn in
 * four steps: a layout function places its parts, DrawFaceBackground paints the skin or pressed
 * fill and the 3D frame, PaintContent draws the content (greyed when disabled), and the focus
 * frame goes on top.
 */
#include "core/resources/GlobalStyle.h"

#include "core/Settings.h"

#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QWindow>

namespace {

// The object TheGlobalStyle returns. The destructor clears it only while it still points at the
// object being destroyed, so destroying an older style leaves a newer one in place.
GlobalStyle* g_style = nullptr;

// Null when there is no application or it is only a QCoreApplication; the cursor, skin and window
// calls are skipped then.
QGuiApplication* GuiApp()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance());
}

// Rectangles with exclusive right and bottom edges, as the layout rules count.
struct Box {
    int l, t, r, b;
    // Right and bottom are computed as left + width, not with QRect::right(). Example: QRect(10,
    // 20, 30, 40) gives l=10, t=20, r=40, b=60, where QRect::right() would give 39.
    static Box Of(const QRect& q) { return {q.left(), q.top(), q.left() + q.width(), q.top() + q.height()}; }
    QRect ToRect() const { return QRect(l, t, r - l, b - t); }
    // A box narrower than 2*dx ends with r < l, which gives a negative width in ToRect.
    Box Deflated(int dx, int dy) const { return {l + dx, t + dy, r - dx, b - dy}; }
};

Qt::Alignment AlignmentOf(unsigned style)
{
    using namespace buttonstyle;
    Qt::Alignment a;
    // BS_VCENTER and BS_CENTER are each the union of their pair, so the mask yields none, one or
    // both bits; both and none fall to default, which centres. Example: style 0x500 gives top and
    // left.
    switch (style & BS_VCENTER) {
    case BS_TOP:
        a |= Qt::AlignTop;
        break;
    case BS_BOTTOM:
        a |= Qt::AlignBottom;
        break;
    default:
        a |= Qt::AlignVCenter;
        break;
    }
    switch (style & BS_CENTER) {
    case BS_LEFT:
        a |= Qt::AlignLeft;
        break;
    case BS_RIGHT:
        a |= Qt::AlignRight;
        break;
    default:
        a |= Qt::AlignHCenter;
        break;
    }
    return a;
}

} // namespace

QColor ColorFromColorRef(std::uint32_t colorRef)
{
    // Red comes from the low byte and the top byte is ignored. Example: 0x00336699 gives red 0x99,
    // green 0x66, blue 0x33.
    return QColor(int(colorRef & 0xFF), int((colorRef >> 8) & 0xFF), int((colorRef >> 16) & 0xFF));
}

GlobalStyle* TheGlobalStyle()
{
    return g_style;
}

// ---------------------------------------------------------------- wait cursor

void WaitCursorState::Push()
{
    // Only the 0 to 1 step sets the override cursor. The count still rises without a GUI
    // application, so Push and Pop stay paired.
    if (m_count++ == 0 && GuiApp())
        QGuiApplication::setOverrideCursor(QCursor(WaitCursor()));
}

void WaitCursorState::Pop()
{
    if (m_count == 0)
        return;
    // The last holder restores the cursor, so each setOverrideCursor has exactly one
    // restoreOverrideCursor.
    if (--m_count == 0 && GuiApp())
        QGuiApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------- life cycle

GlobalStyle::GlobalStyle()
{
    // The colours stay black until ReloadColours reads the settings; the colour values stay zero
    // from their initialiser.
    for (int i = 0; i < ColourCount; ++i)
        m_colours[i] = ColorFromColorRef(0);
    g_style = this;
}

GlobalStyle::~GlobalStyle()
{
    if (g_style == this)
        g_style = nullptr;
}

QString GlobalStyle::SkinResourcePath()
{
    return QStringLiteral(":/tabrine/skin.png");
}

void GlobalStyle::Initialise()
{
    // ReloadColours already builds the brushes and asks for a repaint. The documents
    // (GlobalResources::Initialise) come last, once the look is ready.
    ReloadColours();
    // A missing skin leaves the dialogs in the background colour alone.
    if (GuiApp())
        m_skin.load(SkinResourcePath());
    // A skin that fails to load leaves width and height at 0, so PaintDialogBackground copies an
    // empty region.
    m_skinWidth = m_skin.width();
    m_skinHeight = m_skin.height();
    CreateGdiObjects();
    GlobalResources::Initialise();
}

void GlobalStyle::Shutdown()
{
    // The documents are shut down while the skin still exists; the skin is released afterwards.
    GlobalResources::Shutdown();
    m_skin = QPixmap();
}

void GlobalStyle::ReloadColours()
{
    GlobalConfigurations& settings = GetGlobalConfigurations();
    for (int i = 0; i < ColourCount; ++i) {
        // Slot i reads setting ConfigBackgroundColour + i, so the setting ids must follow the
        // ColourSlot order with no gaps.
        m_colourRefs[i] = settings.GetDword(ConfigBackgroundColour + i);
        m_colours[i] = ColorFromColorRef(m_colourRefs[i]);
    }
    CreateGdiObjects();
    // An installed repaint hook replaces the default. Without a hook and without a GUI application
    // nothing is repainted.
    if (m_repaintAll) {
        m_repaintAll();
    } else if (GuiApp()) {
        for (QWindow* window : QGuiApplication::topLevelWindows())
            window->requestUpdate();
    }
}

void GlobalStyle::CreateGdiObjects()
{
    m_backgroundBrush = QBrush(m_colours[BackgroundColour]);
    m_foregroundBrush = QBrush(m_colours[ForegroundColour]);
    // The pens are 2 pixels wide.
    m_backgroundPen = QPen(m_colours[BackgroundColour], 2);
    m_foregroundPen = QPen(m_colours[ForegroundColour], 2);
    m_foregroundOnPen = QPen(m_colours[ForegroundOnColour], 2);
    // A one-pixel checkerboard; its set pixels take the colour it is used with.
    m_halftoneBrush = QBrush(Qt::Dense4Pattern);
}

// ---------------------------------------------------------------- the disabled look

void GlobalStyle::PaintContent(QPainter* painter, const QRect& area, bool disabled,
                               const std::function<void(QPainter&)>& paint) const
{
    if (!painter || !paint)
        return;
    if (!disabled) {
        paint(*painter);
        return;
    }
    // A disabled control with an empty area draws nothing.
    if (area.isEmpty())
        return;
    // The content goes onto a clear layer first, so it greys and sinks as one
    // picture: a thumb does not let the channel under it show through.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The layer is sized in device pixels and then tagged with the ratio, so drawImage places it
    // at the logical size. Example: area 100x20 at ratio 1.5 gives a 150x30 image drawn as 100x20.
    QImage layer((QSizeF(area.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // The inner painter lives in its own scope so it has finished before the scanlines are
        // rewritten.
        QPainter content(&layer);
        content.setFont(painter->font());
        content.setBackground(painter->background());
        // paint works in the outer painter's coordinates, so the area's top-left is moved to the
        // layer's origin.
        content.translate(-area.topLeft());
        paint(content);
    }
    for (int y = 0; y < layer.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(layer.scanLine(y));
        for (int x = 0; x < layer.width(); ++x) {
            // A grey computed from premultiplied channels never exceeds the alpha, so each pixel
            // stays a valid premultiplied value.
            const int grey = qGray(line[x]); // premultiplied: the grey stays within the alpha
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    painter->save();
    // The disabled opacity multiplies the painter's existing opacity; 0.8 becomes 0.4.
    painter->setOpacity(painter->opacity() * DisabledOpacity);
    painter->drawImage(area.topLeft(), layer);
    painter->restore();
}

void GlobalStyle::SetDisabledColours(QPalette* palette) const
{
    if (!palette)
        return;
    // Only the Disabled colour group is changed, and only these four text roles.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        palette->setColor(QPalette::Disabled, role, m_colours[DisabledColour]);
}

// ---------------------------------------------------------------- painting

QBrush GlobalStyle::OnCtlColor(const QBrush& defaultBrush, QPainter* painter, int ctlType) const
{
    // The pen and background are set for every control type, including those that get defaultBrush
    // back.
    if (painter) {
        painter->setPen(m_colours[ForegroundColour]);
        painter->setBackground(m_colours[BackgroundColour]);
    }
    switch (ctlType) {
    case CTLCOLOR_MSGBOX:
    case CTLCOLOR_EDIT:
    case CTLCOLOR_LISTBOX:
        return m_backgroundBrush;
    case CTLCOLOR_BTN:
    case CTLCOLOR_STATIC:
        if (painter)
            painter->setBackgroundMode(Qt::TransparentMode);
        // With no brush the caller fills nothing, and the skin painted behind the control stays
        // visible.
        return QBrush(Qt::NoBrush);
    default:
        return defaultBrush;
    }
}

void GlobalStyle::DrawFocusFrame(QPainter* painter, const QRect& rect) const
{
    if (!painter || rect.isEmpty())
        return;
    const Box b = Box::Of(rect);
    // These are four one-pixel strips: top, bottom, left and right, with exclusive edges. The
    // corners are painted twice.
    const QRect edges[] = {QRect(b.l, b.t, b.r - b.l, 1), QRect(b.l, b.b - 1, b.r - b.l, 1), QRect(b.l, b.t, 1, b.b - b.t),
                           QRect(b.r - 1, b.t, 1, b.b - b.t)};
    QBrush dots = m_halftoneBrush;
    dots.setColor(m_colours[FocusColour]);
    const QColor background = painter->background().color();
    for (const QRect& edge : edges) {
        // The strip is filled with the background first, so the gaps in the Dense4Pattern show the
        // painter's background rather than whatever lies under the frame.
        painter->fillRect(edge, background);
        painter->fillRect(edge, dots);
    }
}

bool GlobalStyle::PaintControlBackground(QPainter* painter, QPoint originInParent, const QRect& rect) const
{
    if (painter && !m_skin.isNull())
        painter->drawPixmap(rect.topLeft(), m_skin, QRect(originInParent + rect.topLeft(), rect.size()));
    return true;
}

bool GlobalStyle::PaintDialogBackground(QPainter* painter, const QRect& clientRect, int x, int y) const
{
    if (!painter)
        return true;
    painter->fillRect(clientRect, m_colours[BackgroundColour]);
    if (!m_skin.isNull())
        painter->drawPixmap(QPoint(0, 0), m_skin, QRect(x, y, m_skinWidth, m_skinHeight));
    return true;
}

void GlobalStyle::KeepRectOnScreen(QRect* rect, const QRect& area)
{
    if (!rect)
        return;
    const int right = area.x() + area.width();
    const int bottom = area.y() + area.height();
    // Example: for area x 0 to 100, a rect at x = -10 with width 120 first moves to x = -20 (right
    // edge at 100), then to x = 0, so it overhangs on the right.
    if (rect->x() + rect->width() > right)
        rect->moveLeft(right - rect->width());
    if (rect->y() + rect->height() > bottom)
        rect->moveTop(bottom - rect->height());
    if (rect->x() < area.x())
        rect->moveLeft(area.x());
    if (rect->y() < area.y())
        rect->moveTop(area.y());
}

void GlobalStyle::KeepRectOnScreen(QRect* rect)
{
    if (!rect || !GuiApp())
        return;
    // The screen is chosen by the rectangle's centre first, then by the largest overlap, then the
    // primary screen.
    QScreen* screen = QGuiApplication::screenAt(rect->center());
    if (!screen) {
        // Mostly off every screen: the one it overlaps most.
        qint64 best = 0;
        for (QScreen* candidate : QGuiApplication::screens()) {
            const QRect overlap = candidate->geometry().intersected(*rect);
            // The product is taken in 64 bits so a large overlap cannot overflow int.
            const qint64 area = qint64(overlap.width()) * overlap.height();
            // The strict comparison keeps the first screen on a tie; if nothing overlaps, the
            // screen stays null.
            if (area > best) {
                best = area;
                screen = candidate;
            }
        }
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        KeepRectOnScreen(rect, screen->availableGeometry());
}

ButtonLayout GlobalStyle::TextButtonLayout(const ButtonFace& face)
{
    ButtonLayout layout;
    // Example: a rect of (0, 0, 80, 24) gives focus (2, 2, 76, 20) and content box 5..75 by 3..21.
    // Unpressed, the shift gives QRect(4, 2, 71, 19); pressed, QRect(6, 4, 69, 17).
    const Box focus = Box::Of(face.rect).Deflated(2, 2);
    Box content = focus.Deflated(3, 1);
    const int shift = face.pressed ? 1 : -1; // only the left and top edges move
    content.l += shift;
    content.t += shift;
    if (face.imageList) {
        // The icon is centred vertically; a content height of 19 puts its top at t + (19 - 16) / 2
        // = t + 1.
        layout.icon = QRect(content.l, content.t + (content.b - content.t - 16) / 2, 16, 16);
        content.l += 21; // the gap stays even when no image is drawn
    }
    layout.focus = focus.ToRect();
    layout.content = content.ToRect();
    return layout;
}

ButtonLayout GlobalStyle::InsetButtonLayout(const ButtonFace& face)
{
    ButtonLayout layout;
    // Example: a rect of (0, 0, 20, 20) gives focus (1, 1, 18, 18) and content (2, 2, 16, 16);
    // when pressed the content starts at (3, 3).
    const Box focus = Box::Of(face.rect).Deflated(1, 1);
    Box content = focus.Deflated(1, 1);
    if (face.pressed) {
        content.l += 1;
        content.t += 1;
    }
    layout.focus = focus.ToRect();
    layout.content = content.ToRect();
    return layout;
}

void GlobalStyle::Draw3dFrame(QPainter* painter, const QRect& rect, const QColor& topLeft, const QColor& bottomRight) const
{
    const Box b = Box::Of(rect);
    const int w = b.r - b.l;
    const int h = b.b - b.t;
    if (w <= 0 || h <= 0)
        return;
    // The top and left strips stop one pixel short, so the bottom-right colour owns the top-right
    // and bottom-left corners.
    painter->fillRect(QRect(b.l, b.t, w - 1, 1), topLeft);
    painter->fillRect(QRect(b.l, b.t, 1, h - 1), topLeft);
    painter->fillRect(QRect(b.r - 1, b.t, 1, h), bottomRight);
    painter->fillRect(QRect(b.l, b.b - 1, w, 1), bottomRight);
}

void GlobalStyle::DrawFaceBackground(const ButtonFace& face) const
{
    // Pressed means a flat background-on fill and a sunken frame (shadow at top-left); otherwise
    // the skin shows and the frame is raised.
    if (face.pressed)
        face.painter->fillRect(face.rect, m_colours[BackgroundOnColour]);
    else
        PaintControlBackground(face.painter, face.originInParent, face.rect);
    if (face.pressed)
        Draw3dFrame(face.painter, face.rect, m_colours[ShadowColour], m_colours[HighlightColour]);
    else
        Draw3dFrame(face.painter, face.rect, m_colours[HighlightColour], m_colours[ShadowColour]);
}

namespace {
// The font of a text button's caption: the application's.
QFont ButtonFont(const QPainter* painter)
{
    // ShownButtonText and DrawTextButton both use this font, so the measured text width matches
    // the drawn one.
    if (GuiApp())
        return QGuiApplication::font();
    return painter ? painter->font() : QFont();
}
} // namespace

QString GlobalStyle::ShownButtonText(const ButtonFace& face)
{
    // Only null text skips measuring; empty but non-null text is measured.
    if (face.text.isNull())
        return face.text;
    const int room = TextButtonLayout(face).content.width();
    const QFontMetrics metrics(ButtonFont(face.painter));
    const int flags = Qt::TextSingleLine | Qt::TextShowMnemonic;
    // Measuring with TextShowMnemonic keeps a single "&" from counting towards the width.
    if (metrics.size(flags, face.text).width() <= room)
        return face.text;
    return metrics.elidedText(face.text, Qt::ElideRight, room, Qt::TextShowMnemonic);
}

void GlobalStyle::DrawTextButton(const ButtonFace& face) const
{
    QPainter* p = face.painter;
    if (!p)
        return;
    const ButtonLayout layout = TextButtonLayout(face);
    const QString text = ShownButtonText(face);
    p->save();
    // The transparent mode stops drawText from filling behind the glyphs; the background is also
    // copied into PaintContent's layer.
    p->setBackgroundMode(Qt::TransparentMode);
    p->setBackground(m_colours[face.pressed ? BackgroundOnColour : BackgroundColour]);
    p->setFont(ButtonFont(p));
    // The face background and frame are painted outside PaintContent, so only the content is
    // greyed when disabled.
    DrawFaceBackground(face);
    PaintContent(p, face.rect, face.disabled, [&](QPainter& q) {
        // An index out of range draws no icon, but the 21-pixel gap from the layout remains.
        if (face.imageList && face.imageIndex >= 0 && face.imageIndex < int(face.imageList->size()))
            q.drawPixmap(layout.icon.topLeft(), (*face.imageList)[std::size_t(face.imageIndex)], QRect(0, 0, 16, 16));
        if (!face.text.isNull()) {
            q.setPen(TextColour(face.disabled));
            // A caption's "&" marks its access key (underlined) and "&&" is a plain ampersand.
            q.drawText(layout.content, int(AlignmentOf(face.style)) | Qt::TextSingleLine | Qt::TextShowMnemonic,
                       text);
        }
    });
    p->restore();
    // The focus frame is drawn after restore, over the content and outside the greying.
    if (ShowsFocus(face.focused, face.disabled))
        DrawFocusFrame(p, layout.focus);
}

void GlobalStyle::DrawBitmapButton(const ButtonFace& face) const
{
    QPainter* p = face.painter;
    if (!p)
        return;
    const ButtonLayout layout = InsetButtonLayout(face);
    DrawFaceBackground(face);
    if (face.bitmap && !face.bitmap->isNull())
        PaintContent(p, face.rect, face.disabled, [&](QPainter& q) {
            // The bitmap sits 1 pixel inside the content box, and the source is cut to the content
            // size, so a larger bitmap is cropped.
            q.drawPixmap(layout.content.topLeft() + QPoint(1, 1), *face.bitmap, QRect(QPoint(0, 0), layout.content.size()));
        });
    if (ShowsFocus(face.focused, face.disabled))
        DrawFocusFrame(p, layout.focus);
}

void GlobalStyle::DrawColourButton(const ButtonFace& face) const
{
    QPainter* p = face.painter;
    if (!p)
        return;
    const ButtonLayout layout = InsetButtonLayout(face);
    DrawFaceBackground(face);
    // The swatch fills the whole content box; when disabled it is greyed and drawn at
    // DisabledOpacity.
    PaintContent(p, face.rect, face.disabled, [&](QPainter& q) { q.fillRect(layout.content, face.swatch); });
    if (ShowsFocus(face.focused, face.disabled))
        DrawFocusFrame(p, layout.focus);
}
