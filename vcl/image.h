// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "vcl/control.h"

#include <QLabel>

#include <string>

namespace vcl {

// A picture on a form. The description names a picture built into the
// program (Picture = 'MAINICON') where the VCL would store its bytes.
class TImage : public QLabel, public TControl
{
    Q_OBJECT
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
    Q_PROPERTY(std::string Picture READ Picture WRITE SetPicture)
    Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)
public:
    Q_INVOKABLE explicit TImage(QObject *AOwner);

    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);
    // The name of a built-in picture; an unknown name shows none.
    const std::string &Picture() const { return m_picture; }
    void SetPicture(const std::string &name);
    bool Transparent() const { return !autoFillBackground(); }
    void SetTransparent(bool transparent) { setAutoFillBackground(!transparent); }

protected:
    void AdjustSize() override;

private:
    bool m_autoSize = false;
    std::string m_picture;
};

} // namespace vcl
