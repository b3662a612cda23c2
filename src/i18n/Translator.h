#pragma once
// The translator of one window: collects the window's texts, reads the user's language
// from the store, writes the texts into the controls, and answers lookups of the run-time
// texts the window registered.
//
// It knows nothing of widgets. The window side (TWidgetTexts for Qt windows) implements
// TTranslatedWindow: it walks the window's controls to collect and apply their texts and
// runs the translation editor. A window creates one translator each time it is shown, so
// every show starts from the design texts again.
#include "i18n/TextKind.h"
#include "i18n/TranslationTable.h"

#include <QList>
#include <QString>

#include <functional>

class TProgramSettings;
class TTranslator;

// One run-time text a window shows (a message, a status line, a label set by code).
struct TTranslateDynText {
    int Kind = tkText;
    QString Key;
    QString DefaultText;
    QString Caption;  // only for messages; its key is Key + "Capt"
};

class TTranslatedWindow {
public:
    virtual ~TTranslatedWindow() = default;
    // The window's component name ("SettingsForm"): the window's key in the store.
    virtual QString ComponentName() const = 0;
    virtual QString Caption() const = 0;
    virtual void SetCaption(const QString& caption) = 0;
    // Appends the rows of the window's own controls, in the order they were made.
    virtual void CollectControlTexts(TTranslationTable& table) = 0;
    // Writes into each control every text find() yields for its keys; a control whose key
    // yields nothing keeps what it shows.
    using TFind = std::function<bool(const QString& key, QString& text)>;
    virtual void ApplyControlTexts(const TFind& find) = 0;
    // Shows the translation editor over the translator's table, modally; true on OK.
    virtual bool RunTranslationEditor(TTranslator& translator) = 0;
};

class TTranslator {
public:
    TTranslator(TTranslatedWindow& window, const TProgramSettings& settings);
    TTranslator(const TTranslator&) = delete;
    TTranslator& operator=(const TTranslator&) = delete;

    // Registers a run-time text. Refused (false, with a warning) when the key, or the
    // caption's key, is empty or longer than MaxKeyLength.
    bool AddDynText(int kind, const QString& key, const QString& caption,
                    const QString& defaultText);

    // Rebuilds the table from the window and the registered texts; the first call also
    // freezes the design texts that every later lookup falls back to. Must run while the
    // controls show their design texts.
    void CollectTexts();
    void RestoreDefaults();
    void ApplyTexts(bool useDefaults);
    // Shows the window in a language: design texts first, then every stored text of the
    // window in that language. Throws TDatabaseError.
    void LoadLanguage(int languageId);

    // One lookup: the frozen design text (useDefaults) or the current language text,
    // trimmed; true when it is not empty.
    bool FindText(const QString& key, bool useDefaults, QString& text) const;
    // The text in the user's language, else the design text; "" for an unknown key.
    QString LookupText(const QString& key) const;
    // LookupText of the message and of its caption (key + "Capt"), each with its own
    // fallback.
    void LookupMessage(const QString& key, QString& text, QString& caption) const;

    // The translation editor over the table in the translator's language: OK stores the
    // texts (may throw TDatabaseError), Cancel rebuilds the table from the window and the
    // store, so nothing typed survives.
    void EditTranslation();
    // Stores the non-empty language texts for the translator's language. Throws
    // TDatabaseError.
    void SaveTranslation();
    // What the translate button does: the window in the translator's language, the
    // editor, then the window shown with the resulting texts.
    void TranslateWindow();

    TTranslationTable& Translation() { return translation_; }
    const QList<TTranslationRow>& DefaultLanguage() const { return defaultLanguage_; }
    const QList<TTranslateDynText>& DynTexts() const { return dynTexts_; }
    const TProgramSettings& Settings() const { return settings_; }
    TTranslatedWindow& Window() const { return window_; }

private:
    TTranslatedWindow& window_;
    const TProgramSettings& settings_;
    TTranslationTable translation_;
    QList<TTranslationRow> defaultLanguage_;
    bool defaultLanguageOpen_ = false;
    QList<TTranslateDynText> dynTexts_;
};
