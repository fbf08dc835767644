// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vcl {

// Makes assistive tools see the VCL's plain widgets as what they are, where
// a plain widget would show as a nameless filler: a TForm as a dialog when
// its border is a dialog's and a window otherwise; a TBevel line as a
// separator, and a box or frame as a group named by the first label inside
// it. Once per process, before the first such widget is made.
void installAccessibleRoles();

} // namespace vcl
