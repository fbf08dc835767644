// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "vcl/types.h"

#include <QFont>
#include <QObject>

#include <string>

namespace vcl {

// A control's font as the VCL describes it. Height is negative for the
// character height in pixels, positive for the cell height.
class TFont : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Charset READ Charset WRITE SetCharset)
    Q_PROPERTY(vcl::TColor Color READ Color WRITE SetColor)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(std::string Name READ Name WRITE SetName)
    Q_PROPERTY(vcl::TFontStyles Style READ Style WRITE SetStyle)
public:
    explicit TFont(QObject *parent = nullptr);

    int Charset() const { return m_charset; }
    void SetCharset(int charset);
    TColor Color() const { return m_color; }
    void SetColor(TColor color);
    int Height() const { return m_height; }
    void SetHeight(int height);
    const std::string &Name() const { return m_name; }
    void SetName(const std::string &name);
    TFontStyles Style() const { return m_style; }
    void SetStyle(TFontStyles style);

    void Assign(const TFont &other);
    QFont toQFont() const;

Q_SIGNALS:
    void changed();

private:
    void set(auto &field, auto value);

    int m_charset = DEFAULT_CHARSET;
    TColor m_color = clWindowText;
    int m_height = -11;
    std::string m_name = "MS Sans Serif";
    TFontStyles m_style;
};

// The colour a TColor stands for, on this desktop.
QColor toQColor(TColor color);

} // namespace vcl
