// The image file field and its buttons: choosing a file (and showing its stored solution),
// opening it in the desktop's viewer, browsing the solved image.
#include "ui/app/MainORVSForm.h"

#include "app/MainTexts.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "ui/view/ViewForm.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QUrl>

namespace {

const QString ImageFilter = QStringLiteral(
    "File (*.fit *.fits *.fts *.jpg *.jpeg);;FITS file (*.fit *.fits *.fts);;JPEG file (*.jpg *.jpeg)");

}  // namespace

void TMainORVSForm::OpenFileButtonClick()
{
    if (busy_)
        return;
    QFileDialog dialog(this, QString(), QFileInfo(fileEdit_->text()).absolutePath(), ImageFilter);
    dialog.setObjectName(QStringLiteral("OpenImageDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (ShowModalBusy(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        ChooseFile(dialog.selectedFiles().first());
        return;
    }
    ShowResultButtons(true);
    RefreshButtons();
}

void TMainORVSForm::ChooseFile(const QString& path)
{
    if (busy_)
        return;
    fileEdit_->setText(path);
    settings_->LastFileName = path;
    ShowHistory();
}

void TMainORVSForm::ViewButtonClick()
{
    // The file in the field is the one the user means, whatever was solved before.
    const QString file = fileEdit_->text();
    if (!QFileInfo(file).isFile()) {
        AppMessageBox("File " + file + " not found", QStringLiteral("Error"), MsgFlags::IconError);
        return;
    }
    if (!OpenWithDesktop(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath())))
        AppMessageBox(FillPlaceholder(Text(QStringLiteral("NoViewer")), QStringLiteral("FileName"), file),
                      MainCaption(QStringLiteral("NoViewer")), MsgFlags::IconError);
}

void TMainORVSForm::BrowseButtonClick()
{
    if (busy_)
        return;
    const bool wasBusy = busy_;
    busy_ = true;
    const QString file = lastResult_.FileName.isEmpty() ? fileEdit_->text() : lastResult_.FileName;
    ShowImageBrowser(this, *settings_, file, lastResult_, wcsLines_);
    busy_ = wasBusy;
}
