// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/form.h"
#include "vcl/accessible_roles.h"

#include "platform/shell/service.h"
#include "vcl/application.h"
#include "vcl/streaming/form_reader.h"
#include "vcl/text.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QScreen>

#include <algorithm>

namespace vcl {

namespace {

// Before the widget exists, so that its accessible object is a form's.
QWidget *withAccessibleRoles(QObject *owner)
{
    installAccessibleRoles();
    return qobject_cast<QWidget *>(owner);
}

} // namespace

TForm::TForm(QObject *AOwner)
    : QWidget(withAccessibleRoles(AOwner), Qt::Window), TControl(this), m_client(new QWidget(this))
{
    registerSetType<TBorderIcons>();
    // A form shows its own font, which its controls then take through FontChanged.
    SetParentFont(false);
    if (auto *app = qobject_cast<TApplication *>(AOwner))
        app->InsertForm(this);
}

TForm::~TForm()
{
    // A handle exists only if Handle was called; its table entry must go with the window.
    if (m_handle)
        platform::handles().windows.remove(m_handle);
}

void TForm::ReadFormDescription(const char *name)
{
    if (const auto error = readComponentResource(this, QStringLiteral(":/forms/") + name))
        qFatal("form description %s, line %d: %s", name, error->line, error->message.c_str());
    layoutFrame();
    // A control may have been aligned while the description was still being read, before its
    // parent had its final size, so each direct child is aligned again.
    for (QWidget *w : m_client->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (auto *control = dynamic_cast<TControl *>(w))
            control->Realign();
    applyTabOrder();
}

void TForm::applyTabOrder()
{
    std::vector<TControl *> controls;
    for (QWidget *w : m_client->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (auto *control = dynamic_cast<TControl *>(w); control && control->TabOrder() >= 0)
            controls.push_back(control);
    // The sort is stable, so controls with equal TabOrder keep the order in which they were found.
    // Those with a negative one were left out above.
    std::stable_sort(controls.begin(), controls.end(),
                     [](auto *a, auto *b) { return a->TabOrder() < b->TabOrder(); });
    // Links neighbours pairwise: orders 2, 0, 1 are sorted to 0, 1, 2 and linked 0 to 1, then 1 to
    // 2.
    for (std::size_t i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls[i - 1]->Widget(), controls[i]->Widget());
}

void TForm::SetCaption(const std::string &caption)
{
    m_caption = caption;
    setWindowTitle(toQt(caption));
}

void TForm::SetClientHeight(int height)
{
    m_client->resize(m_client->width(), height);
    layoutFrame();
}

void TForm::SetClientWidth(int width)
{
    m_client->resize(width, m_client->height());
    layoutFrame();
}

void TForm::SetMenu(TMainMenu *menu)
{
    m_menu = menu;
    // The bar does not own the actions added to it, so they outlive it. Deleting null on the first
    // call does nothing.
    delete m_menuBar;
    m_menuBar = nullptr;
    if (menu) {
        m_menuBar = new QMenuBar(this);
        for (int i = 0; i < menu->Items()->Count(); ++i)
            m_menuBar->addAction(menu->Items()->Items(i)->Action());
    }
    layoutFrame();
}

void TForm::layoutFrame()
{
    // The window is sized around the client area: a 400 by 300 client under a menu bar 22 high
    // lies at y 22 in a 400 by 322 window.
    const int menuHeight = m_menuBar ? m_menuBar->sizeHint().height() : 0;
    if (m_menuBar)
        m_menuBar->setGeometry(0, 0, m_client->width(), menuHeight);
    m_client->move(0, menuHeight);
    const QSize size(m_client->width(), menuHeight + m_client->height());
    if (m_borderStyle == bsSizeable || m_borderStyle == bsSizeToolWin)
        resize(size);
    else
        setFixedSize(size);
}

void TForm::FontChanged()
{
    TControl::FontChanged();
    // Searches all levels, so nested controls are reached too; those with their own font ignore
    // the call.
    for (QWidget *w : m_client->findChildren<QWidget *>())
        if (auto *control = dynamic_cast<TControl *>(w))
            control->ParentFontChanged(*Font());
}

platform::HWND TForm::Handle()
{
    if (!m_handle)
        m_handle = platform::handles().windows.add(QPointer<QWidget>(this));
    return m_handle;
}

void TForm::prepareFirstShow()
{
    // CustomizeWindowHint drops Qt's default decorations, leaving the buttons named here.
    Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (m_borderStyle == bsDialog) {
        flags |= Qt::Dialog | Qt::WindowCloseButtonHint;
    } else {
        flags |= Qt::Window;
        if (m_borderIcons.contains(biSystemMenu))
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (m_borderIcons.contains(biMinimize))
            flags |= Qt::WindowMinimizeButtonHint;
        if (m_borderIcons.contains(biMaximize) && m_borderStyle == bsSizeable)
            flags |= Qt::WindowMaximizeButtonHint;
    }
    // Changing the flags hides a window, so this has to happen before it is shown.
    setWindowFlags(flags);
    // SetBorderStyle just stores its value, so the choice between resizable and fixed size is made
    // again here. It precedes the centring, which needs the final size.
    layoutFrame();
    if (m_position == poScreenCenter)
        if (const QScreen *s = screen())
            move(s->availableGeometry().center() - rect().center());
}

void TForm::setVisible(bool visible)
{
    // Hiding, or showing what is already visible, skips OnShow.
    if (!visible || isVisible()) {
        QWidget::setVisible(visible);
        return;
    }
    if (!std::exchange(m_shownOnce, true))
        prepareFirstShow();
    // OnShow runs on the way to the screen, before the window is visible.
    if (m_onShow)
        m_onShow(this);
    QWidget::setVisible(true);
    if (m_activeControl)
        m_activeControl->setFocus(Qt::ActiveWindowFocusReason);
}

void TForm::DoClose(TCloseAction &action)
{
    if (m_onClose)
        m_onClose(this, action);
}

void TForm::Close()
{
    // A modal form just leaves its loop here; ShowModal then calls DoClose, so OnClose runs once.
    if (m_modalLoop) {
        SetModalResult(mrCancel);
        return;
    }
    if (!CloseQuery())
        return;
    // The handler gets this by reference and may change it; without a handler the form hides.
    TCloseAction action = caHide;
    DoClose(action);
    if (action == caNone)
        return;
    if (Application && Application->MainForm() == this)
        Application->Terminate();
    if (action == caMinimize)
        showMinimized();
    else
        hide();
    // Close may be running inside one of the form's own events, so deletion waits for the event
    // loop.
    if (action == caFree)
        deleteLater();
}

void TForm::closeEvent(QCloseEvent *event)
{
    // The close box takes the same path as Close, which decides what hides.
    event->ignore();
    Close();
    // A modal form is still visible at this point, so the event stays ignored and ShowModal hides
    // the form later.
    if (!isVisible())
        event->accept();
}

void TForm::SetModalResult(TModalResult result)
{
    m_modalResult = result;
    if (m_modalLoop && result != mrNone)
        m_modalLoop->quit();
}

TModalResult TForm::ShowModal()
{
    QEventLoop loop;
    m_modalLoop = &loop;
    m_modalResult = mrNone;
    setWindowModality(Qt::ApplicationModal);
    Show();
    for (;;) {
        loop.exec(QEventLoop::DialogExec);
        if (m_modalResult == mrNone) // the application is ending
            break;
        TCloseAction action = caHide;
        if (CloseQuery())
            DoClose(action);
        // An OnClose that sets caNone keeps the dialog open: the result is cleared and the loop
        // runs again.
        if (action != caNone)
            break;
        m_modalResult = mrNone;
    }
    // The loop is a local variable, so the pointer must not outlast this call.
    m_modalLoop = nullptr;
    // Qt applies a change of modality only to a hidden window, so hiding comes first.
    hide();
    setWindowModality(Qt::NonModal);
    return m_modalResult;
}

} // namespace vcl
