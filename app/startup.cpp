// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"

#include "app/translations.h"
#include "build_settings.h"
#include "forms/uUtama.h"
#include "platform/shell/real_service.h"
#include "vcl/application.h"

#include <QGuiApplication>

int runBrelvox(std::unique_ptr<platform::DriveTable> drives)
{
    installTranslations(QLocale());
    // How a Wayland compositor and the task bar tie the windows to the
    // desktop entry and its icon; the window captions stay as they are.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(settings::AppId));
    auto previous =
        platform::installService(std::make_unique<platform::RealService>(std::move(drives)));
    {
        vcl::TApplication application;
        vcl::Application->Initialize();
        vcl::Application->SetTitle("Brelvox");
        vcl::Application->SetHelpFile("C:\\Morvale\\Software\\Brelvox\\BRELVOX.hlp");
        vcl::Application->CreateForm(MainForm);
        vcl::Application->Run();
    }
    // The application has freed the main window with everything it owns.
    MainForm = nullptr;
    platform::installService(std::move(previous));
    return 0;
}
