/*
 * Tests GlobalStyle, which supplies the program's colours, a background skin image, button layouts
 * and frames, focus frames, per-control colours and a nested wait cursor. SetUp installs a fresh
 * in-memory settings store and points the documents folder into a temporary directory before
 * Initialise, so every test starts from default settings. The repaint callback only counts calls,
 * which lets a test see when all windows would be redrawn. Drawing tests paint into images
 * pre-filled with a marker colour and compare chosen pixels with the style's colours or with the
 * skin at the matching point.
 */
#include "core/resources/GlobalStyle.h"

#include "core/Settings.h"
#include "platform/SettingsStore.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// gtest prints values with a PrintTo overload for their type when one is visible, so a failed
// QRect comparison shows x, y, width and height.
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

namespace {

class GlobalStyleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store must be in place before SetKeyName and Initialise, so the colours the tests
        // expect are the defaults of an empty store.
        platform::SetCurrentSettingsStore(platform::MakeMemorySettingsStore());
        GetGlobalConfigurations().SetKeyName(QStringLiteral("Settings"));
        // Only the documents folder is set, and it sits inside the temporary directory, so each
        // test's data folder starts empty.
        DataLocations l;
        l.documentsFolder = dir.filePath(QStringLiteral("docs"));
        style.SetDataLocations(l);
        // ReloadColours is expected to call this exactly once per reload.
        style.SetRepaintAllWindows([this] { ++repaints; });
        style.Initialise();
    }
    void TearDown() override
    {
        // Shutdown runs while the memory store is still installed; clearing the store afterwards
        // lets the next SetUp install a fresh one.
        style.Shutdown();
        platform::SetCurrentSettingsStore(nullptr);
    }

    /// A canvas filled with a colour no drawing uses.
    static QImage Canvas(int w, int h)
    {
        // RGB32 has no alpha, so pixels compare as plain colours, and colour (1, 2, 3) marks
        // pixels nothing painted, as the focus frame test checks at the centre.
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(1, 2, 3));
        return image;
    }
    // Skin pixel in skin coordinates, the reference painted pixels are compared with.
    QColor SkinAt(int x, int y) const { return style.Skin().toImage().pixelColor(x, y); }

    // Members are destroyed in reverse order, so the style is gone before the temporary directory
    // is removed.
    QTemporaryDir dir;
    GlobalStyle style;
    int repaints = 0;
};

} // namespace

TEST_F(GlobalStyleTest, ColoursComeFromTheSettingsAndRepaintEveryWindow)
{
    // The style registers itself behind both global accessors, so both return this same object.
    EXPECT_EQ(TheGlobalStyle(), &style);
    EXPECT_EQ(TheGlobalResources(), &style);
    EXPECT_EQ(style.Colour(BackgroundColour), QColor(0x22, 0x26, 0x2A)); // 0x2A2622 is blue 2A, green 26, red 22
    EXPECT_EQ(style.Colour(BackgroundOnColour), QColor(0x64, 0x73, 0x81));

    // Stored colours are 0x00BBGGRR: 0x00112233 gives red 0x33, green 0x22, blue 0x11, and
    // 0x000000FF is pure red.
    const int before = repaints;
    GetGlobalConfigurations().SetDword(ConfigBackgroundColour, 0x00112233);
    GetGlobalConfigurations().SetDword(ConfigFocusColour, 0x000000FF);
    style.ReloadColours();
    EXPECT_EQ(repaints, before + 1);
    EXPECT_EQ(style.ColourRef(BackgroundColour), 0x00112233u);
    EXPECT_EQ(style.Colour(BackgroundColour), QColor(0x33, 0x22, 0x11));
    EXPECT_EQ(style.Colour(FocusColour), QColor(255, 0, 0));
    // The background brush and pen follow the reloaded colour; the pen is 2 pixels wide.
    EXPECT_EQ(style.BackgroundBrush().color(), QColor(0x33, 0x22, 0x11));
    EXPECT_EQ(style.BackgroundPen().color(), QColor(0x33, 0x22, 0x11));
    EXPECT_EQ(style.BackgroundPen().width(), 2);
}

