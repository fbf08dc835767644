// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/button.h"

#include "vcl/text.h"

#include <QKeyEvent>

namespace vcl {

// Joins a Qt push button to the VCL's caption and click event: Qt's clicked signal leads to the
// virtual Click, which calls the stored handler if there is one.
TButton::TButton(QObject *AOwner) : QPushButton(parentWidgetFor(AOwner)), TControl(this)
{
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { Click(); });
}

void TButton::SetCaption(const std::string &caption)
{
    m_caption = caption;
    setText(toQt(caption));
}

void TButton::Click()
{
    if (m_onClick)
        m_onClick(this);
}

void TButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Emits clicked after a short delay, so Click runs once this handler has returned.
        animateClick();
        return;
    }
    QPushButton::keyPressEvent(event);
}

} // namespace vcl
