/*
 * Holds the one table of index-wizard texts and the lookups that read it. The table is built on
 * first use from the header's rows, and each lookup finds a row by its stored key. Text lookups
 * fill the <SupportEMail> placeholder with the notice address. IndexMessageText can fill one more
 * placeholder that the caller names.
 */
#include "install/IndexTexts.h"

#include "platform/MessageBox.h"  // MsgFlags

namespace {

// The address the "Stopped" notice sends users to.
constexpr const char* SupportEMail = "support@orvane.invalid";

}  // namespace

TTextTable& IndexTextTable()
{
    // A function-local static, so the table is built on the first call and shared by every later
    // lookup; the rows are handed to TTextTable in this order.
    static TTextTable table({
        // The catalogue and the calculator.
        IndexWizardTexts::IndexTableNotFound,
        IndexWizardTexts::InstallHighlighted,
        IndexWizardTexts::InstallSelected,
        IndexWizardTexts::HeaderInsufficient,
        IndexWizardTexts::Installed,
        IndexWizardTexts::FilesMissing,
        IndexWizardTexts::FitsFileFilter,
        // Downloads.
        IndexWizardTexts::ConfirmInstall,
        IndexWizardTexts::InstallStopped,
        IndexWizardTexts::InstallComplete,
        IndexWizardTexts::ConfirmRemove,
        IndexWizardTexts::InstallFailed,
        IndexWizardTexts::Downloading,
        IndexWizardTexts::DoneButton,
        // Index files from the system's packages, when no download server is set.
        IndexWizardTexts::SystemIndexesMissing,
        IndexWizardTexts::SystemIndexesNone,
        IndexWizardTexts::SystemIndexesComplete,
        IndexWizardTexts::SystemIndexesLinkedNote,
        IndexWizardTexts::LinkSystemIndexes,
        IndexWizardTexts::SystemIndexesLinked,
    });
    return table;
}

QString IndexText(const QString& key)
{
    // The support address is filled here for every key, so no caller ever passes it for the
    // Stopped notice.
    return FillPlaceholder(IndexTextTable().Text(key), QStringLiteral("SupportEMail"),
                           QString::fromLatin1(SupportEMail));
}

QString IndexCaption(const QString& key)
{
    return IndexTextTable().Caption(key);
}

int IndexFlags(const QString& key)
{
    return IndexTextTable().Flags(key);
}

QString IndexMessageText(const QString& key, const QString& placeholder, const QString& value)
{
    const QString text = IndexText(key);
    // An empty placeholder name skips the second fill, so IndexMessageText(key) gives the same
    // text as IndexText(key); with InstallFailed, placeholder FileName and value a.fits, the text
    // reads Error occurred installing a.fits.
    return placeholder.isEmpty() ? text : FillPlaceholder(text, placeholder, value);
}
