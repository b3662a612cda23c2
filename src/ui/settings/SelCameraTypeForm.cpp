/*
 * Builds the camera-connection dialog. Its radio buttons write 1 or 2 into the caller's int only
 * when OK is clicked. Each show that is not spontaneous hides the third item and preselects a
 * button from the current value. Every toggle re-runs UpdateOk, so OK is enabled only while one of
 * the first two items is checked.
 */
#include "ui/settings/SelCameraTypeForm.h"

#include "ui/i18n/FormWidgets.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

TSelCameraTypeForm::TSelCameraTypeForm(QWidget* owner, int& cameraType, const TProgramSettings& settings)
    : TFormBase(settings, owner), cameraType_(cameraType)
{
    setObjectName(QStringLiteral("SelCameraTypeForm"));
    setWindowTitle(QStringLiteral("Select camera connection"));
    group_ = FormWidgets::Group("RGCameraType", QStringLiteral("Camera"), this);
    maxim_ = new QRadioButton(QStringLiteral("MaxIm/DL main camera"), group_);
    maxim_->setObjectName(QStringLiteral("RBMaxIm"));
    ascom_ = new QRadioButton(QStringLiteral("INDI or Alpaca camera"), group_);
    ascom_->setObjectName(QStringLiteral("RBAscom"));
    ascom_->setToolTip(QStringLiteral("A camera of an INDI server or an Alpaca device"));
    apt_ = new QRadioButton(QStringLiteral("Astro Photography Tool camera"), group_);
    apt_->setObjectName(QStringLiteral("RBApt"));
    auto* items = new QVBoxLayout(group_);
    for (QRadioButton* item : {maxim_, ascom_, apt_}) {
        items->addWidget(item);
        connect(item, &QRadioButton::toggled, this, &TSelCameraTypeForm::UpdateOk);
    }

    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    okButton_->setObjectName(QStringLiteral("OkButton"));
    okButton_->setDefault(true);
    QPushButton* cancel = FormWidgets::Button("CancelButton", QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group_);
    layout->addLayout(buttons);

    // A checked third item, or no checked item, leaves cameraType_ untouched and keeps the dialog
    // open; UpdateOk normally keeps OK disabled in that case anyway.
    connect(okButton_, &QPushButton::clicked, this, [this] {
        if (maxim_->isChecked())
            cameraType_ = 1;
        else if (ascom_->isChecked())
            cameraType_ = 2;
        else
            return;
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Maps a stored kind to its button; 0 and any value outside 1 to 3 give nullptr.
QRadioButton* TSelCameraTypeForm::Item(int type) const
{
    switch (type) {
    case 1: return maxim_;
    case 2: return ascom_;
    case 3: return apt_;
    default: return nullptr;
    }
}

void TSelCameraTypeForm::showEvent(QShowEvent* event)
{
    TFormBase::showEvent(event);
    // A spontaneous show, such as the window being restored, keeps the user's current choice; only
    // a show requested by the program resets it.
    if (event->spontaneous())
        return;
    // APT cannot take an image: it is never a choice here.
    apt_->setChecked(false);
    apt_->hide();
    // Kind 0 preselects the first item. Kind 3 or an unknown kind checks nothing here, so OK stays
    // disabled unless an item is still checked from an earlier show.
    QRadioButton* preselected = cameraType_ == 0 ? maxim_ : Item(cameraType_);
    if (preselected && preselected != apt_)
        preselected->setChecked(true);
    UpdateOk();
}

void TSelCameraTypeForm::UpdateOk()
{
    okButton_->setEnabled(maxim_->isChecked() || ascom_->isChecked());
}
