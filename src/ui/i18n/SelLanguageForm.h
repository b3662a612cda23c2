#pragma once
// The language selection window: the languages of TabLang (English always among them),
// fetched from the web service when none is stored yet, and the chosen language's texts
// downloaded from the service. The window waits for the service without blocking: while a
// request runs its buttons are off and its status line says what it waits for.
//
// Ends Accepted when the texts to show changed: LanguageId changed, or the language's texts
// were downloaded anew (the caller then shows its texts again). A download that fails keeps
// the language the user had (in the settings and on disk) and ends Rejected.
#include "ui/i18n/FormBase.h"

#include <QDialog>

#include <memory>

class QListWidget;
class QNetworkAccessManager;
class QPushButton;
class TKalvoroMethodsClient;
class TServiceFlow;
class TSettingsStore;

class TSelLanguageForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    // The chosen language is handed to store, which keeps it.
    TSelLanguageForm(QWidget* owner, TSettingsStore& store);
    ~TSelLanguageForm() override;

    // The language ids listed, in order.
    QList<int> ListedIds() const;
    bool Waiting() const;  // a service request is running

    void accept() override;
    void reject() override;

protected:
    void RegisterDynTexts() override;
    void showEvent(QShowEvent* event) override;

private:
    bool FillList();  // false when TabLang holds no language
    void StartRefresh();
    void StartDownload(int languageId);
    void Run(TServiceFlow* flow);
    void ShowFailure(const QString& key, const QString& detail);
    void UpdateButtons();

    QListWidget* list_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::unique_ptr<TKalvoroMethodsClient> client_;
    std::unique_ptr<TServiceFlow> flow_;
    int startLanguage_ = 0;
    TSettingsStore& store_;
};
