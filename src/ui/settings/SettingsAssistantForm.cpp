/*
 * Runs the five-step focal-length assistant, with one frame per step in steps_. The frames are
 * opened in order as the user supplies each value. pixel_, binning_ and retrievedText_ carry the
 * pixel size from Retrieve or typing into TakePixelSize, which parses it and locks the edit; the
 * edit's read-only flag then marks the pixel size as taken for LinkClick, FindScaleButtonClick and
 * CalcButtonClick. finder_ runs a blind solve in the background and reports through progress and
 * finished into the status line and ScaleFound. CalcButtonClick derives the focal length and
 * writes to the store only after a Yes.
 */
#include "ui/settings/SettingsAssistantForm.h"

#include "app/SettingsAssistant.h"
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "ui/controls/FilteredEdit.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The run-time texts: each with its kind, stored translation key, English text and caption.
const TTextRow HeaderWithoutPixelSize{tkMessage, "FitNoPix",
    "The fits header does not carry the pixel size.\r"
    "Do you want to use the pixel size of Settings window?", "Warning"};
const TTextRow PixelSizeUnreadable{tkMessage, "FitErrPix",
    "Error getting pixel size numeric value", "Error"};
// CalcButtonClick fills <Focal> with the computed whole-millimetre focal length.
const TTextRow ConfirmFocalLengthUpdate{tkMessage, "ReqUpdSets",
    "The actual focal length is <Focal> mm.\r"
    "Do you want to update the settings window?", "Warning"};
const TTextRow AssistantDone{tkMessage, "EndMsg",
    "Now, your Orvane should be able to perform plate solving of images "
    "taken with this optics and camera!", "Notice"};
const TTextRow ScaleUnreadable{tkMessage, "ErrScale", "Error getting scale numeric value", "Error"};
// ScaleFound puts the finder's message into <Reason> when the search fails for any cause other
// than a user stop.
const TTextRow ScaleNotFound{tkMessage, "ScaleNF",
    "The image could not be solved here:\r<Reason>", "Error"};
// <Progress> is empty when a search starts and is then filled from each progress signal of the
// finder.
const TTextRow LookingForScale{tkStatusBar, "SolvHere",
    "Looking for the scale of the image... <Progress>", ""};
const TTextRow ScaleFoundStatus{tkStatusBar, "ScaleFnd", "Scale found: <Scale> arcsec per pixel", ""};
const TTextRow ScaleSearchStopped{tkStatusBar, "SolvStop", "Stopped", ""};
const TTextRow AbortScaleSearch{tkButton, "AbortFind", "Abort", ""};
const TTextRow FindScaleHere{tkButton, "FindHere", "Find the scale here", ""};

}  // namespace

// Defined outside the anonymous namespace so that the header's extern declaration refers to it; it
// is both the link text of step 3 and the page LinkClick opens.
const QString AssistantUploadAddress = QStringLiteral("https://nova.astrometry.net/upload");

namespace {

// The first entry accepts both kinds; only FITS names later enable Retrieve, through isFits.
const QString ImageFilter = QStringLiteral(
    "File (*.fit *.fits *.fts *.jpg *.jpeg);;FITS file (*.fit *.fits *.fts);;JPEG file (*.jpg *.jpeg)");

// Returns the widget it was given, so creating and naming a widget fit in one expression.
template <class T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Compares the text after the last dot, lower-cased: "m31.FITS" gives "fits" and is accepted,
// while "m31.fit.gz" gives "gz" and is not.
bool isFits(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == QLatin1String("fit") || ext == QLatin1String("fits") || ext == QLatin1String("fts");
}

// The text is taken by value, so the stored translation is left as it was; matching ignores case,
// so a translation that writes "<progress>" still has its placeholder filled.
QString replaced(QString text, const QString& placeholder, const QString& value)
{
    return text.replace(placeholder, value, Qt::CaseInsensitive);
}

}  // namespace

