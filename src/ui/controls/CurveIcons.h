#pragma once
// The 16-pixel icon strips of the value menus, drawn in code: each picture
// is the curve that its value's name describes. Strip 162 shows the glide
// curves ("Linear", "Slowest" ... "Fastest": how the pitch moves from the
// old note to the new one over the glide time), strip 164 the velocity
// curves ("Linear", "Compress", "Exp. Range 1", "Shft Up & Comp 2", ...: the
// velocity played against the velocity the module uses).

#include "module/NameLists.h"

#include <QColor>
#include <QPixmap>

#include <functional>
#include <optional>
#include <vector>

namespace curveicons {

inline constexpr int GlideCurveStrip = 162;
inline constexpr int VelocityCurveStrip = 164;
inline constexpr int IconSize = 16;

/// The curve a value's name describes, from 0..1 to 0..1; nothing for a
/// strip this program does not draw or a name it does not know.
std::optional<std::function<double(double)>> CurveOfName(int strip, const QString& name);

/// The strip: picture i for value i (0 ... the highest value named), the
/// curve in ink inside a faint frame, on a transparent ground. Empty for a
/// strip this program does not draw. Values without a known curve get an
/// empty picture.
std::vector<QPixmap> MakeStrip(int strip, const NameMap& values, const QColor& ink);

} // namespace curveicons
