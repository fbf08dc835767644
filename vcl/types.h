// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "vcl/set.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <stdexcept>

namespace vcl {
// Declares the VCL's basic names as C++ types and constants for use by controls and streaming.
// Q_NAMESPACE gives the namespace a meta-object, with which Q_ENUM_NS registers the enums so that
// their members can be found by name, as the form reader does for enum properties. Events are
// std::function types, and the declarations at the end let them and the sets travel in a QVariant.
Q_NAMESPACE

using TObject = QObject;

using TNotifyEvent = std::function<void(TObject *Sender)>;

// TCloseEvent passes this by reference, so a handler answers by assigning to it.
enum TCloseAction { caNone, caHide, caFree, caMinimize };
Q_ENUM_NS(TCloseAction)
using TCloseEvent = std::function<void(TObject *Sender, TCloseAction &Action)>;

using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;

// Colours as the VCL keeps them: low byte red, then green, then blue; values
// with the top byte set name a system colour.
using TColor = std::int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
// Blue is the third byte, so navy is 0x800000, while 0x000080 is maroon.
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clWhite = 0xFFFFFF;
// 0xFF000008 does not fit a signed 32-bit integer, hence the cast; the stored value is negative,
// -16777208.
constexpr TColor clWindowText = static_cast<TColor>(0xFF000008);
constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000F);

constexpr int ANSI_CHARSET = 0;
constexpr int DEFAULT_CHARSET = 1;

// The member names are the spellings used in descriptions, such as [fsBold], so renaming one stops
// stored forms from loading.
enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
Q_ENUM_NS(TFontStyle)
using TFontStyles = Set<TFontStyle, std::uint8_t>;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
Q_ENUM_NS(TMouseButton)
enum TShiftStateMember { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
Q_ENUM_NS(TShiftStateMember)
using TShiftState = Set<TShiftStateMember, std::uint8_t>;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
Q_ENUM_NS(TAlign)

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
Q_ENUM_NS(TFormBorderStyle)
enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
Q_ENUM_NS(TBorderIcon)
using TBorderIcons = Set<TBorderIcon, std::uint8_t>;

enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter };
Q_ENUM_NS(TPosition)

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
Q_ENUM_NS(TBevelShape)
enum TBevelStyle { bsLowered, bsRaised };
Q_ENUM_NS(TBevelStyle)

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList };
Q_ENUM_NS(TComboBoxStyle)

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
Q_ENUM_NS(TCheckBoxState)

using TCursor = int;
constexpr TCursor crDefault = 0;

// The VCL's assignment error: raised where a contract says an error passes
// to the caller.
class EConvertError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace vcl

// The macro specialises a Qt template, so it must stand outside the namespace and use qualified
// names.
Q_DECLARE_METATYPE(vcl::TNotifyEvent)
Q_DECLARE_METATYPE(vcl::TCloseEvent)
Q_DECLARE_METATYPE(vcl::TFontStyles)
Q_DECLARE_METATYPE(vcl::TBorderIcons)
