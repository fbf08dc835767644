// SPDX-License-Identifier: GPL-3.0-or-later
#include "forms/uUtama.h"

#include "forms/uAbout.h"

#include "build_settings.h"
#include "platform/shell/service.h"
#include "vcl/application.h"
#include "vcl/message_dlg.h"
#include "vcl/text.h"

#include <QPointer>

#include <chrono>
#include <cstring>
#include <utility>

// Runs the main window: it lists removable drives, keeps that list current and cleans the chosen
// ones. FormShow fills the combo box and FDriveRoots side by side, and an index into one is used
// as an index into the other. Drive changes pass through a short timer to RefreshDrives, which
// rebuilds both lists and restores the choice. A clean holds such refreshes back until it ends.
// Closing the form stops the watch before the roots are dropped.
TMainForm *MainForm = nullptr;

TMainForm::TMainForm(QObject *AOwner) : vcl::TForm(AOwner)
{
    ReadFormDescription("TMAINFORM");
    // A stick that is plugged in brings several changes at once: its disk, its
    // partitions, the desktop's mount.
    FRefreshTimer = new QTimer(this);
    FRefreshTimer->setObjectName(QStringLiteral("DriveRefresh"));
    FRefreshTimer->setSingleShot(true);
    FRefreshTimer->setInterval(std::chrono::milliseconds(200));
    connect(FRefreshTimer, &QTimer::timeout, this, &TMainForm::RefreshDrives);
}

void TMainForm::GetDriveShellInfo(char Letter, TDriveShellInfo &Info)
{
    // The shell is asked for the root folder, so 'a' becomes "a:\".
    const char path[] = {Letter, ':', '\\', '\0'};
    platform::SHFILEINFOA info{}; // a lookup that fails hands over nothing
    platform::SHGetFileInfoA(path, 0, &info, sizeof info,
                             platform::SHGFI_ICON | platform::SHGFI_DISPLAYNAME |
                                 platform::SHGFI_TYPENAME | platform::SHGFI_SYSICONINDEX);
    Info.Icon = info.hIcon;
    Info.IconIndex = info.iIcon;
    // strnlen stops at the array's end, so a name that fills it without a terminator is still read
    // within bounds.
    Info.DisplayName.assign(info.szDisplayName,
                            strnlen(info.szDisplayName, sizeof info.szDisplayName));
    Info.TypeName.assign(info.szTypeName, strnlen(info.szTypeName, sizeof info.szTypeName));
}

void TMainForm::FormShow(vcl::TObject *)
{
    // A second showing starts both lists afresh, so they stay parallel.
    cbDrive->Items()->Clear();
    btnClean->SetEnabled(true);
    FDriveRoots = std::make_unique<vcl::TStringList>();
    TDriveShellInfo info;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        const char probe[] = {letter, ':', '\0'};
        // Letters of any other drive type are skipped, so fixed disks never enter the list.
        if (platform::GetDriveTypeA(probe) != platform::DRIVE_REMOVABLE)
            continue;
        GetDriveShellInfo(letter, info);
        cbDrive->Items()->Add(info.DisplayName);
        // Only the texts are kept. The exchange zeroes the handle as it is destroyed, so the info
        // reused for the next letter holds no dead icon.
        if (info.Icon != 0)
            platform::DestroyIcon(std::exchange(info.Icon, 0));
        // Roots are stored in upper case: 'c' - 'a' + 'A' gives "C:". KeepGoneDrive relies on
        // their alphabetical order.
        FDriveRoots->Add({static_cast<char>(letter - 'a' + 'A'), ':'});
    }
    if (cbDrive->Items()->Count() == 0) {
        // "None" has no entry in FDriveRoots, so the lists differ here; the disabled button keeps
        // CleanRoots from indexing the empty one.
        cbDrive->Items()->Add(vcl::fromQt(tr("None")));
        btnClean->SetEnabled(false);
    }
    cbDrive->SetItemIndex(0);
    WatchDrives();
}

void TMainForm::WatchDrives()
{
    if (FWatchingDrives)
        return;
    FWatchingDrives = true;
    // The QPointer turns null when the form is destroyed, so a late notice does nothing.
    platform::OnDrivesChanged([form = QPointer<TMainForm>(this)] {
        if (form)
            form->DrivesChanged();
    });
}

void TMainForm::StopWatchingDrives()
{
    if (FWatchingDrives)
        platform::OnDrivesChanged({});
    // Clearing the flag lets the next FormShow subscribe again. Stopping the timer drops a refresh
    // already due, which would otherwise fill the lists of a closed form.
    FWatchingDrives = false;
    FRefreshTimer->stop();
}

void TMainForm::DrivesChanged()
{
    // A running timer is not restarted, so steady changes cannot put the refresh off for ever:
    // changes at 0, 50 and 150 ms give one refresh at about 200 ms.
    if (!FRefreshTimer->isActive())
        FRefreshTimer->start();
}

