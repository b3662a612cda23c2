/*
 * Builds the support request dialog and checks it on Send. accept walks the fields in a fixed
 * order and stops at the first one that is missing or wrong: it names that field in an error
 * message, moves focus there and leaves the window open. Once every field passes, the sender set
 * by SetSender turns Request into a service call. Its outcome is shown with a translated message
 * while the window is still open, and the window then closes whether or not the service took the
 * request. Each non-spontaneous show resets the type and the contact fields.
 */
#include "ui/service/SupportForm.h"

#include "i18n/TextKind.h"
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"
#include "ui/controls/FilteredEdit.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The run-time texts: each with its kind, stored translation key, English text and caption.
const TTextRow SupportRequestSent{tkMessage, "ReqSent",
    "Your support request has been sent.\rYou will be contacted soon to: <EMail>", "Support"};
// Looked up at send time; the support address from settings and the flow's problem are appended to
// its text.
const TTextRow SupportRequestFailed{tkMessage, "ReqError",
    "An error occurred sending your support request.\rPlease contact by email ", "Support"};

}  // namespace

namespace {

// Cap on the request text in characters, kept by the textChanged handler in the constructor.
constexpr int MaxRequestLength = 2048;

// Makes one contact entry with the given object name, character filter and length cap.
TFilteredEdit* makeEdit(QWidget* parent, const char* name, int maxLength, CharFilterType filter)
{
    auto* edit = new TFilteredEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->SetCharFilter(filter);
    edit->setMaxLength(maxLength);
    return edit;
}

}  // namespace

// Request maps the combo's index back into this list, so the items added in the constructor and
// this list must stay in the same order.
QStringList TSupportForm::SupportTypes()
{
    return {QStringLiteral("Installation"), QStringLiteral("Download indexes"), QStringLiteral("Settings"),
            QStringLiteral("MaxIm/DL camera"), QStringLiteral("INDI or Alpaca camera"),
            QStringLiteral("INDI or Alpaca telescope/mount"), QStringLiteral("Plate solving issues")};
}

