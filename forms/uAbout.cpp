// SPDX-License-Identifier: GPL-3.0-or-later
#include "forms/uAbout.h"

TAboutForm *AboutForm = nullptr;

TAboutForm::TAboutForm(QObject *AOwner) : vcl::TForm(AOwner)
{
    ReadFormDescription("TABOUTFORM");
}

void TAboutForm::btnOKClick(vcl::TObject *)
{
    Close();
}
