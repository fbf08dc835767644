// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/clipboard.h"

#include "vcl/text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace vcl {

void TClipboard::Clear()
{
    QGuiApplication::clipboard()->clear();
}

void TClipboard::SetAsText(const std::string &text)
{
    // A fresh QMimeData carries nothing but the one text format.
    auto *data = new QMimeData;
    data->setText(toQt(text));
    QGuiApplication::clipboard()->setMimeData(data);
}

std::string TClipboard::AsText() const
{
    return fromQt(QGuiApplication::clipboard()->text());
}

TClipboard *Clipboard()
{
    static TClipboard clipboard;
    return &clipboard;
}

} // namespace vcl