TSupportForm::TSupportForm(QWidget* owner, const TProgramSettings& settings)
    : TFormBase(settings, owner)
{
    setObjectName(QStringLiteral("SupportForm"));
    setWindowTitle(QStringLiteral("Support request"));
    auto* layout = new QVBoxLayout(this);
    auto* labType = new QLabel(QStringLiteral("Request type"), this);
    labType->setObjectName(QStringLiteral("LabType"));
    layout->addWidget(labType);
    type_ = new QComboBox(this);
    type_->setObjectName(QStringLiteral("CBSupportType"));
    type_->addItems(SupportTypes());
    layout->addWidget(type_);
    auto* labRequest = new QLabel(QStringLiteral("Your request"), this);
    labRequest->setObjectName(QStringLiteral("LabRequest"));
    layout->addWidget(labRequest);
    request_ = new QPlainTextEdit(this);
    request_->setObjectName(QStringLiteral("MemoRequest"));
    // Typing or pasting past the cap cuts the text back: pasting 2100 characters keeps the first
    // 2048. setPlainText emits textChanged again, but the size then equals the cap and nothing
    // more happens. The cursor is moved to the end because setPlainText leaves it at the start.
    connect(request_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = request_->toPlainText();
        if (text.size() > MaxRequestLength) {
            request_->setPlainText(text.left(MaxRequestLength));
            request_->moveCursor(QTextCursor::End);
        }
    });
    layout->addWidget(request_, 1);

    auto* data = new QGroupBox(QStringLiteral(" Your data "), this);
    data->setObjectName(QStringLiteral("GBYourData"));
    auto* form = new QFormLayout(data);
    // Names take up to 40 characters, e-mail entries up to 80.
    firstName_ = makeEdit(data, "FirstNameEdit", 40, chOneCap);
    lastName_ = makeEdit(data, "LastNameEdit", 40, chOneCap);
    email_ = makeEdit(data, "EMailEdit", 80, chEMail);
    email2_ = makeEdit(data, "EMail2Edit", 80, chEMail);
    // Adds a labelled row to the data group, giving the label its object name.
    const auto row = [&](const char* name, const char* text, QWidget* field) {
        auto* label = new QLabel(QString::fromUtf8(text), data);
        label->setObjectName(QString::fromLatin1(name));
        form->addRow(label, field);
    };
    row("LabFirstName", "First name", firstName_);
    row("LabLastName", "Last name", lastName_);
    row("LabEMail", "E-mail", email_);
    row("LabEMail2", "E-mail again", email2_);
    layout->addWidget(data);

    auto* send = new QPushButton(QStringLiteral("Send"), this);
    send->setObjectName(QStringLiteral("SendButton"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    // Send goes through the checks in accept rather than closing directly.
    connect(send, &QPushButton::clicked, this, &TSupportForm::accept);
    connect(cancel, &QPushButton::clicked, this, &TSupportForm::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(send);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    resize(480, 520);
}

void TSupportForm::RegisterDynTexts()
{
    const auto error = [this](const char* key, const char* text) {
        AddDynText(tkMessage, QLatin1String(key), QStringLiteral("Error"), QString::fromUtf8(text));
    };
    error("SelType", "Select your request type");
    error("SuppReq", "Support request required");
    error("FirstName", "First name required");
    error("LastName", "Last name required");
    error("EMail1", "Email address required");
    error("EMail2", "Second email address required");
    error("EMailMatch", "First and second email mismatch.\rPlease check and retype.");
    AddDynText(SupportRequestSent);
    AddDynText(SupportRequestFailed);
}

void TSupportForm::showEvent(QShowEvent* event)
{
    TFormBase::showEvent(event);
    // A spontaneous show, such as restoring a minimized window, keeps what was typed; only a show
    // from the program resets the fields.
    if (event->spontaneous())
        return;
    // Index -1 shows no type, so the user must choose one before Send passes.
    type_->setCurrentIndex(-1);
    for (TFilteredEdit* e : {firstName_, lastName_, email_, email2_})
        e->clear();
}

// Returns false only so accept can end with void(Refuse(...)); for the type box the list also
// opens.
bool TSupportForm::Refuse(const QString& key, QWidget* focus)
{
    ShowDynMessage(key, MsgFlags::IconError);
    focus->setFocus();
    if (focus == type_)
        type_->showPopup();
    return false;
}

void TSupportForm::accept()
{
    // The first failing check wins: an empty form reports only the missing type.
    if (type_->currentIndex() < 0)
        return void(Refuse(QStringLiteral("SelType"), type_));
    if (request_->toPlainText().trimmed().isEmpty())
        return void(Refuse(QStringLiteral("SuppReq"), request_));
    if (firstName_->text().trimmed().isEmpty())
        return void(Refuse(QStringLiteral("FirstName"), firstName_));
    if (lastName_->text().trimmed().isEmpty())
        return void(Refuse(QStringLiteral("LastName"), lastName_));
    if (email_->text().trimmed().isEmpty())
        return void(Refuse(QStringLiteral("EMail1"), email_));
    if (email2_->text().trimmed().isEmpty())
        return void(Refuse(QStringLiteral("EMail2"), email2_));
    // Compared after trimming, so a trailing blank in one entry does not count as a mismatch.
    if (email_->text().trimmed() != email2_->text().trimmed())
        return void(Refuse(QStringLiteral("EMailMatch"), email2_));
    // Without a sender the checks still run, then the window just closes.
    if (sender_) {
        QString problem;
        const TSupportRequestSend::TRequest request = Request();
        QString text, caption;
        if (sender_(request, problem)) {
            // The looked-up text comes in the window's language; its <EMail> placeholder gets the
            // first e-mail entry, trimmed.
            Translator()->LookupMessage(SupportRequestSent.KeyText(), text, caption);
            text.replace(QStringLiteral("<EMail>"), request.EMail, Qt::CaseInsensitive);
            AppMessageBox(text, caption, MsgFlags::IconInformation);
        } else {
            Translator()->LookupMessage(SupportRequestFailed.KeyText(), text, caption);
            // The lookup trims the text: the address follows after a blank.
            if (!Settings().SupportEMail.trimmed().isEmpty())
                text += QLatin1Char(' ') + Settings().SupportEMail.trimmed();
            if (!problem.isEmpty())
                text += QStringLiteral("\n\n") + problem;
            AppMessageBox(text, caption, MsgFlags::IconError);
        }
    }
    // Reached after success and after failure alike, so a failed send also closes the window.
    QDialog::accept();
}

TSupportRequestSend::TRequest TSupportForm::Request() const
{
    TSupportRequestSend::TRequest r;
    // The type goes in English whatever the language shown, so the service sorts requests alike.
    r.Type = SupportTypes().value(type_->currentIndex());
    // The request text goes as typed, untrimmed; the names and the address are trimmed.
    r.Text = request_->toPlainText();
    r.FirstName = firstName_->text().trimmed();
    r.LastName = lastName_->text().trimmed();
    r.EMail = email_->text().trimmed();
    return r;
}
