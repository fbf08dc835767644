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
