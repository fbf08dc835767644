// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "vcl/control.h"

#include <QPushButton>

#include <string>

namespace vcl {

// A push button. Space or Enter while it has the focus clicks it; it is
// neither a default nor a cancel button, so Escape does nothing.
class TButton : public QPushButton, public TControl
{
    Q_OBJECT
    Q_PROPERTY(std::string Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(vcl::TNotifyEvent OnClick READ OnClick WRITE SetOnClick)
public:
    Q_INVOKABLE explicit TButton(QObject *AOwner);

    const std::string &Caption() const { return m_caption; }
    void SetCaption(const std::string &caption);
    const TNotifyEvent &OnClick() const { return m_onClick; }
    void SetOnClick(TNotifyEvent handler) { m_onClick = std::move(handler); }

    virtual void Click();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::string m_caption;
    TNotifyEvent m_onClick;
};

} // namespace vcl