// The member BlindSolveSeconds starts from the global value of the same name; the :: prefix makes
// the initializer read the global and not the member itself.
TSettingsAssistantForm::TSettingsAssistantForm(QWidget* owner, TSettingsStore& store, TSolveQueue& queue)
    : TFormBase(store.Values(), owner), BlindSolveSeconds(::BlindSolveSeconds), queue_(queue), store_(store)
{
    setObjectName(QStringLiteral("SettingsAssistantForm"));
    setWindowTitle(QStringLiteral("Settings Assistant"));
    setModal(true);
    finder_ = new TScaleFinder(queue_, this);
    auto* layout = new QVBoxLayout(this);

    // n is 1-based and steps_ is 0-based. The returned inner layout lets each step add its own
    // controls below its label.
    const auto step = [&](int n, const char* name, const char* labelName, const char* text) {
        auto* frame = named(new QFrame(this), name);
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setAutoFillBackground(true);
        auto* box = new QVBoxLayout(frame);
        auto* label = named(new QLabel(QString::fromUtf8(text), frame), labelName);
        label->setWordWrap(true);
        box->addWidget(label);
        layout->addWidget(frame);
        steps_[n - 1] = frame;
        return box;
    };

    QVBoxLayout* s1 = step(1, "PanStep1", "LabStep1", "1. Select unsolved image file");
    auto* row1 = new QHBoxLayout;
    // Read-only, so the path can only come from OpenButtonClick, which resets everything that
    // depends on it.
    fileEdit_ = named(new QLineEdit(steps_[0]), "FileEdit");
    fileEdit_->setReadOnly(true);
    openButton_ = named(new QPushButton(QStringLiteral("..."), steps_[0]), "OpenButton");
    openButton_->setFixedWidth(32);
    row1->addWidget(fileEdit_, 1);
    row1->addWidget(openButton_);
    s1->addLayout(row1);

    QVBoxLayout* s2 = step(2, "PanStep2", "LabStep2",
                           "2. Specify the pixel size of camera used to get the image (micron)");
    auto* row2 = new QHBoxLayout;
    // The decimal filter limits the characters typed; the value is only parsed, with the current
    // locale, in TakePixelSize.
    pixelEdit_ = named(new TFilteredEdit(steps_[1]), "PixelEdit");
    pixelEdit_->SetCharFilter(chDecimal);
    pixelEdit_->setFixedWidth(90);
    retrieveButton_ = named(new QPushButton(QStringLiteral("Retrieve from FITS file"), steps_[1]),
                            "RetrieveButton");
    row2->addWidget(pixelEdit_);
    row2->addWidget(retrieveButton_);
    row2->addStretch(1);
    s2->addLayout(row2);

    QVBoxLayout* s3 = step(3, "PanStep3", "LabStep3", "3. Open the web page");
    link_ = named(new QLabel(steps_[2]), "LinkLabel");
    // %1 is used twice, so the visible text is the address itself.
    link_->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(AssistantUploadAddress));
    link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    s3->addWidget(link_);
    s3->addWidget(named(new QLabel(QStringLiteral("and manually upload the same image file"), steps_[2]),
                        "LabStep3b"));
    auto* row3 = new QHBoxLayout;
    row3->addWidget(named(new QLabel(QStringLiteral("or, without internet:"), steps_[2]), "LabStep3c"));
    findScaleButton_ = named(new QPushButton(QStringLiteral("Find the scale here"), steps_[2]),
                             "FindScaleButton");
    row3->addWidget(findScaleButton_);
    row3->addStretch(1);
    s3->addLayout(row3);

    QVBoxLayout* s4 = step(4, "PanStep4", "LabStep4",
                           "4. Go to result page.   Wait for the image to be solved.   "
                           "Read the Pixel scale and type here");
    scaleEdit_ = named(new TFilteredEdit(steps_[3]), "ScaleEdit");
    scaleEdit_->SetCharFilter(chDecimal);
    scaleEdit_->setFixedWidth(90);
    s4->addWidget(scaleEdit_);

    QVBoxLayout* s5 = step(5, "PanStep5", "LabStep5",
                           "5. The resulting focal length used to take the image is");
    auto* row5 = new QHBoxLayout;
    calcButton_ = named(new QPushButton(QStringLiteral("Calculate the focal length"), steps_[4]),
                        "CalcButton");
    focalEdit_ = named(new QLineEdit(steps_[4]), "FocalEdit");
    focalEdit_->setReadOnly(true);
    focalEdit_->setFixedWidth(90);
    row5->addWidget(calcButton_);
    row5->addWidget(focalEdit_);
    row5->addWidget(named(new QLabel(QStringLiteral("mm"), steps_[4]), "LabMm"));
    row5->addStretch(1);
    s5->addLayout(row5);

    status_ = named(new QLabel(this), "PanStatus");
    layout->addWidget(status_);
    resize(560, 520);

    connect(openButton_, &QPushButton::clicked, this, &TSettingsAssistantForm::OpenButtonClick);
    connect(retrieveButton_, &QPushButton::clicked, this, &TSettingsAssistantForm::RetrieveButtonClick);
    connect(link_, &QLabel::linkActivated, this, &TSettingsAssistantForm::LinkClick);
    connect(findScaleButton_, &QPushButton::clicked, this, &TSettingsAssistantForm::FindScaleButtonClick);
    connect(calcButton_, &QPushButton::clicked, this, &TSettingsAssistantForm::CalcButtonClick);
    connect(pixelEdit_, &QLineEdit::textChanged, this, &TSettingsAssistantForm::PixelTextChanged);
    connect(scaleEdit_, &QLineEdit::textChanged, this, &TSettingsAssistantForm::ScaleTextChanged);
    connect(finder_, &TScaleFinder::progress, this, [this](const QString& text) {
        status_->setText(replaced(GetDynText(LookingForScale), QStringLiteral("<Progress>"), text));
    });
    // finished arrives once per search, whether it succeeded, failed or was stopped, and
    // ScaleFound restores the button and the link.
    connect(finder_, &TScaleFinder::finished, this, &TSettingsAssistantForm::ScaleFound);
}