void TMainForm::RefreshDrives()
{
    if (FCleaning) {
        FRefreshPending = true;
        return;
    }
    FRefreshPending = false;
    // The list follows the drives; the choice follows only the user. A drive
    // that went away stays chosen, so that a Clean never lands on another one.
    const int chosen = cbDrive->ItemIndex();
    std::string root, name;
    // With only "None" listed the index is 0 but the count is 0 too, so root stays empty and
    // nothing is restored.
    if (FDriveRoots && chosen >= 0 && chosen < FDriveRoots->Count()) {
        root = (*FDriveRoots)[chosen];
        // A gone drive's item text already ends in "(gone)"; taking the saved name keeps the mark
        // from piling up at each refresh.
        name = root == FGoneRoot ? FGoneName : (*cbDrive->Items())[chosen];
    }
    FGoneRoot.clear();
    FGoneName.clear();
    // Clears and refills both lists, so root and name had to be copied before this.
    FormShow(this);
    if (root.empty())
        return;
    for (int i = 0; i < FDriveRoots->Count(); ++i) {
        if ((*FDriveRoots)[i] == root) {
            cbDrive->SetItemIndex(i);
            return;
        }
    }
    KeepGoneDrive(root, name);
}

void TMainForm::KeepGoneDrive(const std::string &root, const std::string &name)
{
    if (FDriveRoots->Count() == 0) {
        cbDrive->Items()->Clear(); // "None"
        btnClean->SetEnabled(true);
    }
    int at = 0;
    // Finds the first root not below the gone one: with "A:" and "C:" listed, "B:" goes in at 1.
    while (at < FDriveRoots->Count() && (*FDriveRoots)[at] < root)
        ++at;
    FDriveRoots->Insert(at, root);
    cbDrive->Items()->Insert(at, vcl::fromQt(tr("%1 (gone)").arg(vcl::toQt(name))));
    cbDrive->SetItemIndex(at);
    FGoneRoot = root;
    FGoneName = name;
}

void TMainForm::BeginClean()
{
    FCleaning = true;
}

void TMainForm::EndClean()
{
    // Must be cleared before the refresh, or RefreshDrives would only postpone itself again.
    FCleaning = false;
    if (FRefreshPending)
        RefreshDrives();
}

void TMainForm::Exit1Click(vcl::TObject *)
{
    Close();
}

std::vector<std::string> TMainForm::CleanRoots() const
{
    std::vector<std::string> roots;
    switch (cbxCleanAll->State()) {
    case vcl::cbUnchecked:
        roots.push_back((*FDriveRoots)[cbDrive->ItemIndex()]);
        break;
    case vcl::cbChecked:
        for (int i = 0; i < cbDrive->Items()->Count(); ++i)
            roots.push_back((*FDriveRoots)[i]);
        break;
    case vcl::cbGrayed:
        break;
    }
    return roots;
}

void TMainForm::btnCleanClick(vcl::TObject *)
{
    // From here to EndClean the lists stay as they are, so both calls of CleanRoots below see the
    // same drives even if a change is told meanwhile.
    BeginClean();
    foMain->SetHandle(static_cast<std::int32_t>(MainForm->Handle()));
    foMain->SourceFiles()->Clear();
    // "A:" becomes "A:\*.*", the contents of the root and not the root itself.
    for (const std::string &root : CleanRoots())
        foMain->SourceFiles()->Add(root + "\\*.*");
    if (foMain->Execute() != 0)
        vcl::MessageDlg(vcl::fromQt(tr("Error while cleaning floppy drive !!")), vcl::mtError,
                        {vcl::mbOK}, 0, platform::LastFileOperationErrors());
    // An empty label removes the volume's name; this call takes the root with its trailing
    // backslash, "A:\".
    if (cbxCleanVol->State() == vcl::cbChecked)
        for (const std::string &root : CleanRoots())
            platform::SetVolumeLabelA((root + "\\").c_str(), "");
    EndClean();
}

void TMainForm::Content1Click(vcl::TObject *)
{
    vcl::Application->HelpCommand(platform::HELP_CONTENTS, 0);
}

void TMainForm::OpenLink(const std::string &target)
{
    platform::ShellExecuteA(platform::GetDesktopWindow(), "open", target.c_str(), nullptr, nullptr,
                            platform::SW_SHOWNORMAL);
}

void TMainForm::ContactAuthor1Click(vcl::TObject *)
{
    OpenLink(std::string("mailto:") + settings::AuthorMail);
}

void TMainForm::MorvaleWeb1Click(vcl::TObject *)
{
    OpenLink(settings::MakerHome);
}

void TMainForm::BrelvoxWeb1Click(vcl::TObject *)
{
    OpenLink(settings::ProductHome);
}

void TMainForm::About1Click(vcl::TObject *)
{
    AboutForm = new TAboutForm(this);
    AboutForm->ShowModal();
    // The form owns the dialog as its parent, but deleting it here keeps closed dialogs from
    // gathering until the main window goes.
    delete std::exchange(AboutForm, nullptr);
}

void TMainForm::FormClose(vcl::TObject *, vcl::TCloseAction &)
{
    // Stopped first, so that no refresh can build the root list again after the reset.
    StopWatchingDrives();
    FDriveRoots.reset();
}
