// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPalette>

namespace KVURLLabel {

// The contrast of two colours as the web's accessibility guidelines measure
// it, from 1 (the same) to 21 (black on white).
double contrastRatio(const QColor &a, const QColor &b);

// A palette whose text is lighter than its window.
bool isDarkPalette(const QPalette &palette);

// The least change of colour that reads at 4.5:1 on background: mixed step
// by step towards towards (the palette's own text colour), white at worst.
QColor readableOn(const QColor &colour, const QColor &background, const QColor &towards);

} // namespace KVURLLabel
