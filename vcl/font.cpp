// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/font.h"

#include "vcl/text.h"

#include <QApplication>
#include <QPalette>

namespace vcl {
namespace {

// Families that look like the classic dialog fonts where those are missing.
QStringList familiesFor(const std::string &name)
{
    const QString family = toQt(name);
    if (family == u"MS Sans Serif")
        return {family, QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                QStringLiteral("DejaVu Sans")};
    if (family == u"Times New Roman")
        return {family, QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")};
    return {family};
}

} // namespace

TFont::TFont(QObject *parent) : QObject(parent)
{
    registerSetType<TFontStyles>();
}

void TFont::set(auto &field, auto value)
{
    // An equal value sends no signal, so setting a font property to what it already is leaves a
    // control's ParentFont alone.
    if (field == value)
        return;
    field = value;
    // Sent after the store, because listeners read the new value back from the font.
    Q_EMIT changed();
}

void TFont::SetCharset(int charset)
{
    set(m_charset, charset);
}
void TFont::SetColor(TColor color)
{
    set(m_color, color);
}
void TFont::SetHeight(int height)
{
    set(m_height, height);
}
void TFont::SetName(const std::string &name)
{
    set(m_name, name);
}
void TFont::SetStyle(TFontStyles style)
{
    set(m_style, style);
}

void TFont::Assign(const TFont &other)
{
    m_charset = other.m_charset;
    m_color = other.m_color;
    m_height = other.m_height;
    m_name = other.m_name;
    m_style = other.m_style;
    // One signal for all five fields, so listeners never see a half-copied font. It is sent even
    // when nothing differs.
    Q_EMIT changed();
}

QFont TFont::toQFont() const
{
    QFont f;
    f.setFamilies(familiesFor(m_name));
    f.setStyleHint(m_name == "Times New Roman" ? QFont::Serif : QFont::SansSerif);
    // A height of -11 gives 11 pixels, and 16 gives 16 * 4 / 5 = 12, rounded down. Zero leaves
    // Qt's default size.
    if (m_height < 0)
        f.setPixelSize(-m_height);
    else if (m_height > 0)
        f.setPixelSize(m_height * 4 / 5); // a cell height holds the internal leading too
    f.setBold(m_style.contains(fsBold));
    f.setItalic(m_style.contains(fsItalic));
    f.setUnderline(m_style.contains(fsUnderline));
    f.setStrikeOut(m_style.contains(fsStrikeOut));
    return f;
}

QColor toQColor(TColor color)
{
    const auto bits = static_cast<std::uint32_t>(color);
    // A nonzero top byte marks a desktop colour, picked by the low byte from the palette as it is
    // at the time of the call.
    if (bits & 0xFF000000u) {
        const QPalette palette = QApplication::palette();
        switch (bits & 0xFFu) {
        case 0x08: // window text
            return palette.color(QPalette::WindowText);
        case 0x0F: // button face
            return palette.color(QPalette::Button);
        default:
            return palette.color(QPalette::Window);
        }
    }
    // Red is in the lowest byte: 0x000080FF becomes red 255, green 128, blue 0.
    return QColor(int(bits & 0xFF), int((bits >> 8) & 0xFF), int((bits >> 16) & 0xFF));
}

} // namespace vcl
