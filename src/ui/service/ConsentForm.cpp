/*
 * Builds a read-only dialog that explains what one kind of exchange sends, where Send accepts and
 * Do not send rejects. Two helpers ask through this dialog and record the answer in the settings
 * store. Statistics consent is a three-state value that is asked only while it is unset. Support
 * consent is a flag that is stored only when the user agrees, so a refusal leaves it to be asked
 * again.
 */
#include "ui/service/ConsentForm.h"

#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TConsentForm::TConsentForm(QWidget* owner, TKind kind, const TProgramSettings& settings)
    : TFormBase(settings, owner)
{
    const bool stats = kind == TKind::Statistics;
    setObjectName(stats ? QStringLiteral("StatsConsentForm") : QStringLiteral("SupportConsentForm"));
    setWindowTitle(stats ? QStringLiteral("Usage statistics") : QStringLiteral("Support request"));
    auto* layout = new QVBoxLayout(this);
    auto* memo = new QPlainTextEdit(this);
    memo->setObjectName(QStringLiteral("WhatMemo"));
    memo->setReadOnly(true);
    memo->setPlainText(WhatIsSent(kind));
    layout->addWidget(memo, 1);
    auto* agree = new QPushButton(QStringLiteral("Send"), this);
    agree->setObjectName(QStringLiteral("AgreeButton"));
    auto* refuse = new QPushButton(QStringLiteral("Do not send"), this);
    refuse->setObjectName(QStringLiteral("RefuseButton"));
    // Do not send is the default button, so pressing Enter refuses rather than agrees.
    refuse->setDefault(true);
    connect(agree, &QPushButton::clicked, this, &QDialog::accept);
    connect(refuse, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(agree);
    buttons->addWidget(refuse);
    layout->addLayout(buttons);
    resize(520, 300);
}

QString TConsentForm::WhatIsSent(TKind kind)
{
    if (kind == TKind::Statistics)
        return QStringLiteral(
            "When Orvane checks for updates it can also tell the web service how plate solving goes, so "
            "that the program can be improved.\n\n"
            "What is sent: the summary of your solve log (for each program version, focal length and image "
            "size: how many solves were solved, stopped, hinted or fell back from a hint, and their "
            "average time), the installed version, this computer's name, your user name and your "
            "service identifier. No image, file name, position or coordinate is sent.\n\n"
            "Orvane asks this once and remembers your answer (setting StatisticsConsent).");
    return QStringLiteral(
        "A support request sends to the web service: the request type, your text, your first and last "
        "name and your e-mail address (so that you can be answered), your service identifier, and, when "
        "you agreed to usage statistics, the installed version with this computer's name and your user "
        "name.\n\nOrvane asks this until you agree once (setting SupportConsent).");
}

bool StatisticsAgreed(QWidget* owner, TSettingsStore& store)
{
    // A StatisticsConsent of 0 means no answer yet. The form stores 1 for Send and 2 for any other
    // way of closing, Escape included, so after one answer of either kind the question is not
    // asked again.
    if (store.Values().StatisticsConsent == 0) {
        TConsentForm form(owner, TConsentForm::TKind::Statistics, store.Values());
        const int answer = form.exec() == QDialog::Accepted ? 1 : 2;
        store.Change([answer](TProgramSettings& s) { s.StatisticsConsent = answer; });
    }
    // Only 1 counts as agreement, so a value already stored as 2 returns false without showing a
    // form.
    return store.Values().StatisticsConsent == 1;
}

bool SupportAgreed(QWidget* owner, TSettingsStore& store)
{
    if (!store.Values().SupportConsent) {
        TConsentForm form(owner, TConsentForm::TKind::Support, store.Values());
        // A refusal returns false and stores nothing, so the next request shows the form again.
        if (form.exec() != QDialog::Accepted)
            return false;
        store.Change([](TProgramSettings& s) { s.SupportConsent = true; });
    }
    // Once SupportConsent is true, the form is skipped and every call returns true.
    return true;
}