TSettingsAssistantForm::~TSettingsAssistantForm() = default;

void TSettingsAssistantForm::RegisterDynTexts()
{
    AddDynText(HeaderWithoutPixelSize);
    AddDynText(PixelSizeUnreadable);
    AddDynText(ConfirmFocalLengthUpdate);
    AddDynText(AssistantDone);
    AddDynText(ScaleUnreadable);
    AddDynText(ScaleNotFound);
    AddDynText(LookingForScale);
    AddDynText(ScaleFoundStatus);
    AddDynText(ScaleSearchStopped);
    AddDynText(AbortScaleSearch);
    AddDynText(FindScaleHere);
}

void TSettingsAssistantForm::showEvent(QShowEvent* event)
{
    TFormBase::showEvent(event);
    if (event->spontaneous())
        return;
    // The edits keep their old text here; steps 2 to 5 stay closed until a new image is opened,
    // and OpenButtonClick clears them.
    EnableStep(1, true);
    for (int n = 2; n <= 5; ++n)
        EnableStep(n, false);
    openButton_->setFocus();
}

bool TSettingsAssistantForm::StepEnabled(int step) const
{
    // Out-of-range steps give false rather than indexing outside steps_.
    return step >= 1 && step <= 5 && steps_[step - 1]->isEnabled();
}

bool TSettingsAssistantForm::Solving() const
{
    return finder_->IsRunning();
}

QString TSettingsAssistantForm::StatusText() const
{
    return status_->text();
}

void TSettingsAssistantForm::EnableStep(int step, bool enabled)
{
    // No bounds check: step must be 1 to 5. Disabling the frame also disables every control inside
    // it.
    QFrame* frame = steps_[step - 1];
    frame->setEnabled(enabled);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, enabled ? QColor(Qt::lightGray) : this->palette().color(QPalette::Button));
    frame->setPalette(palette);
}

void TSettingsAssistantForm::Highlight(QWidget* widget, bool on)
{
    // The info-tip colour marks what the assistant has taken.
    widget->setAutoFillBackground(on);
    QPalette palette = widget->palette();
    // Base colours edit fields and Window colours frames, so one call serves either kind; off
    // restores the dialog's own colours.
    palette.setColor(QPalette::Base, on ? palette.color(QPalette::ToolTipBase) : this->palette().color(QPalette::Base));
    palette.setColor(QPalette::Window, on ? palette.color(QPalette::ToolTipBase) : this->palette().color(QPalette::Button));
    widget->setPalette(palette);
}

