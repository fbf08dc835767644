// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "vcl/control.h"

#include <QCheckBox>

#include <string>

namespace vcl {

// A check box whose state lives in the Qt widget, with just the caption stored here. Checked is a
// two-valued view of State, and both setters end in SetState.
class TCheckBox : public QCheckBox, public TControl
{
    Q_OBJECT
    Q_PROPERTY(bool AllowGrayed READ AllowGrayed WRITE SetAllowGrayed)
    Q_PROPERTY(std::string Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
    Q_PROPERTY(vcl::TCheckBoxState State READ State WRITE SetState)
public:
    Q_INVOKABLE explicit TCheckBox(QObject *AOwner);

    bool AllowGrayed() const { return isTristate(); }
    void SetAllowGrayed(bool allow) { setTristate(allow); }
    const std::string &Caption() const { return m_caption; }
    void SetCaption(const std::string &caption);
    // A grayed box counts as not checked.
    bool Checked() const { return State() == cbChecked; }
    // Either value replaces a grayed state; AllowGrayed stays as it was.
    void SetChecked(bool checked) { SetState(checked ? cbChecked : cbUnchecked); }
    TCheckBoxState State() const;
    void SetState(TCheckBoxState state);

private:
    std::string m_caption;
};

} // namespace vcl