TEST_F(GlobalStyleTest, SkinBacksDialogsAndControls)
{
    // The pixel checks below rely on a 1024 x 768 skin; the 1100 x 800 dialog overruns it by 76
    // pixels to the right and 32 below.
    ASSERT_EQ(style.SkinWidth(), 1024);
    ASSERT_EQ(style.SkinHeight(), 768);

    // A dialog larger than the skin shows the background colour beyond it.
    QImage dialog = Canvas(1100, 800);
    {
        QPainter p(&dialog);
        EXPECT_TRUE(style.PaintDialogBackground(&p, dialog.rect(), 0, 0));
    }
    EXPECT_EQ(dialog.pixelColor(500, 300), SkinAt(500, 300));
    // (1050, 100) lies past the skin's right edge and (100, 790) past its bottom, so both must
    // show the background colour.
    EXPECT_EQ(dialog.pixelColor(1050, 100), style.Colour(BackgroundColour));
    EXPECT_EQ(dialog.pixelColor(100, 790), style.Colour(BackgroundColour));

    // A control at (300, 200) in its parent shows the skin from there.
    QImage control = Canvas(40, 20);
    {
        QPainter p(&control);
        // The origin shifts the skin lookup: control pixel (17, 5) must match skin pixel (317,
        // 205).
        EXPECT_TRUE(style.PaintControlBackground(&p, QPoint(300, 200), control.rect()));
    }
    for (QPoint at : {QPoint(0, 0), QPoint(39, 19), QPoint(17, 5)})
        EXPECT_EQ(control.pixelColor(at), SkinAt(300 + at.x(), 200 + at.y()));
}

