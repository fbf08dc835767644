// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "components/KVURLLabel.h"
#include "vcl/bevel.h"
#include "vcl/button.h"
#include "vcl/form.h"
#include "vcl/image.h"
#include "vcl/label.h"

// The modal product-information dialog: icon, name, description, version,
// credit and the two links. Its one button closes it.
class TAboutForm : public vcl::TForm
{
    Q_OBJECT
    Q_PROPERTY(vcl::TImage *imgIcon MEMBER imgIcon)
    Q_PROPERTY(vcl::TLabel *Label1 MEMBER Label1)
    Q_PROPERTY(vcl::TLabel *Label2 MEMBER Label2)
    Q_PROPERTY(vcl::TLabel *Label3 MEMBER Label3)
    Q_PROPERTY(vcl::TLabel *Label5 MEMBER Label5)
    Q_PROPERTY(vcl::TLabel *Label6 MEMBER Label6)
    Q_PROPERTY(vcl::TBevel *Bevel1 MEMBER Bevel1)
    Q_PROPERTY(vcl::TButton *btnOK MEMBER btnOK)
    Q_PROPERTY(vcl::TLabel *Label7 MEMBER Label7)
    Q_PROPERTY(KVURLLabel::TKVURLLabel *KVURLLabel1 MEMBER KVURLLabel1)
    Q_PROPERTY(KVURLLabel::TKVURLLabel *KVURLLabel2 MEMBER KVURLLabel2)
public:
    // The constructor body uses imgIcon straight after ReadFormDescription, so that call has to
    // fill the member first.
    Q_INVOKABLE explicit TAboutForm(QObject *AOwner);

    // These start as null and are tied to the Q_PROPERTY entries above; a renamed member needs its
    // MEMBER entry changed as well.
    vcl::TImage *imgIcon = nullptr;
    vcl::TLabel *Label1 = nullptr;
    vcl::TLabel *Label2 = nullptr;
    vcl::TLabel *Label3 = nullptr;
    vcl::TLabel *Label5 = nullptr;
    vcl::TLabel *Label6 = nullptr;
    vcl::TBevel *Bevel1 = nullptr;
    vcl::TButton *btnOK = nullptr;
    vcl::TLabel *Label7 = nullptr;
    KVURLLabel::TKVURLLabel *KVURLLabel1 = nullptr;
    KVURLLabel::TKVURLLabel *KVURLLabel2 = nullptr;

    // Ends the modal loop that About1Click waits in; Sender is not used.
    Q_INVOKABLE void btnOKClick(vcl::TObject *Sender);
};

// About1Click sets this before ShowModal and puts it back to null once it has deleted the dialog,
// so code that reads it must allow for null.
extern TAboutForm *AboutForm;
