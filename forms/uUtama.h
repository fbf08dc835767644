// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "components/KVSHFileOperation.h"
#include "platform/shell/win_types.h"
#include "vcl/bevel.h"
#include "vcl/button.h"
#include "vcl/check_box.h"
#include "vcl/combo_box.h"
#include "vcl/form.h"
#include "vcl/label.h"
#include "vcl/menu.h"
#include "vcl/status_bar.h"
#include "vcl/string_list.h"

#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What the shell reports about one drive root.
struct TDriveShellInfo
{
    platform::HICON Icon = 0;
    std::int32_t IconIndex = 0;
    std::string DisplayName;
    std::string TypeName;
};

// The main window: the removable drives (found when it is first shown, and
// again whenever they change), the two options, the Clean command and the menu.
class TMainForm : public vcl::TForm
{
    Q_OBJECT
    Q_PROPERTY(vcl::TComboBox *cbDrive MEMBER cbDrive)
    Q_PROPERTY(vcl::TLabel *Label1 MEMBER Label1)
    Q_PROPERTY(vcl::TStatusBar *sbMain MEMBER sbMain)
    Q_PROPERTY(vcl::TCheckBox *cbxCleanAll MEMBER cbxCleanAll)
    Q_PROPERTY(vcl::TButton *btnClean MEMBER btnClean)
    Q_PROPERTY(vcl::TBevel *Bevel1 MEMBER Bevel1)
    Q_PROPERTY(vcl::TMainMenu *mmMain MEMBER mmMain)
    Q_PROPERTY(vcl::TMenuItem *File1 MEMBER File1)
    Q_PROPERTY(vcl::TMenuItem *Help1 MEMBER Help1)
    Q_PROPERTY(vcl::TMenuItem *Exit1 MEMBER Exit1)
    Q_PROPERTY(vcl::TMenuItem *About1 MEMBER About1)
    Q_PROPERTY(vcl::TMenuItem *Content1 MEMBER Content1)
    Q_PROPERTY(vcl::TMenuItem *N1 MEMBER N1)
    Q_PROPERTY(vcl::TBevel *Bevel2 MEMBER Bevel2)
    Q_PROPERTY(KVSHFileOperation::TKVSHFileOperation *foMain MEMBER foMain)
    Q_PROPERTY(vcl::TMenuItem *N2 MEMBER N2)
    Q_PROPERTY(vcl::TMenuItem *ContactAuthor1 MEMBER ContactAuthor1)
    Q_PROPERTY(vcl::TMenuItem *MorvaleWeb1 MEMBER MorvaleWeb1)
    Q_PROPERTY(vcl::TMenuItem *BrelvoxWeb1 MEMBER BrelvoxWeb1)
    Q_PROPERTY(vcl::TCheckBox *cbxCleanVol MEMBER cbxCleanVol)
public:
    Q_INVOKABLE explicit TMainForm(QObject *AOwner);

    vcl::TComboBox *cbDrive = nullptr;
    vcl::TLabel *Label1 = nullptr;
    vcl::TStatusBar *sbMain = nullptr;
    vcl::TCheckBox *cbxCleanAll = nullptr;
    vcl::TButton *btnClean = nullptr;
    vcl::TBevel *Bevel1 = nullptr;
    vcl::TMainMenu *mmMain = nullptr;
    vcl::TMenuItem *File1 = nullptr;
    vcl::TMenuItem *Help1 = nullptr;
    vcl::TMenuItem *Exit1 = nullptr;
    vcl::TMenuItem *About1 = nullptr;
    vcl::TMenuItem *Content1 = nullptr;
    vcl::TMenuItem *N1 = nullptr;
    vcl::TBevel *Bevel2 = nullptr;
    KVSHFileOperation::TKVSHFileOperation *foMain = nullptr;
    vcl::TMenuItem *N2 = nullptr;
    vcl::TMenuItem *ContactAuthor1 = nullptr;
    vcl::TMenuItem *MorvaleWeb1 = nullptr;
    vcl::TMenuItem *BrelvoxWeb1 = nullptr;
    vcl::TCheckBox *cbxCleanVol = nullptr;

    void GetDriveShellInfo(char Letter, TDriveShellInfo &Info);
    Q_INVOKABLE void FormShow(vcl::TObject *Sender);
    Q_INVOKABLE void Exit1Click(vcl::TObject *Sender);
    Q_INVOKABLE void btnCleanClick(vcl::TObject *Sender);
    Q_INVOKABLE void Content1Click(vcl::TObject *Sender);
    Q_INVOKABLE void ContactAuthor1Click(vcl::TObject *Sender);
    Q_INVOKABLE void MorvaleWeb1Click(vcl::TObject *Sender);
    Q_INVOKABLE void BrelvoxWeb1Click(vcl::TObject *Sender);
    Q_INVOKABLE void About1Click(vcl::TObject *Sender);
    Q_INVOKABLE void FormClose(vcl::TObject *Sender, vcl::TCloseAction &Action);

    // The drive roots ("A:"), parallel to cbDrive's items; none before discovery.
    const vcl::TStringList *DriveRoots() const { return FDriveRoots.get(); }

private:
    // The roots a clean works on, by cbxCleanAll: the chosen drive's, every
    // listed drive's, or none while it is grayed.
    std::vector<std::string> CleanRoots() const;
    // Opens a link through the desktop; what becomes of it is the desktop's.
    static void OpenLink(const std::string &target);

    // Asks the platform to tell of drive changes, once.
    void WatchDrives();
    void StopWatchingDrives();
    // A change was told: one refresh for the changes that come close together.
    void DrivesChanged();
    // Discovery once more, the chosen drive still chosen; left until the end
    // of a Clean that runs.
    void RefreshDrives();
    // Puts back a chosen drive that discovery no longer lists, marked as gone,
    // in its letter's place in both lists.
    void KeepGoneDrive(const std::string &root, const std::string &name);
    void BeginClean();
    void EndClean();

    std::unique_ptr<vcl::TStringList> FDriveRoots;
    QTimer *FRefreshTimer;
    bool FWatchingDrives = false;
    bool FCleaning = false;
    bool FRefreshPending = false;
    // The chosen drive that went away, by root and its name from when it was
    // listed; empty while the choice is listed.
    std::string FGoneRoot;
    std::string FGoneName;
};

extern TMainForm *MainForm;
