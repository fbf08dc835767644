// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/link_colour.h"

#include <cmath>

namespace KVURLLabel {
namespace {

// The lowest contrast ratio readableOn accepts.
constexpr double Readable = 4.5;

// Undoes the sRGB curve per channel before weighting; the weights add up to 1, so black gives 0
// and white 1.
double luminance(const QColor &c)
{
    const auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

} // namespace

// The order of the arguments does not matter. The 0.05 keeps black from dividing by zero: white on
// black gives 1.05 / 0.05 = 21.
double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool isDarkPalette(const QPalette &palette)
{
    return luminance(palette.color(QPalette::WindowText)) >
           luminance(palette.color(QPalette::Window));
}

// Mixes in steps of 5 %, so a colour that already reads well returns at step 0. Pure blue on black
// has only 0.1222 / 0.05, about 2.4, and moves on. The second pass restarts from the original
// colour.
QColor readableOn(const QColor &colour, const QColor &background, const QColor &towards)
{
    for (const QColor &target : {towards, QColor(Qt::white)}) {
        for (int step = 0; step <= 20; ++step) {
            const QColor c = mix(colour, target, step / 20.0);
            if (contrastRatio(c, background) >= Readable)
                return c.toRgb();
        }
    }
    return QColor(Qt::white);
}

} // namespace KVURLLabel
