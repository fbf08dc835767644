// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "vcl/types.h"

#include <string>

namespace vcl {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbHelp };
using TMsgDlgButtons = Set<TMsgDlgBtn, std::uint16_t>;

// A modal message box with the VCL's caption and icon for its type; returns
// the modal result of the button that closed it. Details, when given, are
// the box's detailed text, shown on request under the message.
TModalResult MessageDlg(const std::string &Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                        int HelpCtx, const std::string &Details = {});

} // namespace vcl
