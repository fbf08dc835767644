// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "vcl/label.h"
#include "vcl/menu.h"
#include "vcl/types.h"

#include <string>

namespace KVURLLabel {

// A label that is a link: a left click opens URLTarget through the shell.
// It shows the hand cursor, its clicked colour while the left button is held
// on it, an underline always or only under the pointer, and a popup whose one
// command, "Copy", puts the caption on the clipboard.
// Like any label it takes no keyboard focus (the Help menu reaches the same
// targets); assistive tools see a link they can open and whose popup they
// can show.
// On a dark palette the palette's own link colours stand in for the stored
// blue and purple, made light enough to read.
class TKVURLLabel : public vcl::TLabel
{
    Q_OBJECT
    Q_PROPERTY(std::string URLTarget READ URLTarget WRITE SetURLTarget)
    Q_PROPERTY(vcl::TColor ClickedColor READ ClickedColor WRITE SetClickedColor)
    Q_PROPERTY(std::string Author READ Author WRITE SetAuthor)
    Q_PROPERTY(bool StaticUnderline READ StaticUnderline WRITE SetStaticUnderline)
public:
    Q_INVOKABLE explicit TKVURLLabel(QObject *AOwner);
    ~TKVURLLabel() override;

    const std::string &URLTarget() const { return FURLTarget; }
    void SetURLTarget(const std::string &Value) { FURLTarget = Value; }
    vcl::TColor ClickedColor() const { return FClickedColor; }
    void SetClickedColor(vcl::TColor Value) { FClickedColor = Value; }
    const std::string &Author() const { return FAuthor; }
    void SetAuthor(const std::string &Value) { FAuthorSink = Value; }
    bool StaticUnderline() const { return FStaticUnderline; }

    // What a click does, and the popup below the label, for assistive tools.
    void Activate() { Click(); }
    void ShowPopup();

protected:
    void Click() override;
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void CMMouseEnter() override;
    void CMMouseLeave() override;
    void FontChanged() override;

    void changeEvent(QEvent *event) override;

private:
    void SetStaticUnderline(bool Value);
    void CopyToClipboard(vcl::TObject *Sender);
    void ShowReadableColour();

    std::string FURLTarget;
    vcl::TColor FClickedColor = 0;
    vcl::TColor FSavedColor = 0;
    std::string FAuthor;
    std::string FAuthorSink;
    vcl::TPopupMenu *FPopup = nullptr;
    vcl::TMenuItem *FCopyItem = nullptr;
    bool FStaticUnderline = false;
};

} // namespace KVURLLabel
