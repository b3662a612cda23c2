/*
 * Looks up the main window's texts and captions by key. A fixed table holds each row's key,
 * default text and optional caption, and a hash built from it finds rows by key. A settable
 * source, such as a translation, is asked first. The defaults are used when the source is missing
 * or has no entry for the key. TellMainText puts the text and caption together for a TTellUser.
 */
#include "app/MainTexts.h"

#include "i18n/TextKind.h"

#include <QHash>

namespace {

TMainTextSource& source()
{
    // A function-local static, so the source exists on first use; SetMainTextSource replaces its
    // contents.
    static TMainTextSource s;
    return s;
}

const QHash<QString, const TTextRow*>& byKey()
{
    // Built once on the first lookup. The pointers stay valid because the table is a static that
    // is never changed; for a repeated key, the later row wins.
    static const QHash<QString, const TTextRow*> index = [] {
        QHash<QString, const TTextRow*> h;
        for (const TTextRow& row : MainTextTable())
            h.insert(QString::fromLatin1(row.Key), &row);
        return h;
    }();
    return index;
}

}  // namespace

const QList<TTextRow>& MainTextTable()
{
    // Only rows listed here can be found by key; any other key makes MainText return the key
    // itself.
    static const QList<TTextRow> table = {
        MainWindowTexts::CannotCreateFolder,
        MainWindowTexts::ThanksInstalling,
        MainWindowTexts::SolverInstalled,
        MainWindowTexts::SolverInstalledSetUp,
        MainWindowTexts::OfferIndexDownload,
        MainWindowTexts::ExternalFile,
        MainWindowTexts::GettingImage,
        MainWindowTexts::AbortCapture,
        MainWindowTexts::TemporaryFile,
        MainWindowTexts::AbortSolve,
        MainWindowTexts::OutputFolderNotFound,
        MainWindowTexts::IndexesNotFound,
        MainWindowTexts::IndexesNeeded,
        MainWindowTexts::Millimetres,
        MainWindowTexts::SolvedInSeconds,
        MainWindowTexts::SolvedFromLog,
        MainWindowTexts::ResultOk,
        MainWindowTexts::CheckOpticsIfSlow,
        MainWindowTexts::OfferSettingsAssistant,
        MainWindowTexts::RequestSupport,
        MainWindowTexts::ResultError,
        MainWindowTexts::SyncDone,
        MainWindowTexts::NoViewer,
        MainWindowTexts::CameraAngle,
        MainWindowTexts::PositionAngle,
        MainWindowTexts::ClickAndSolve,
        MainWindowTexts::ClickSolveAndSync,
        MainWindowTexts::LatestVersionInstalled,
        MainWindowTexts::UpdateCheckFailed,
        MainWindowTexts::LanguageListFailed,
        MainWindowTexts::LanguageDownloadFailed,
        MainWindowTexts::ProcessingDuration,
        MainWindowTexts::LogFileNotFound,
        MainWindowTexts::WcsTitle,
        MainWindowTexts::NoWcsData,
        MainWindowTexts::ConnectPrefix,
        MainWindowTexts::Connected,
        MainWindowTexts::MountPosition,
        MainWindowTexts::CameraNotConfigured,
        MainWindowTexts::MountNotConfigured,
        MainWindowTexts::ConfirmTranslationUpload,
        MainWindowTexts::TranslationUploaded,
        MainWindowTexts::NoTranslationToUpload,
        MainWindowTexts::NoTranslationLanguage,
        MainWindowTexts::NoServiceAddress,
        MainWindowTexts::TranslationUploadFailed,
        MainWindowTexts::ConfirmSync,
        MainWindowTexts::ConfirmOverwrite,
        MainWindowTexts::ConfirmClearLog,
        MainWindowTexts::ExternalCameraNotConfigured,
        MainWindowTexts::ExternalMountNotConfigured,
        MainWindowTexts::ClickSolveDisabled,
        MainWindowTexts::FirstSettingsNeeded,
        MainWindowTexts::WorkInProgress,
        MainWindowTexts::WaitingForCallers,
        MainWindowTexts::InstanceBusy,
    };
    return table;
}

void SetMainTextSource(TMainTextSource s)
{
    // Affects every later lookup; an empty source sends all of them back to the defaults.
    source() = std::move(s);
}

QString MainText(const QString& key)
{
    QString text;
    // The source reports true and fills text when it has an entry; otherwise the built-in default
    // is used.
    if (source() && source()(key, text))
        return text;
    const auto it = byKey().constFind(key);
    // An unknown key comes back as it is: MainText("Foo") gives "Foo".
    return it == byKey().constEnd() ? key : QString::fromUtf8((*it)->Default);
}

QString MainCaption(const QString& key)
{
    const auto it = byKey().constFind(key);
    // An unknown key or an empty default caption gives no caption, and the source is not asked.
    if (it == byKey().constEnd() || !*(*it)->Caption)
        return QString();
    QString text;
    // A translated caption is looked up under the key followed by "Capt".
    if (source() && source()(key + QStringLiteral("Capt"), text))
        return text;
    return QString::fromUtf8((*it)->Caption);
}

void TellMainText(const TTellUser& tell, const TTextRow& text, int flags)
{
    // Text and caption are looked up separately, so each falls back to its default on its own.
    tell(MainText(text), MainCaption(text), flags);
}
