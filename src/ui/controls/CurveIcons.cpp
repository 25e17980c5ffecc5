/*
 * Turns the name of a menu value into a curve and draws that curve as a 16-pixel icon. The curve
 * comes from matching words in the trimmed name, in a fixed order of tests, and yields a function
 * from 0..1 to 0..1 or nothing. MakeStrip walks the values from 0 to the highest one named, at
 * most 256 of them. It gives each value one transparent pixmap, drawing axes and the curve only
 * where a curve was found, so picture i always belongs to value i.
 */
#include "ui/controls/CurveIcons.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace curveicons {

namespace {

using Curve = std::function<double(double)>;

/// The number that ends a name ("Extreme Comp 3" -> 3); 1 without one.
int TrailingNumber(const QString& name)
{
    // section(-1) takes the text after the last space, or the whole name when it has none: "Exp.
    // Range 2" gives "2" and so 2, while "Compress" does not parse and gives 1.
    const QString last = name.section(QLatin1Char(' '), -1);
    bool ok = false;
    const int n = last.toInt(&ok);
    return ok ? n : 1;
}

// Apart from an exact "Linear", the name must hold exactly one of "Slow" and "Fast"; a name with
// both or with neither has no curve.
std::optional<Curve> GlideCurve(const QString& name)
{
    if (name.compare(QLatin1String("Linear"), Qt::CaseInsensitive) == 0)
        return Curve([](double x) { return x; });
    const bool slow = name.contains(QLatin1String("Slow"), Qt::CaseInsensitive);
    const bool fast = name.contains(QLatin1String("Fast"), Qt::CaseInsensitive);
    if (slow == fast)
        return std::nullopt;
    // The more the name says, the more bent the curve.
    double bend = 1.5;
    // The tests run in this order, so "Slowest" gets 4, "Very Slow" 3, "Slower" 2.2 and a plain
    // "Fast" stays at 1.5.
    if (name.endsWith(QLatin1String("est"), Qt::CaseInsensitive))
        bend = 4;
    else if (name.startsWith(QLatin1String("Very"), Qt::CaseInsensitive))
        bend = 3;
    else if (name.endsWith(QLatin1String("er"), Qt::CaseInsensitive))
        bend = 2.2;
    // A slow glide leaves the old pitch slowly, a fast one reaches the new pitch early.
    if (slow)
        return Curve([bend](double x) { return std::pow(x, bend); });
    // Worked example with bend 4 at x = 0.5: the slow curve gives 0.0625 and this fast one gives
    // 0.9375.
    return Curve([bend](double x) { return 1 - std::pow(1 - x, bend); });
}

// The order of the tests matters because the words overlap: "Exp-Lo" and "Extreme Exp" both
// contain "Exp", and "Shft Up & Comp 2" contains "Comp". The more specific names must be caught
// first.
std::optional<Curve> VelocityCurve(const QString& name)
{
    const auto has = [&](const char* word) { return name.contains(QLatin1String(word), Qt::CaseInsensitive); };
    const int n = TrailingNumber(name);
    if (name.compare(QLatin1String("Linear"), Qt::CaseInsensitive) == 0)
        return Curve([](double x) { return x; });
    if (has("Exp-Lo")) // expanded low, compressed high: an S
        return Curve([](double x) { return x * x * (3 - 2 * x); });
    if (has("Extreme Exp"))
        return Curve([](double x) { return std::pow(x, 4.0); });
    // With n = 1 this is x^(1/3), and with n = 3 it is x^(1/5), which bends harder.
    if (has("Extreme Comp"))
        return Curve([n](double x) { return std::pow(x, 1.0 / (2 + n)); });
    if (has("Shft Up") || has("Shift Up")) {
        // Example "Shft Up & Comp 2": bend = 1/(1+1) = 0.5, so x = 0.25 maps to 0.25 + 0.75 x 0.5
        // = 0.625. Without "Comp" the curve is a straight line from 0.25 up to 1.
        const double bend = has("Comp") ? 1.0 / (1 + 0.5 * n) : 1.0;
        return Curve([bend](double x) { return 0.25 + 0.75 * std::pow(x, bend); });
    }
    // "Exp. Range 1" gives x^1.7 and "Exp. Range 2" gives x^2.4. A name that holds both "Exp" and
    // "Comp" takes this branch.
    if (has("Exp"))
        return Curve([n](double x) { return std::pow(x, 1 + 0.7 * n); });
    if (has("Comp"))
        return Curve([](double x) { return std::pow(x, 0.55); });
    return std::nullopt;
}

} // namespace

std::optional<std::function<double(double)>> CurveOfName(int strip, const QString& name)
{
    switch (strip) {
    // The name is trimmed first, because endsWith and the exact "Linear" match would fail on
    // blanks around it.
    case GlideCurveStrip: return GlideCurve(name.trimmed());
    case VelocityCurveStrip: return VelocityCurve(name.trimmed());
    default: return std::nullopt;
    }
}

std::vector<QPixmap> MakeStrip(int strip, const NameMap& values, const QColor& ink)
{
    std::vector<QPixmap> icons;
    if (strip != GlideCurveStrip && strip != VelocityCurveStrip)
        return icons;
    // rbegin() gives the last key in the map's order. An empty map gives -1, so the loop never
    // runs and the strip comes back empty.
    const int highest = values.empty() ? -1 : values.rbegin()->first;
    for (int value = 0; value <= highest && value < 256; ++value) {
        QPixmap icon(IconSize, IconSize);
        icon.fill(Qt::transparent);
        const auto name = values.find(value);
        // A value missing from the map, or one whose name is unknown, still gets its blank
        // transparent pixmap, which keeps the indices aligned.
        const std::optional<Curve> curve = name == values.end() ? std::nullopt : CurveOfName(strip, name->second);
        if (curve) {
            QPainter p(&icon);
            p.setRenderHint(QPainter::Antialiasing);
            // The axes: left and bottom edges, faint.
            QColor axis = ink;
            axis.setAlphaF(0.45);
            p.setPen(QPen(axis, 1));
            // The lines sit on half-pixel centres so that a 1-pixel pen covers a single pixel
            // column or row instead of blurring over two.
            p.drawLine(QPointF(1.5, 1), QPointF(1.5, 14.5));
            p.drawLine(QPointF(1.5, 14.5), QPointF(15, 14.5));
            QPainterPath path;
            constexpr int steps = 24;
            for (int i = 0; i <= steps; ++i) {
                const double x = double(i) / steps;
                // The clamp keeps any overshoot inside the frame.
                const double y = std::clamp((*curve)(x), 0.0, 1.0);
                // x 0..1 maps to 2.5..15 and y 0..1 maps to 13.5..1, so a higher value is drawn
                // higher. Example: (0.5, 0.5) lands at (8.75, 7.25).
                const QPointF at(2.5 + x * 12.5, 13.5 - y * 12.5);
                if (i == 0)
                    path.moveTo(at);
                else
                    path.lineTo(at);
            }
            p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(path);
        }
        icons.push_back(icon);
    }
    return icons;
}

} // namespace curveicons
