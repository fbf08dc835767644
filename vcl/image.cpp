// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/image.h"

#include "platform/ui/cursor_resource.h"

namespace vcl {
namespace {

// An icon shows its large image, as the VCL draws an icon picture.
constexpr QSize iconSize(32, 32);

QPixmap builtInPicture(const std::string &name)
{
    if (name == "MAINICON")
        return platform::loadMainIcon().pixmap(iconSize);
    return {};
}

} // namespace

TImage::TImage(QObject *AOwner) : QLabel(parentWidgetFor(AOwner)), TControl(this)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetTransparent(false);
}

void TImage::SetAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
    AdjustSize();
}

void TImage::SetPicture(const std::string &name)
{
    m_picture = name;
    setPixmap(builtInPicture(name));
    AdjustSize();
}

void TImage::AdjustSize()
{
    if (m_autoSize && !pixmap().isNull())
        resize(pixmap().deviceIndependentSize().toSize());
}

} // namespace vcl