namespace {

// Relative luminance as in sRGB: each channel is linearised, divided by 12.92 up to 0.04045 and
// raised to the power 2.4 above it, then weighted 0.2126, 0.7152 and 0.0722; white gives 1, black
// 0.
double Luminance(QColor c)
{
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Contrast ratio from 1 to 21, independent of argument order: white on black gives 1.05 / 0.05 =
// 21.
double Contrast(double a, double b)
{
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace

// Every default text colour reads against what it is drawn on: normal text,
// captions, values and menu entries at 4.5:1 or better, disabled text at 3:1
// or better and still plainly weaker than normal text. The skin is taken at
// its lightest and its darkest 16 x 16 block (a line of text covers about
// that much), so text reads wherever a dialog puts it.
TEST_F(GlobalStyleTest, DefaultTextColoursAreReadableOnWhatIsBehindThem)
{
    const QImage skin = style.Skin().toImage();
    ASSERT_FALSE(skin.isNull());
    // Starting at the opposite extremes makes the first block average replace both.
    double lightest = 0, darkest = 1;
    // Only whole 16 x 16 blocks are averaged over their 256 pixels; a 1024 x 768 skin gives 64 x
    // 48 blocks with no partial edge.
    for (int y = 0; y + 16 <= skin.height(); y += 16)
        for (int x = 0; x + 16 <= skin.width(); x += 16) {
            double sum = 0;
            for (int dy = 0; dy < 16; ++dy)
                for (int dx = 0; dx < 16; ++dx)
                    sum += Luminance(skin.pixelColor(x + dx, y + dy));
            lightest = std::max(lightest, sum / 256);
            darkest = std::min(darkest, sum / 256);
        }
    struct Pair {
        const char* what;
        int text;
        int behind; // a colour slot, or -1 for the skin
        double least;
    };
    const Pair pairs[] = {
        {"labels, captions and values on the skin", ForegroundColour, -1, 4.5},
        {"group captions on the skin", GroupColour, -1, 4.5},
        {"disabled text on the skin", DisabledColour, -1, 3.0},
        {"edit, list and menu entries", ForegroundColour, BackgroundColour, 4.5},
        {"disabled entries", DisabledColour, BackgroundColour, 3.0},
        {"pressed buttons and the chosen menu entry", ForegroundOnColour, BackgroundOnColour, 4.5},
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.what);
        const double text = Luminance(style.Colour(pair.text));
        // Text on the skin must reach the ratio against both the lightest and the darkest block
        // average.
        if (pair.behind < 0) {
            EXPECT_GE(Contrast(text, lightest), pair.least);
            EXPECT_GE(Contrast(text, darkest), pair.least);
        } else {
            EXPECT_GE(Contrast(text, Luminance(style.Colour(pair.behind))), pair.least);
        }
    }
    // Disabled text is plainly weaker than normal text on either background.
    for (double behind : {lightest, Luminance(style.Colour(BackgroundColour))})
        EXPECT_LE(Contrast(Luminance(style.Colour(DisabledColour)), behind),
                  0.75 * Contrast(Luminance(style.Colour(ForegroundColour)), behind));
}

// Colours the user stored are used as stored, whatever the defaults are.
TEST_F(GlobalStyleTest, StoredColoursStayAsStored)
{
    // 0x686159 in BGR order is red 0x59, green 0x61, blue 0x68, exactly what Colour must return.
    GetGlobalConfigurations().SetDword(ConfigBackgroundColour, 0x686159);
    GetGlobalConfigurations().SetDword(ConfigDisabledColour, 0x404040);
    style.ReloadColours();
    EXPECT_EQ(style.Colour(BackgroundColour), QColor(0x59, 0x61, 0x68));
    EXPECT_EQ(style.Colour(DisabledColour), QColor(0x40, 0x40, 0x40));
}

TEST_F(GlobalStyleTest, KeepRectOnScreenMovesWithoutResizing)
{
    struct Row {
        const char* name;
        QRect area, rect, expected;
    };
    // The second screen spans x 1280 up to 3200, so a 300-wide rect at 3100 moves to 2900; on the
    // first screen a rect at 1100 moves to 980, one at y 900 with height 200 moves to 824, and a
    // rect wider than the screen is pinned to the left edge.
    const QRect screen(0, 0, 1280, 1024);
    const QRect second(1280, 0, 1920, 1080);
    const Row rows[] = {
        {"inside stays", screen, QRect(100, 100, 300, 200), QRect(100, 100, 300, 200)},
        {"left of the screen", screen, QRect(-50, 10, 300, 200), QRect(0, 10, 300, 200)},
        {"past the right edge", screen, QRect(1100, 10, 300, 200), QRect(980, 10, 300, 200)},
        {"past the bottom", screen, QRect(10, 900, 300, 200), QRect(10, 824, 300, 200)},
        {"wider than the screen", screen, QRect(200, 10, 1500, 200), QRect(0, 10, 1500, 200)},
        {"larger than the screen", screen, QRect(-9, -9, 2000, 2000), QRect(0, 0, 2000, 2000)},
        {"second screen keeps its place", second, QRect(1300, 50, 300, 200), QRect(1300, 50, 300, 200)},
        {"second screen, off its right", second, QRect(3100, 50, 300, 200), QRect(2900, 50, 300, 200)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QRect r = row.rect;
        GlobalStyle::KeepRectOnScreen(&r, row.area);
        EXPECT_EQ(r, row.expected);
    }

    // Against the real (offscreen) screen.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The rect starts 50 pixels left of the available area and is expected only to move right to
    // its left edge, keeping y and size.
    QRect r(available.x() - 50, available.y() + 10, 100, 50);
    GlobalStyle::KeepRectOnScreen(&r);
    EXPECT_EQ(r, QRect(available.x(), available.y() + 10, 100, 50));
}

TEST_F(GlobalStyleTest, TextButtonLayoutFollowsPressedStateAndIconGap)
{
    std::vector<QPixmap> images;
    ButtonFace face;
    face.rect = QRect(10, 20, 100, 30); // right 110, bottom 50 (exclusive)
    face.pressed = false;
    ButtonLayout released = GlobalStyle::TextButtonLayout(face);
    // The focus box is the face inset by 2 on every side: left 10 + 2 = 12, width 100 - 4 = 96.
    EXPECT_EQ(released.focus, QRect(12, 22, 96, 26));
    EXPECT_EQ(released.content, QRect(14, 22, 91, 25)); // left 15-1, top 23-1, right 105, bottom 47
    face.pressed = true;
    ButtonLayout pressed = GlobalStyle::TextButtonLayout(face);
    // Pressing moves the content's left and top by 2 but keeps its right edge, so the content
    // shrinks rather than shifts.
    EXPECT_EQ(pressed.content.left() - released.content.left(), 2);
    EXPECT_EQ(pressed.content.top() - released.content.top(), 2);
    EXPECT_EQ(pressed.content.right(), released.content.right());
    EXPECT_TRUE(pressed.icon.isNull());

    // An image list leaves the 21-pixel gap even with no image chosen.
    face.imageList = &images;
    // With an image list present the 21-pixel gap is reserved even though index -1 chooses no
    // image.
    face.imageIndex = -1;
    ButtonLayout withIcon = GlobalStyle::TextButtonLayout(face);
    EXPECT_EQ(withIcon.content.left(), pressed.content.left() + 21);
    EXPECT_EQ(pressed.content, QRect(16, 24, 89, 23));
    // The 16 x 16 icon is centred in the 23-pixel content height: 24 + (23 - 16) / 2 = 27 with
    // integer division.
    EXPECT_EQ(withIcon.icon, QRect(16, 24 + (23 - 16) / 2, 16, 16));

    face.pressed = false;
    // The inset layout uses a 1-pixel focus inset and 2-pixel content inset; pressing moves the
    // content by 1 and shrinks it by 1.
    ButtonLayout inset = GlobalStyle::InsetButtonLayout(face);
    EXPECT_EQ(inset.focus, QRect(11, 21, 98, 28));
    EXPECT_EQ(inset.content, QRect(12, 22, 96, 26));
    face.pressed = true;
    EXPECT_EQ(GlobalStyle::InsetButtonLayout(face).content, QRect(13, 23, 95, 25));
}

// Pressed: sunken on the background-on colour. Released: raised over the skin.
TEST_F(GlobalStyleTest, ButtonsDrawRaisedOrSunkenFrames)
{
    struct Row {
        const char* name;
        bool pressed;
        ColourSlot topLeft, bottomRight;
    };
    // Released buttons have highlight on the top and left edges and shadow on the bottom and
    // right; pressed ones swap them.
    for (const Row& row : {Row{"released", false, HighlightColour, ShadowColour}, Row{"pressed", true, ShadowColour, HighlightColour}}) {
        SCOPED_TRACE(row.name);
        QImage image = Canvas(60, 30);
        {
            QPainter p(&image);
            ButtonFace face;
            face.painter = &p;
            face.rect = image.rect();
            face.originInParent = QPoint(400, 300);
            face.pressed = row.pressed;
            face.text = QString(); // no text: only background and frame
            style.DrawTextButton(face);
        }
        EXPECT_EQ(image.pixelColor(5, 0), style.Colour(row.topLeft));
        EXPECT_EQ(image.pixelColor(0, 5), style.Colour(row.topLeft));
        EXPECT_EQ(image.pixelColor(59, 5), style.Colour(row.bottomRight));
        EXPECT_EQ(image.pixelColor(5, 29), style.Colour(row.bottomRight));
        // A released face shows the skin at its origin in the parent plus the pixel: (400 + 30,
        // 300 + 15).
        EXPECT_EQ(image.pixelColor(30, 15), row.pressed ? style.Colour(BackgroundOnColour) : SkinAt(430, 315));
    }

    // A colour button fills its content box with the swatch.
    QImage swatch = Canvas(20, 20);
    {
        QPainter p(&swatch);
        ButtonFace face;
        face.painter = &p;
        face.rect = swatch.rect();
        face.swatch = QColor(200, 10, 10);
        style.DrawColourButton(face);
    }
    EXPECT_EQ(swatch.pixelColor(2, 2), QColor(200, 10, 10));
    EXPECT_EQ(swatch.pixelColor(17, 17), QColor(200, 10, 10));
    // (2, 2) and (17, 17) lie in the swatch's content box, while (1, 1) belongs to the frame
    // around it.
    EXPECT_NE(swatch.pixelColor(1, 1), QColor(200, 10, 10));
}

TEST_F(GlobalStyleTest, FocusFrameAlternatesFocusAndBackgroundColours)
{
    QImage image = Canvas(20, 20);
    const QColor background(0, 0, 255);
    {
        QPainter p(&image);
        // The frame is expected to alternate the focus colour with this painter background, so
        // blue marks the background's pixels.
        p.setBackground(background);
        style.DrawFocusFrame(&p, QRect(2, 2, 16, 16));
    }
    const QColor focus = style.Colour(FocusColour);
    for (int x = 3; x < 17; ++x) {
        SCOPED_TRACE(x);
        EXPECT_NE(image.pixelColor(x, 2), image.pixelColor(x + 1, 2)); // alternate along the edge
        EXPECT_TRUE(image.pixelColor(x, 2) == focus || image.pixelColor(x, 2) == background);
    }
    EXPECT_EQ(image.pixelColor(10, 10), QColor(1, 2, 3)); // inside untouched
}

TEST_F(GlobalStyleTest, ControlColoursByControlKind)
{
    QImage image = Canvas(4, 4);
    QPainter p(&image);
    const QBrush fallback(Qt::red);
    struct Row {
        const char* name;
        int type;
        int brush; // 0 background brush, 1 no brush, 2 the default
    };
    const Row rows[] = {{"edit", CTLCOLOR_EDIT, 0},       {"list box", CTLCOLOR_LISTBOX, 0},
                        {"message box", CTLCOLOR_MSGBOX, 0}, {"static", CTLCOLOR_STATIC, 1},
                        {"button", CTLCOLOR_BTN, 1},       {"dialog", CTLCOLOR_DLG, 2},
                        {"scroll bar", CTLCOLOR_SCROLLBAR, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // One painter serves every row, and the static and button rows switch it to transparent,
        // so each row starts opaque again.
        p.setBackgroundMode(Qt::OpaqueMode);
        const QBrush brush = style.OnCtlColor(fallback, &p, row.type);
        const QBrush expected[] = {style.BackgroundBrush(), QBrush(Qt::NoBrush), fallback};
        EXPECT_EQ(brush, expected[row.brush]);
        EXPECT_EQ(p.backgroundMode(), row.brush == 1 ? Qt::TransparentMode : Qt::OpaqueMode);
        // Every control kind gets the foreground pen and the background colour, whatever brush it
        // returns.
        EXPECT_EQ(p.pen().color(), style.Colour(ForegroundColour));
        EXPECT_EQ(p.background().color(), style.Colour(BackgroundColour));
    }
}

TEST_F(GlobalStyleTest, NestedWaitCursorsRestoreOnlyAtTheOuterEnd)
{
    // Each Push adds one level; only the first installs the wait cursor and only the Pop back to
    // zero removes it.
    WaitCursorState& state = style.GetWaitCursorState();
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    state.Push();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    state.Push();
    state.Pop();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    state.Pop();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // A Pop at zero leaves the count at zero rather than going negative.
    state.Pop(); // unmatched: ignored
    EXPECT_EQ(state.Count(), 0);
}