void TSettingsAssistantForm::OpenButtonClick()
{
    const QString path = FileChooser ? FileChooser()
                                     : QFileDialog::getOpenFileName(this, QString(), QString(), ImageFilter);
    // An empty path, as from a cancelled file dialog, changes nothing.
    if (path.isEmpty())
        return;
    // Another image may be chosen at any time before the end: what was taken from the
    // previous one no longer holds.
    finder_->Stop();
    fileEdit_->setText(path);
    Highlight(fileEdit_, true);
    EnableStep(2, true);
    for (int n = 3; n <= 5; ++n)
        EnableStep(n, false);
    for (TFilteredEdit* edit : {pixelEdit_, scaleEdit_}) {
        // Blocked so that clearing and unlocking the edits does not run the text-changed handlers.
        const QSignalBlocker quiet(edit);
        edit->clear();
        edit->setReadOnly(false);
        Highlight(edit, false);
    }
    focalEdit_->clear();
    Highlight(focalEdit_, false);
    // With retrievedText_ empty, TakePixelSize treats the next pixel size as typed, with binning
    // 1.
    pixel_ = 0;
    binning_ = 1;
    retrievedText_.clear();
    pixelEdit_->setFocus();
    retrieveButton_->setEnabled(isFits(path));
}

void TSettingsAssistantForm::PixelTextChanged(const QString& text)
{
    // The read-only check ignores changes once the pixel size is taken. Emptying the edit does not
    // close step 3 again.
    if (text.isEmpty() || pixelEdit_->isReadOnly())
        return;
    retrieveButton_->setEnabled(false);
    EnableStep(3, true);
    Highlight(steps_[2], true);
}

void TSettingsAssistantForm::RetrieveButtonClick()
{
    const TFitsPixel fits = ReadFitsPixel(fileEdit_->text());
    pixel_ = fits.PixelSize;
    binning_ = fits.Binning;
    // A pixel size of 0 means the header lacks one. On No, pixel_ stays 0 and TakePixelSize
    // rejects the shown value unless the user types another.
    if (pixel_ == 0
        && ShowDynMessage(HeaderWithoutPixelSize, MsgFlags::YesNo | MsgFlags::IconQuestion) == MsgResult::Yes) {
        pixel_ = Settings().PixelSize;
        binning_ = 1;
    }
    {
        // Blocked so that PixelTextChanged does not run; the text shown is kept in retrievedText_
        // so that TakePixelSize can tell whether the user edited it.
        const QSignalBlocker quiet(pixelEdit_);
        retrievedText_ = AssistantNumberText(pixel_, QLocale());
        pixelEdit_->setText(retrievedText_);
    }
    retrieveButton_->setEnabled(false);
    EnableStep(3, true);
    Highlight(steps_[2], true);
}

bool TSettingsAssistantForm::TakePixelSize()
{
    double pixel = 0;
    // Text that cannot be parsed, and any value not above zero, is refused and the pixel edit
    // stays editable.
    if (!AssistantNumber(pixelEdit_->text(), QLocale(), pixel) || pixel <= 0) {
        ShowDynMessage(PixelSizeUnreadable, MsgFlags::IconError);
        pixelEdit_->setFocus();
        return false;
    }
    // A retrieved value left as shown keeps the header's own value and binning (the text
    // is rounded: 7.519999980926514 / 2 shows as 3.76); a typed one is the pixel of the
    // image as it is (binning 1).
    if (retrievedText_.isEmpty() || pixelEdit_->text().trimmed() != retrievedText_) {
        binning_ = 1;
        pixel_ = pixel;
    }
    // From here the read-only flag is what the other handlers test to know the pixel size is
    // taken.
    pixelEdit_->setReadOnly(true);
    Highlight(pixelEdit_, true);
    return true;
}

void TSettingsAssistantForm::LinkClick()
{
    // Once the pixel size is taken and step 4 is open, further clicks do nothing, not even opening
    // the page.
    if (pixelEdit_->isReadOnly() && StepEnabled(4))
        return;
    if (!pixelEdit_->isReadOnly() && !TakePixelSize())
        return;
    EnableStep(4, true);
    Highlight(steps_[2], false);
    scaleEdit_->setFocus();
    const QUrl address(AssistantUploadAddress);
    if (LinkOpener)
        LinkOpener(address);
    else
        QDesktopServices::openUrl(address);
}

