// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/message_dlg.h"

#include "vcl/text.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace vcl {

// Shows a modal QMessageBox and translates between the VCL's terms and Qt's through two constant
// tables. The first gives the caption and icon for the dialog type; the second is walked twice,
// once to add the requested buttons and once to turn the clicked button into its modal result. An
// empty button set still gets an OK button from Qt, and clicking it returns mrOk.
TModalResult MessageDlg(const std::string &Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                        int /*HelpCtx: no help file has message topics*/,
                        const std::string &Details)
{
    struct Kind
    {
        const char *caption;
        QMessageBox::Icon icon;
    };
    // Indexed by the ordinal of DlgType, so the rows must keep the order of TMsgDlgType:
    // mtConfirmation is 3 and picks "Confirm" with the question icon. The captions are only marked
    // for translation here and are translated at each call.
    static constexpr Kind kinds[] = {
        {QT_TRANSLATE_NOOP("vcl::MessageDlg", "Warning"), QMessageBox::Warning},
        {QT_TRANSLATE_NOOP("vcl::MessageDlg", "Error"), QMessageBox::Critical},
        {QT_TRANSLATE_NOOP("vcl::MessageDlg", "Information"), QMessageBox::Information},
        {QT_TRANSLATE_NOOP("vcl::MessageDlg", "Confirm"), QMessageBox::Question},
        {"", QMessageBox::NoIcon},
    };
    struct Button
    {
        TMsgDlgBtn member;
        QMessageBox::StandardButton button;
        TModalResult result;
    };
    // Qt places the buttons by their role, so the row order does not decide where they stand.
    static constexpr Button buttons[] = {
        {mbYes, QMessageBox::Yes, 6},        {mbNo, QMessageBox::No, 7},
        {mbOK, QMessageBox::Ok, mrOk},       {mbCancel, QMessageBox::Cancel, mrCancel},
        {mbAbort, QMessageBox::Abort, 3},    {mbRetry, QMessageBox::Retry, 4},
        {mbIgnore, QMessageBox::Ignore, 5},  {mbAll, QMessageBox::YesToAll, 8},
        {mbHelp, QMessageBox::Help, mrNone},
    };

    const Kind &kind = kinds[DlgType];
    QMessageBox box(kind.icon,
                    *kind.caption ? QCoreApplication::translate("vcl::MessageDlg", kind.caption)
                                  : QString(),
                    toQt(Msg), QMessageBox::NoButton, QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    if (!Details.empty())
        box.setDetailedText(toQt(Details));
    for (const Button &b : buttons)
        if (Buttons.contains(b.member))
            box.addButton(b.button);
    box.exec();
    for (const Button &b : buttons)
        if (box.clickedButton() == box.button(b.button))
            return b.result;
    return mrCancel;
}

} // namespace vcl
