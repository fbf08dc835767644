// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/KVURLLabel.h"

#include "components/link_colour.h"
#include "components/url_label_accessible.h"

#include "build_settings.h"
#include "platform/shell/service.h"
#include "vcl/clipboard.h"
#include "vcl/screen.h"
#include "vcl/text.h"

#include <QApplication>

#include <algorithm>

namespace KVURLLabel {
namespace {

constexpr vcl::TCursor HandCursor = 5;

// Anything up to the space counts as a blank, control characters and NUL included.
bool IsBlank(const std::string &S)
{
    return std::all_of(S.begin(), S.end(),
                       [](char C) { return static_cast<unsigned char>(C) <= ' '; });
}

// The label's accessible object may be made while its base is being built
// (a caption set with the bridge on makes one, and it is kept): the factory
// that makes it a link has to be in place before then.
QObject *withAccessibleLink(QObject *owner)
{
    installAccessibleLink();
    return owner;
}

} // namespace

TKVURLLabel::TKVURLLabel(QObject *AOwner) : vcl::TLabel(withAccessibleLink(AOwner))
{
    FAuthor = settings::URLLabelCredit;
    SetCaption(settings::URLLabelTarget);
    SetTransparent(true);
    // Every label loads it again; a failed load empties the entry.
    vcl::Screen->SetCursors(HandCursor, platform::LoadCursorA(platform::HInstance, "TANGAN"));
    SetCursor(HandCursor);
    FClickedColor = vcl::clPurple;
    Font()->SetColor(vcl::clBlue);
    Font()->SetStyle(Font()->Style() + vcl::fsUnderline);
    FURLTarget = settings::URLLabelTarget;
    FStaticUnderline = true;
    FPopup = new vcl::TPopupMenu(this);
    FCopyItem = new vcl::TMenuItem(FPopup);
    FCopyItem->SetCaption(vcl::fromQt(tr("Copy")));
    FCopyItem->SetOnClick([this](vcl::TObject *Sender) { CopyToClipboard(Sender); });
    FPopup->Items()->Add(FCopyItem);
    SetPopupMenu(FPopup);
}

TKVURLLabel::~TKVURLLabel()
{
    delete FPopup;
}

void TKVURLLabel::Click()
{
    vcl::TLabel::Click();
    // Only the blank test trims: the shell gets the target as it was given.
    if (IsBlank(FURLTarget))
        return;
    platform::ShellExecuteA(platform::GetDesktopWindow(), "open", FURLTarget.c_str(), nullptr,
                            nullptr, platform::SW_SHOWNORMAL);
}

void TKVURLLabel::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    if (Button == vcl::mbLeft) {
        FSavedColor = Font()->Color();
        Font()->SetColor(FClickedColor);
    }
    vcl::TLabel::MouseDown(Button, Shift, X, Y);
}

void TKVURLLabel::MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    if (Button == vcl::mbLeft)
        Font()->SetColor(FSavedColor);
    vcl::TLabel::MouseUp(Button, Shift, X, Y);
}

void TKVURLLabel::CMMouseEnter()
{
    vcl::TLabel::CMMouseEnter();
    if (!FStaticUnderline)
        Font()->SetStyle(Font()->Style() + vcl::fsUnderline);
}

void TKVURLLabel::CMMouseLeave()
{
    if (!FStaticUnderline)
        Font()->SetStyle(Font()->Style() - vcl::fsUnderline);
    vcl::TLabel::CMMouseLeave();
}

void TKVURLLabel::SetStaticUnderline(bool Value)
{
    if (Value == FStaticUnderline)
        return;
    FStaticUnderline = Value;
    if (Value)
        Font()->SetStyle(Font()->Style() + vcl::fsUnderline);
    else
        Font()->SetStyle(Font()->Style() - vcl::fsUnderline);
}

void TKVURLLabel::ShowPopup()
{
    if (PopupMenu()) {
        const QPoint below = mapToGlobal(QPoint(0, height()));
        PopupMenu()->Popup(below.x(), below.y());
    }
}

void TKVURLLabel::FontChanged()
{
    vcl::TLabel::FontChanged();
    ShowReadableColour();
}

void TKVURLLabel::changeEvent(QEvent *event)
{
    vcl::TLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        ShowReadableColour();
}

// Under a light palette the stored colours show as they are. Under a dark one
// pure blue and purple are all but unreadable: the palette's link colours
// take their place, lightened where they still read poorly.
void TKVURLLabel::ShowReadableColour()
{
    // The label is transparent: what lies around it is its parent's palette.
    const QPalette around = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    QColor shown = vcl::toQColor(Font()->Color());
    if (isDarkPalette(around)) {
        if (Font()->Color() == vcl::clBlue)
            shown = around.color(QPalette::Link);
        else if (Font()->Color() == FClickedColor)
            shown = around.color(QPalette::LinkVisited);
        shown =
            readableOn(shown, around.color(QPalette::Window), around.color(QPalette::WindowText));
    }
    QPalette p = palette();
    if (p.color(QPalette::WindowText) == shown)
        return;
    p.setColor(QPalette::WindowText, shown);
    setPalette(p);
}

void TKVURLLabel::CopyToClipboard(vcl::TObject *)
{
    vcl::Clipboard()->Clear();
    vcl::Clipboard()->SetAsText(Caption());
}

} // namespace KVURLLabel
