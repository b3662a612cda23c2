#pragma once
// Tells the user once what a kind of exchange sends to the web service, and asks whether
// that may be sent. The answer is handed to the settings store, which keeps it
// (StatisticsConsent, SupportConsent); without a Yes nothing of that kind is sent.
#include "ui/i18n/FormBase.h"

#include <QDialog>

class TSettingsStore;

class TConsentForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    enum class TKind { Statistics, Support };
    TConsentForm(QWidget* owner, TKind kind, const TProgramSettings& settings);

    // The English text of what is sent.
    static QString WhatIsSent(TKind kind);
};

// Asks when the settings hold no answer yet and stores it; true when sending is agreed.
bool StatisticsAgreed(QWidget* owner, TSettingsStore& store);
// Asks until the user agrees once; true when sending is agreed.
bool SupportAgreed(QWidget* owner, TSettingsStore& store);
