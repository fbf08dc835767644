// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/status_bar.h"

#include "vcl/text.h"

namespace vcl {

// Keeps a status bar's panels, each shown by a sunken label, in step with Qt's layout. Adding a
// panel or changing its width ends in UpdatePanels, which takes every label out and puts it back
// in order.
TStatusPanel::TStatusPanel(TStatusBar *bar, QLabel *label) : QObject(bar), m_label(label) {}

void TStatusPanel::SetText(const std::string &text)
{
    m_text = text;
    m_label->setText(toQt(text));
}

void TStatusPanel::SetWidth(int width)
{
    m_width = width;
    static_cast<TStatusBar *>(parent())->UpdatePanels();
}

QObject *TStatusPanels::Add()
{
    auto *label = new QLabel(m_bar);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setTextFormat(Qt::PlainText);
    m_bar->addWidget(label);
    m_panels.push_back(new TStatusPanel(m_bar, label));
    m_bar->UpdatePanels();
    return m_panels.back();
}

TStatusBar::TStatusBar(QObject *AOwner)
    : QStatusBar(parentWidgetFor(AOwner)), TControl(this), m_panels(new TStatusPanels(this))
{
    setSizeGripEnabled(true);
}

TStatusBar::~TStatusBar()
{
    // The list has no QObject parent to delete it; the panels and labels are children of the bar.
    delete m_panels;
}

void TStatusBar::UpdatePanels()
{
    for (int i = 0; i < m_panels->Count(); ++i) {
        QLabel *label = m_panels->Items(i)->Label();
        const bool last = i == m_panels->Count() - 1;
        removeWidget(label);
        // With widths 50, 80 and 100, the first two are fixed and the third stretches from 0.
        label->setMinimumWidth(last ? 0 : m_panels->Items(i)->Width());
        label->setMaximumWidth(last ? QWIDGETSIZE_MAX : m_panels->Items(i)->Width());
        addWidget(label, last ? 1 : 0);
        // removeWidget hid the label.
        label->show();
    }
}

} // namespace vcl
