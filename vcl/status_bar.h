// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "vcl/control.h"

#include <QLabel>
#include <QStatusBar>

#include <string>
#include <vector>

namespace vcl {

// Splits a status bar into the bar itself, a list of panels and the panels, each of which pairs
// its text and width with a label. The list creates panels through Add, and a panel reports a new
// width to its bar, which lays all of them out again. The bar is the QObject parent of the panels
// but deletes the list itself.
class TStatusBar;

class TStatusPanel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::string Text READ Text WRITE SetText)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
public:
    TStatusPanel(TStatusBar *bar, QLabel *label);

    const std::string &Text() const { return m_text; }
    void SetText(const std::string &text);
    int Width() const { return m_width; }
    // The width of the last panel is kept but not applied until another panel follows it.
    void SetWidth(int width);
    QLabel *Label() const { return m_label; }

private:
    // A child widget of the bar, not owned by the panel.
    QLabel *m_label;
    std::string m_text;
    int m_width = 50;
};

class TStatusPanels : public QObject
{
    Q_OBJECT
public:
    explicit TStatusPanels(TStatusBar *bar) : QObject(), m_bar(bar) {}

    // Returns the new panel, which belongs to the bar and not to the caller.
    Q_INVOKABLE QObject *Add();
    int Count() const { return static_cast<int>(m_panels.size()); }
    TStatusPanel *Items(int index) const { return m_panels.at(index); }

private:
    TStatusBar *m_bar;
    std::vector<TStatusPanel *> m_panels;
};

// A status bar of panels; as in the VCL, the last panel reaches to the
// bar's right edge.
class TStatusBar : public QStatusBar, public TControl
{
    Q_OBJECT
    Q_PROPERTY(vcl::TStatusPanels *Panels READ Panels)
    Q_PROPERTY(bool SimplePanel READ SimplePanel WRITE SetSimplePanel)
    Q_PROPERTY(bool SizeGrip READ SizeGrip WRITE SetSizeGrip)
public:
    Q_INVOKABLE explicit TStatusBar(QObject *AOwner);
    ~TStatusBar() override;

    TStatusPanels *Panels() const { return m_panels; }
    bool SimplePanel() const { return m_simplePanel; }
    void SetSimplePanel(bool simple) { m_simplePanel = simple; }
    bool SizeGrip() const { return isSizeGripEnabled(); }
    void SetSizeGrip(bool grip) { setSizeGripEnabled(grip); }

    // Lays the panels out again after one was added or resized.
    void UpdatePanels();

private:
    TStatusPanels *m_panels;
    bool m_simplePanel = false;
};

} // namespace vcl
