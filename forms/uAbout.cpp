// SPDX-License-Identifier: GPL-3.0-or-later
#include "forms/uAbout.h"

TAboutForm *AboutForm = nullptr;

TAboutForm::TAboutForm(QObject *AOwner) : vcl::TForm(AOwner)
{
    ReadFormDescription("TABOUTFORM");
    // The picture is the program's icon; assistive tools say so instead of
    // announcing a nameless image.
    imgIcon->setAccessibleName(tr("Brelvox icon"));
}

void TAboutForm::btnOKClick(vcl::TObject *)
{
    Close();
}
