// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "vcl/control.h"

#include <QWidget>

namespace vcl {

// A lowered or raised box, frame or line that groups controls.
class TBevel : public QWidget, public TControl
{
    Q_OBJECT
    Q_PROPERTY(vcl::TBevelShape Shape READ Shape WRITE SetShape)
    Q_PROPERTY(vcl::TBevelStyle Style READ Style WRITE SetStyle)
public:
    Q_INVOKABLE explicit TBevel(QObject *AOwner);

    TBevelShape Shape() const { return m_shape; }
    void SetShape(TBevelShape shape);
    TBevelStyle Style() const { return m_style; }
    void SetStyle(TBevelStyle style);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TBevelShape m_shape = bsBox;
    TBevelStyle m_style = bsLowered;
};

} // namespace vcl
