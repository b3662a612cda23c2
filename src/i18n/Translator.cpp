/*
 * Connects a translated window to its text table and to the translation store. CollectTexts
 * rebuilds the table from the window's caption, its controls and the run-time texts registered
 * with AddDynText, and copies the rows as the default snapshot while defaultLanguageOpen_ is
 * unset. LoadLanguage and ApplyTexts push texts into the window, either from that snapshot or from
 * the table's language texts. LookupText answers run-time lookups the same way and falls back to
 * the defaults.
 */
#include "i18n/Translator.h"

#include "i18n/TranslationStore.h"
#include "settings/ProgramSettings.h"

#include <QtDebug>

namespace {
const QString CaptionKey = QStringLiteral("Caption");
const QString CaptionSuffix = QStringLiteral("Capt");
}  // namespace

TTranslator::TTranslator(TTranslatedWindow& window, const TProgramSettings& settings)
    : window_(window)
    , settings_(settings)
{
}

bool TTranslator::AddDynText(int kind, const QString& key, const QString& caption,
                               const QString& defaultText)
{
    // A caption is stored under key + "Capt", so that longer key must fit too: a key that fits by
    // itself is refused when it has a caption and the longer key does not fit.
    if (!KeyFits(key) || (!caption.isEmpty() && !KeyFits(key + CaptionSuffix))) {
        qWarning().noquote() << "Text key refused (empty or longer than" << MaxKeyLength
                             << "characters):" << key << "in" << window_.ComponentName();
        return false;
    }
    // Registered texts are added to the table again at every CollectTexts.
    dynTexts_.append({kind, key, defaultText, caption});
    return true;
}

void TTranslator::CollectTexts()
{
    translation_.Rebuild();
    // The main window's title is the program's name and is never translated.
    if (!window_.ComponentName().startsWith(QLatin1String("Main"), Qt::CaseSensitive))
        translation_.Append(tkText, CaptionKey, window_.Caption());
    window_.CollectControlTexts(translation_);
    for (const TTranslateDynText& text : dynTexts_) {
        translation_.Append(text.Kind, text.Key, text.DefaultText);
        if (!text.Caption.isEmpty())
            translation_.Append(text.Kind, text.Key + CaptionSuffix, text.Caption);
    }
    // Drops rows with no design text, such as a control without text.
    translation_.RemoveEmptyDefaults();
    // The snapshot is taken only once, so a later collection, made while the window may show
    // another language, cannot replace the design texts.
    if (!defaultLanguageOpen_) {
        defaultLanguage_ = translation_.Rows();
        defaultLanguageOpen_ = true;
    }
}

void TTranslator::RestoreDefaults()
{
    ApplyTexts(true);
}

void TTranslator::ApplyTexts(bool useDefaults)
{
    QString text;
    // When no text is found, the window keeps what it shows.
    if (FindText(CaptionKey, useDefaults, text))
        window_.SetCaption(text);
    window_.ApplyControlTexts([this, useDefaults](const QString& key, QString& found) {
        return FindText(key, useDefaults, found);
    });
}

void TTranslator::LoadLanguage(int languageId)
{
    // Restoring first means keys without a stored text show their design text, not the text of the
    // language shown before.
    RestoreDefaults();
    // Texts of a language shown before must not pass for texts of this one: the editor
    // would otherwise offer them, and store them, as this language's.
    translation_.ClearLanguageTexts();
    TTranslationStore(TranslationDatabasePath(settings_))
        .LoadFormTexts(window_.ComponentName(), translation_, languageId);
    ApplyTexts(false);
}

bool TTranslator::FindText(const QString& key, bool useDefaults, QString& text) const
{
    text.clear();
    if (useDefaults) {
        for (const TTranslationRow& row : defaultLanguage_) {
            if (row.Control == key) {
                text = TrimControlChars(row.DefaultText);
                break;
            }
        }
    } else {
        const int row = translation_.Find(key);
        if (row >= 0)
            text = TrimControlChars(translation_.Row(row).LanguageText);
    }
    return !text.isEmpty();
}

QString TTranslator::LookupText(const QString& key) const
{
    // For the default language the snapshot is searched directly; for any other language, a
    // missing or empty text falls back to the snapshot.
    const bool english = settings_.LanguageId == DefaultLanguageId;
    QString text;
    if (!FindText(key, english, text) && !english)
        FindText(key, true, text);
    return text;
}

void TTranslator::LookupMessage(const QString& key, QString& text, QString& caption) const
{
    text = LookupText(key);
    caption = LookupText(key + CaptionSuffix);
}

void TTranslator::EditTranslation()
{
    if (window_.RunTranslationEditor(*this)) {
        // On acceptance the filter is turned off and the whole table is stored. On cancel the
        // table is collected again and reloaded from the database, which drops the unsaved edits.
        translation_.FilteredModel().SetFiltering(false);
        SaveTranslation();
    } else {
        RestoreDefaults();
        CollectTexts();
        LoadLanguage(settings_.TrLangId);
    }
}

void TTranslator::SaveTranslation()
{
    TTranslationStore(TranslationDatabasePath(settings_))
        .SaveFormTexts(window_.ComponentName(), translation_, settings_.TrLangId);
}

void TTranslator::TranslateWindow()
{
    TKindFilterModel& filter = translation_.FilteredModel();
    // The editor starts with no kinds set and filtering off, so every row is shown.
    filter.SetKinds({});
    filter.SetFiltering(false);
    LoadLanguage(settings_.TrLangId);
    EditTranslation();
    // The texts are applied again after the editor closes, so accepted edits appear in the window.
    ApplyTexts(false);
    filter.SetFiltering(false);
}
