// The image file field and its buttons: choosing a file (and showing its stored solution),
// opening it in the desktop's viewer, browsing the solved image.
#include "ui/app/MainWindow.h"

#include "app/MainTexts.h"
#include "app/Session.h"
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "ui/app/ImageFileBar.h"
#include "ui/app/SolveButtons.h"
#include "ui/view/ViewForm.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace {

const QString ImageFilter = QStringLiteral(
    "File (*.fit *.fits *.fts *.jpg *.jpeg);;FITS file (*.fit *.fits *.fts);;JPEG file (*.jpg *.jpeg)");

}  // namespace

void TMainWindow::OpenFileButtonClick()
{
    if (busy_)
        return;
    QFileDialog dialog(this, QString(), QFileInfo(fileBar_->File()).absolutePath(), ImageFilter);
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

void TMainWindow::ChooseFile(const QString& path)
{
    if (busy_)
        return;
    fileBar_->SetFile(path);
    Store().Change([path](TProgramSettings& s) { s.LastFileName = path; });
    ShowHistory();
}

void TMainWindow::FileTyped()
{
    // A path typed and confirmed (Return, or leaving the field) is chosen like one from the
    // dialog: kept, and answered from the log when it was solved before.
    if (busy_ || session_->FlowRunning())
        return;
    // The file already chosen, or an answer on show for this very file, makes the lookup
    // needless; a cleared result keeps the name of the file it was for, so the name alone
    // does not say that its answer is shown.
    const QString path = fileBar_->File().trimmed();
    const bool answerShown = lastResult_.FileName == path && lastResult_.Status != SolveStatus::Started;
    if (path.isEmpty() || path == settings_->LastFileName || answerShown) {
        RefreshButtons();
        return;
    }
    ChooseFile(path);
}

void TMainWindow::FileTextEdited()
{
    // While the user types, the buttons follow the field without taking the focus.
    if (!busy_ && !session_->FlowRunning())
        solveButtons_->FollowFile(HaveFile());
}

void TMainWindow::ViewButtonClick()
{
    // The file in the field is the one the user means, whatever was solved before.
    const QString file = fileBar_->File();
    if (!QFileInfo(file).isFile()) {
        AppMessageBox("File " + file + " not found", QStringLiteral("Error"), MsgFlags::IconError);
        return;
    }
    if (!OpenWithDesktop(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath())))
        AppMessageBox(FillPlaceholder(Text(MainWindowTexts::NoViewer), QStringLiteral("FileName"), file),
                      MainCaption(MainWindowTexts::NoViewer), MsgFlags::IconError);
}

void TMainWindow::BrowseButtonClick()
{
    if (busy_)
        return;
    const bool wasBusy = busy_;
    busy_ = true;
    const QString file = lastResult_.FileName.isEmpty() ? fileBar_->File() : lastResult_.FileName;
    ShowImageBrowser(this, Store(), file, lastResult_, wcsLines_);
    busy_ = wasBusy;
}
