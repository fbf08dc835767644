// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/application.h"

#include "platform/shell/service.h"
#include "platform/ui/cursor_resource.h"
#include "vcl/form.h"

#include <QApplication>

namespace vcl {

TApplication *Application = nullptr;

TApplication::TApplication(QObject *AOwner) : TComponent(AOwner)
{
    Application = this;
    // Closing the main form ends the program, not closing the last window.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(platform::loadMainIcon());
}

TApplication::~TApplication()
{
    for (auto it = m_forms.rbegin(); it != m_forms.rend(); ++it)
        delete it->data();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize() {}

// The title stays the program's own: as Qt's display name it would be appended
// to every window's caption, where the captions must stand as they are given.
void TApplication::SetTitle(const std::string &title)
{
    m_title = title;
}

void TApplication::InsertForm(TForm *form)
{
    m_forms.emplace_back(form);
}

void TApplication::Run()
{
    if (m_mainForm && !m_terminated)
        m_mainForm->Show();
    if (!m_terminated)
        QApplication::exec();
}

void TApplication::Terminate()
{
    m_terminated = true;
    QApplication::quit();
}

bool TApplication::HelpCommand(platform::UINT Command, platform::ULONG_PTR Data)
{
    bool callHelp = true;
    bool result = false;
    if (m_onHelp)
        result = m_onHelp(static_cast<platform::WORD>(Command), Data, callHelp);
    if (!callHelp)
        return result;
    auto *active = qobject_cast<TForm *>(QApplication::activeWindow());
    if (active && !active->HelpFile().empty())
        return platform::WinHelpA(active->Handle(), active->HelpFile().c_str(), Command, Data);
    if (!m_helpFile.empty() && m_mainForm)
        return platform::WinHelpA(m_mainForm->Handle(), m_helpFile.c_str(), Command, Data);
    return false;
}

} // namespace vcl
