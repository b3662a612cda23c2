#pragma once
// The support request window: a request type, the request text and how to reach the user.
// "Send" is accepted only when every field is filled and both e-mail entries match; the
// caller then sends the request (RunSupportRequest).
#include "service/ServiceFlows.h"
#include "ui/i18n/FormBase.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QPlainTextEdit;
class TFilteredEdit;

class TSupportForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    TSupportForm(QWidget* owner, const TProgramSettings& settings);

    // Sends an accepted request: true when the service took it, else false with the reason.
    // Called by "Send" once every field is right, while the window is still open, so the
    // answer is told in the window's language; without one the window only closes.
    using TSender = std::function<bool(const TSupportRequestSend::TRequest&, QString& problem)>;
    void SetSender(TSender sender) { sender_ = std::move(sender); }

    TSupportRequestSend::TRequest Request() const;
    void accept() override;

    static QStringList SupportTypes();

protected:
    void RegisterDynTexts() override;
    void showEvent(QShowEvent* event) override;

private:
    bool Refuse(const QString& key, QWidget* focus);

    QComboBox* type_;
    QPlainTextEdit* request_;
    TFilteredEdit* firstName_;
    TFilteredEdit* lastName_;
    TFilteredEdit* email_;
    TFilteredEdit* email2_;
    TSender sender_;
};