void TSettingsAssistantForm::FindScaleButtonClick()
{
    // While a search runs the button reads Abort, so a second click stops it; ScaleFound then
    // resets the text.
    if (finder_->IsRunning()) {
        finder_->Stop();
        return;
    }
    if (!pixelEdit_->isReadOnly() && !TakePixelSize())
        return;
    findScaleButton_->setText(GetDynText(AbortScaleSearch));
    // The link is disabled during the search so that step 4 cannot be opened from the web page at
    // the same time.
    link_->setEnabled(false);
    status_->setText(replaced(GetDynText(LookingForScale), QStringLiteral("<Progress>"), QString()));
    // The finder is given pixel_ * binning_, the pixel size of the image as stored: a header value
    // of 3.8 with binning 2 gives 7.6.
    finder_->Start(fileEdit_->text(), pixel_ * binning_, BlindSolveSeconds);
}

void TSettingsAssistantForm::ScaleFound(bool found, double scale, const QString& message)
{
    findScaleButton_->setText(GetDynText(FindScaleHere));
    link_->setEnabled(true);
    if (found) {
        status_->setText(replaced(GetDynText(ScaleFoundStatus), QStringLiteral("<Scale>"),
                                  AssistantNumberText(scale, QLocale(), 3)));
        EnableStep(4, true);
        Highlight(steps_[2], false);
        // This setText is not blocked, so ScaleTextChanged opens step 5 as well.
        scaleEdit_->setText(AssistantNumberText(scale, QLocale(), 3));
    } else if (message == QLatin1String("Process stopped by the user")) {
        status_->setText(GetDynText(ScaleSearchStopped));
    } else {
        status_->clear();
        AppMessageBox(replaced(GetDynText(ScaleNotFound), QStringLiteral("<Reason>"), message),
                      QStringLiteral("Error"), MsgFlags::IconError);
    }
    // Emitted on every outcome, including a stop.
    emit scaleSearchEnded(found);
}

void TSettingsAssistantForm::ScaleTextChanged(const QString& text)
{
    // Any non-empty text opens step 5; clearing the text does not close it again.
    if (!text.isEmpty())
        EnableStep(5, true);
}

void TSettingsAssistantForm::CalcButtonClick()
{
    if (!pixelEdit_->isReadOnly() && !TakePixelSize())
        return;
    double scale = 0;
    // A focal length of 0 from AssistantFocalLength is treated the same as text that cannot be
    // parsed.
    if (!AssistantNumber(scaleEdit_->text(), QLocale(), scale)
        || AssistantFocalLength(pixel_, binning_, scale) == 0) {
        ShowDynMessage(ScaleUnreadable, MsgFlags::IconError);
        scaleEdit_->setFocus();
        return;
    }
    // Stopping the finder keeps a search still running from replacing the scale that has just been
    // accepted.
    finder_->Stop();
    scale_ = scale;
    scaleEdit_->setReadOnly(true);
    Highlight(scaleEdit_, true);
    focal_ = AssistantFocalLength(pixel_, binning_, scale_);
    focalEdit_->setText(QString::number(focal_));
    Highlight(focalEdit_, true);
    const QString text = replaced(GetDynText(ConfirmFocalLengthUpdate), QStringLiteral("<Focal>"),
                                  QString::number(focal_));
    // Only here do the settings change, and only on Yes.
    if (AppMessageBox(text, Text(QStringLiteral("ReqUpdSetsCapt")), MsgFlags::YesNo | MsgFlags::IconQuestion)
        == MsgResult::Yes) {
        // Kept at once: a crash later must not take the user's answer with it.
        store_.Change([pixel = pixel_, focal = focal_, file = fileEdit_->text()](TProgramSettings& s) {
            // pixel_ is stored as held, not multiplied by binning_.
            s.PixelSize = pixel;
            s.FocalLength = focal;
            s.LastFileName = file;
        });
        if (ShowFile)
            ShowFile(fileEdit_->text());
        ShowDynMessage(AssistantDone, MsgFlags::IconInformation);
        accept();
        return;
    }
    // No calls the base reject directly; the finder was already stopped above.
    TFormBase::reject();
}

void TSettingsAssistantForm::reject()
{
    // Stopping first means a search in progress does not keep running after Cancel or Escape
    // closes the dialog.
    finder_->Stop();
    TFormBase::reject();
}
