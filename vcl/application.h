// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shell/win_types.h"
#include "vcl/component.h"

#include <QPointer>

#include <functional>
#include <string>
#include <vector>

namespace vcl {

class TForm;

// Answers a help request itself; sets CallHelp to false to keep the help
// viewer from being called.
using THelpEvent =
    std::function<bool(platform::WORD Command, platform::ULONG_PTR Data, bool &CallHelp)>;

// The application object: title, help file, the forms it owns and the
// message loop. The first form created through CreateForm is the main form.
class TApplication : public TComponent
{
    Q_OBJECT
public:
    explicit TApplication(QObject *AOwner = nullptr);
    ~TApplication() override;

    void Initialize();
    const std::string &Title() const { return m_title; }
    void SetTitle(const std::string &title);
    const std::string &HelpFile() const { return m_helpFile; }
    void SetHelpFile(const std::string &file) { m_helpFile = file; }
    TForm *MainForm() const { return m_mainForm; }
    const THelpEvent &OnHelp() const { return m_onHelp; }
    void SetOnHelp(THelpEvent handler) { m_onHelp = std::move(handler); }

    template<typename T> void CreateForm(T *&Reference)
    {
        Reference = new T(this);
        if (!m_mainForm)
            m_mainForm = Reference;
    }

    // Shows the main form, then dispatches messages until Terminate.
    void Run();
    void Terminate();
    bool Terminated() const { return m_terminated; }

    // Offers a help request to OnHelp, then calls the help viewer with the
    // active form's help file or, lacking one, the application's.
    bool HelpCommand(platform::UINT Command, platform::ULONG_PTR Data);

    // Forms created with the application as owner; the application frees them.
    void InsertForm(TForm *form);

private:
    std::string m_title;
    std::string m_helpFile;
    QPointer<TForm> m_mainForm;
    std::vector<QPointer<TForm>> m_forms;
    THelpEvent m_onHelp;
    bool m_terminated = false;
};

extern TApplication *Application;

} // namespace vcl
