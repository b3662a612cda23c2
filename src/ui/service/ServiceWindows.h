#pragma once
// The main window's service commands: each runs its flow with a small wait window (whose
// Cancel stops the flow) and then shows what the flow reported, in the user's language.
// With no service configured each says so and sends nothing. The flows are given the
// values they need when they start; what the user answers on the way (a consent, a
// language) is handed to the settings store.
#include <QWidget>

class TProgramSettings;
class TServiceFlow;
class TSettingsStore;

// Runs the flow until it ends; the wait window's Cancel stops it. settings: the wait
// window's language.
void RunFlowWithWaitWindow(QWidget* owner, const TProgramSettings& settings, TServiceFlow& flow);

// "Check for Updates...": languages, last version, statistics (when agreed), the user's
// language, the installed version; then the new-version window. True when the user's
// language was downloaded anew (open windows reload it); a failed download changes nothing.
bool RunUpdateCheck(QWidget* owner, TSettingsStore& store);
// "Upload language translation": asks first, then reports done or the error.
void RunTranslationUpload(QWidget* owner, TSettingsStore& store);
// "Select Language...": true when the texts to show changed (another language, or the
// current one downloaded anew).
bool RunLanguageSelection(QWidget* owner, TSettingsStore& store);
// "Support request...": the window, the consent once, the request.
void RunSupportRequest(QWidget* owner, TSettingsStore& store);
