// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/check_box.h"

#include "vcl/text.h"

namespace vcl {

// Keeps the caption beside Qt's text and translates between Qt's check state and the VCL's.
TCheckBox::TCheckBox(QObject *AOwner) : QCheckBox(parentWidgetFor(AOwner)), TControl(this) {}

void TCheckBox::SetCaption(const std::string &caption)
{
    m_caption = caption;
    setText(toQt(caption));
}

TCheckBoxState TCheckBox::State() const
{
    switch (checkState()) {
    case Qt::Checked:
        return cbChecked;
    case Qt::PartiallyChecked:
        return cbGrayed;
    case Qt::Unchecked:
        break;
    }
    return cbUnchecked;
}

void TCheckBox::SetState(TCheckBoxState state)
{
    // Indexed by the state's value, so the order must match TCheckBoxState.
    static constexpr Qt::CheckState qt[] = {Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked};
    // Qt turns tristate on for PartiallyChecked, so cbGrayed also makes AllowGrayed true.
    setCheckState(qt[state]);
}

} // namespace vcl
