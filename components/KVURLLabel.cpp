#include "components/KVURLLabel.h"

#include "build_settings.h"
#include "platform/shell/service.h"
#include "vcl/clipboard.h"
#include "vcl/screen.h"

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

} // namespace

TKVURLLabel::TKVURLLabel(QObject *AOwner) : vcl::TLabel(AOwner)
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
    FCopyItem->SetCaption("Copy");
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

void TKVURLLabel::CopyToClipboard(vcl::TObject *)
{
    vcl::Clipboard()->Clear();
    vcl::Clipboard()->SetAsText(Caption());
}

} // namespace KVURLLabel
