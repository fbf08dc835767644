// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shell/win_types.h"
#include "vcl/control.h"
#include "vcl/menu.h"

#include <QMenuBar>
#include <QPointer>
#include <QWidget>

#include <string>

// Declares the top-level window: a frame around an optional menu bar and, below it, a client
// widget where the controls lie. ReadFormDescription fills in the properties; border style, border
// icons and position are merely stored until the first show applies them. Showing passes through
// setVisible, which runs OnShow. Close and the close box lead to OnClose, directly or, for a modal
// form, through the loop in ShowModal.
class QEventLoop;

namespace vcl {

// A top-level window built from its form description. Closing the
// application's main form ends the application.
class TForm : public QWidget, public TControl
{
    Q_OBJECT
    Q_PROPERTY(QWidget *ActiveControl READ ActiveControl WRITE SetActiveControl)
    Q_PROPERTY(vcl::TBorderIcons BorderIcons READ BorderIcons WRITE SetBorderIcons)
    Q_PROPERTY(vcl::TFormBorderStyle BorderStyle READ BorderStyle WRITE SetBorderStyle)
    Q_PROPERTY(std::string Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int ClientHeight READ ClientHeight WRITE SetClientHeight)
    Q_PROPERTY(int ClientWidth READ ClientWidth WRITE SetClientWidth)
    Q_PROPERTY(std::string HelpFile READ HelpFile WRITE SetHelpFile)
    Q_PROPERTY(vcl::TMainMenu *Menu READ Menu WRITE SetMenu)
    Q_PROPERTY(int PixelsPerInch READ PixelsPerInch WRITE SetPixelsPerInch)
    Q_PROPERTY(vcl::TPosition Position READ Position WRITE SetPosition)
    Q_PROPERTY(int TextHeight READ TextHeight WRITE SetTextHeight)
    Q_PROPERTY(vcl::TCloseEvent OnClose READ OnClose WRITE SetOnClose)
    Q_PROPERTY(vcl::TNotifyEvent OnShow READ OnShow WRITE SetOnShow)
public:
    explicit TForm(QObject *AOwner);
    ~TForm() override;

    QWidget *ActiveControl() const { return m_activeControl; }
    // Only remembered here; setVisible gives it the focus once the window is shown.
    void SetActiveControl(QWidget *control) { m_activeControl = control; }
    TBorderIcons BorderIcons() const { return m_borderIcons; }
    void SetBorderIcons(TBorderIcons icons) { m_borderIcons = icons; }
    TFormBorderStyle BorderStyle() const { return m_borderStyle; }
    // Takes effect at the next layoutFrame and, for the window's buttons, at the first show.
    void SetBorderStyle(TFormBorderStyle style) { m_borderStyle = style; }
    const std::string &Caption() const { return m_caption; }
    void SetCaption(const std::string &caption);
    int ClientHeight() const { return m_client->height(); }
    // Sets the height of the client area; the window grows by the menu bar's height on top of it.
    void SetClientHeight(int height);
    int ClientWidth() const { return m_client->width(); }
    void SetClientWidth(int width);
    const std::string &HelpFile() const { return m_helpFile; }
    void SetHelpFile(const std::string &file) { m_helpFile = file; }
    TMainMenu *Menu() const { return m_menu; }
    void SetMenu(TMainMenu *menu);
    int PixelsPerInch() const { return m_pixelsPerInch; }
    void SetPixelsPerInch(int ppi) { m_pixelsPerInch = ppi; }
    TPosition Position() const { return m_position; }
    void SetPosition(TPosition position) { m_position = position; }
    int TextHeight() const { return m_textHeight; }
    void SetTextHeight(int height) { m_textHeight = height; }
    const TCloseEvent &OnClose() const { return m_onClose; }
    void SetOnClose(TCloseEvent handler) { m_onClose = std::move(handler); }
    const TNotifyEvent &OnShow() const { return m_onShow; }
    void SetOnShow(TNotifyEvent handler) { m_onShow = std::move(handler); }

    // The window's handle, made when it is first asked for.
    platform::HWND Handle();
    // Where the controls lie: the window below its menu bar.
    QWidget *ClientArea() const { return m_client; }
    // Null while the form has no menu. SetMenu deletes the old bar, so a pointer kept from before
    // is then invalid.
    QMenuBar *MenuBar() const { return m_menuBar; }

    void Show() { setVisible(true); }
    void Close();
    // Shows the form with the application's other windows disabled, until
    // ModalResult is set; Close sets mrCancel.
    TModalResult ShowModal();
    TModalResult ModalResult() const { return m_modalResult; }
    // Any value but mrNone ends a running modal loop; outside ShowModal it is just stored.
    void SetModalResult(TModalResult result);

    // Overrides Qt's own entry point, so that Qt's show() runs the first-show setup and OnShow as
    // well.
    void setVisible(bool visible) override;

protected:
    // Reads the form description compiled in under name; a description that
    // does not fit its form is a fault in the program, not in its input.
    void ReadFormDescription(const char *name);

    void closeEvent(QCloseEvent *event) override;
    void FontChanged() override;

private:
    bool CloseQuery() const { return true; }
    void DoClose(TCloseAction &action);
    void prepareFirstShow();
    void layoutFrame();
    void applyTabOrder();

    // A child of the form, freed by Qt along with it. Controls are parented to it, not to the
    // form.
    QWidget *m_client;
    QMenuBar *m_menuBar = nullptr;
    // Becomes null if the menu is destroyed before the form.
    QPointer<TMainMenu> m_menu;
    QPointer<QWidget> m_activeControl;
    TBorderIcons m_borderIcons{biSystemMenu, biMinimize, biMaximize};
    TFormBorderStyle m_borderStyle = bsSizeable;
    std::string m_caption;
    std::string m_helpFile;
    int m_pixelsPerInch = 96;
    TPosition m_position = poDesigned;
    int m_textHeight = 13;
    TCloseEvent m_onClose;
    TNotifyEvent m_onShow;
    // Zero until Handle is first called, which also tells the destructor that there is nothing to
    // remove.
    platform::HWND m_handle = 0;
    TModalResult m_modalResult = mrNone;
    // Set only while ShowModal runs, and not owned. Close and SetModalResult test it to learn
    // whether the form is modal.
    QEventLoop *m_modalLoop = nullptr;
    // Keeps prepareFirstShow to a single run, so later shows leave the window's flags and position
    // as they are.
    bool m_shownOnce = false;
};

} // namespace vcl
