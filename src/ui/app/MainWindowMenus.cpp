// The main window's menu bar: its entries, when they are enabled, and the handlers of the
// File and Edit menus (settings files, the last solve's log and WCS, clearing results and
// the solve log).
#include "ui/app/MainWindow.h"

#include "app/MainTexts.h"
#include "app/ResultDisplay.h"
#include "astro/AngleText.h"
#include "app/Session.h"
#include "app/SolveHistory.h"
#include "db/DatabaseError.h"
#include "devices/Mount.h"
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "ui/app/DeviceBar.h"
#include "ui/view/ViewTextForm.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>

namespace {

// Used by both the load and save dialogs. The save dialog also appends the "orvs" suffix when none
// is typed.
const QString SettingsFilter = QStringLiteral("Configuration file (*.orvs)");

}  // namespace

// ---- the menu bar ----------------------------------------------------------------------------

QAction* TMainWindow::AddMenuItem(QMenu* menu, const char* name, const char* text,
                                    void (TMainWindow::*slot)())
{
    // The text is read as UTF-8 and the object name as Latin-1. The object name is what MenuItem
    // searches for, so it must stay unique across all menus.
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, slot);
    return action;
}

void TMainWindow::BuildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    // Every top-level menu is recorded in menus_, which EnableMenus and MenuItem walk. A menu
    // added to the bar without this lambda would be left out of both.
    const auto menu = [&](const char* name, const char* title) {
        QMenu* m = bar->addMenu(QString::fromUtf8(title));
        m->setObjectName(QString::fromLatin1(name));
        menus_.append(m);
        return m;
    };
    QMenu* file = menu("FileMenu", "&File");
    AddMenuItem(file, "OpenImageMenu", "Open image...", &TMainWindow::OpenFileButtonClick);
    file->addSeparator();
    AddMenuItem(file, "LoadSettingsMenu", "Load settings...", &TMainWindow::LoadSettingsMenuClick);
    AddMenuItem(file, "SaveSettingsMenu", "Save settings as...", &TMainWindow::SaveSettingsMenuClick);
    file->addSeparator();
    AddMenuItem(file, "ViewLogMenu", "View log file", &TMainWindow::ViewLogMenuClick);
    AddMenuItem(file, "ViewWcsMenu", "View wcs file", &TMainWindow::ViewWcsMenuClick);
    file->addSeparator();
    // Exit is added directly because its slot is QWidget::close, which is not a TMainWindow member
    // of the pointer type AddMenuItem accepts. It still sits in the File menu, so EnableMenus
    // disables it too.
    QAction* exit = file->addAction(QStringLiteral("Exit"));
    exit->setObjectName(QStringLiteral("ExitMenu"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* edit = menu("EditMenu", "&Edit");
    AddMenuItem(edit, "ClearResultsMenu", "Clear astrometry results", &TMainWindow::ClearResultsMenuClick);
    AddMenuItem(edit, "ClearHistoryMenu", "Clear astrometry plate solved history",
                &TMainWindow::ClearHistoryMenuClick);

    QMenu* settings = menu("SettingsMenuGroup", "&Settings");
    AddMenuItem(settings, "SettingsMenu", "Plate solver settings...", &TMainWindow::SettingsMenuClick);
    AddMenuItem(settings, "LocationMenu", "Location settings...", &TMainWindow::LocationMenuClick);
    AddMenuItem(settings, "AssistantMenu", "Settings assistant...", &TMainWindow::OtherWindowMenuClick);
    AddMenuItem(settings, "IndexWizardMenu", "Index installation wizard...", &TMainWindow::IndexWizardMenuClick);

    QMenu* tools = menu("ToolsMenu", "&Tools");
    AddMenuItem(tools, "PolarAlignMenu", "Fast Polar Alignment (beta)...", &TMainWindow::FastAlignMenuClick);
    AddMenuItem(tools, "PointingCheckMenu", "Pointing check...", &TMainWindow::PointingCheckMenuClick);
    AddMenuItem(tools, "SequenceMenu", "Sequence analysis...", &TMainWindow::OtherWindowMenuClick);
    AddMenuItem(tools, "KeypadMenu", "Keypad", &TMainWindow::KeypadMenuClick);

    QMenu* language = menu("LanguageMenu", "&Language");
    AddMenuItem(language, "SelectLanguageMenu", "Select Language...", &TMainWindow::OtherWindowMenuClick);
    AddMenuItem(language, "UploadTranslationMenu", "Upload language translation",
                &TMainWindow::OtherWindowMenuClick);
    AddMenuItem(language, "TranslateButtonMenu", "Hide / Show translation button",
                &TMainWindow::TranslateButtonMenuClick);

    QMenu* help = menu("HelpMenu", "&Help");
    AddMenuItem(help, "UsingMenu", "Using Orvane...", &TMainWindow::UsingMenuClick);
    AddMenuItem(help, "CheckUpdatesMenu", "Check for Updates...", &TMainWindow::OtherWindowMenuClick);
    AddMenuItem(help, "SupportMenu", "Support request...", &TMainWindow::OtherWindowMenuClick);
    help->addSeparator();
    AddMenuItem(help, "AboutMenu", "About Orvane...", &TMainWindow::AboutMenuClick);
}

QAction* TMainWindow::MenuItem(const QString& name) const
{
    // This is a linear search over the recorded menus and their actions, and it returns the first
    // action whose object name matches.
    for (QMenu* m : menus_)
        for (QAction* a : m->actions())
            if (a->objectName() == name)
                return a;
    // Reached when no recorded action carries the name.
    return nullptr;
}

void TMainWindow::EnableMenus(bool enable)
{
    // Both the menu titles and every action inside them are switched, including separators, since
    // those are actions too.
    for (QMenu* m : menus_) {
        m->menuAction()->setEnabled(enable);
        for (QAction* a : m->actions())
            a->setEnabled(enable);
    }
    // Re-enabling everything would also enable the state-bound entries. UpdateStateMenus then
    // turns them back off where their state says so. For example, after a solve with no WCS lines,
    // "View wcs file" stays disabled.
    if (enable)
        UpdateStateMenus();
}

void TMainWindow::UpdateStateMenus()
{
    // The result is used without a null check, so these names must match the object names given in
    // BuildMenus.
    MenuItem(QStringLiteral("ViewLogMenu"))->setEnabled(logAvailable_);
    MenuItem(QStringLiteral("ViewWcsMenu"))->setEnabled(wcsAvailable_);
    // The Keypad entry follows whether the device bar reports the mount in use.
    MenuItem(QStringLiteral("KeypadMenu"))
        ->setEnabled(deviceBar_->MountInUse());
}

// ---- File ------------------------------------------------------------------------------------

void TMainWindow::LoadSettingsMenuClick()
{
    // The dialog opens with no starting folder. The chosen file's settings are loaded inside
    // Store().Change, the same path ChooseFile uses to change settings.
    QFileDialog dialog(this, QString(), QString(), SettingsFilter);
    dialog.setObjectName(QStringLiteral("LoadSettingsDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (ShowModalBusy(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        Store().Change([path = dialog.selectedFiles().first()](TProgramSettings& s) { s.LoadFromXml(path); });
}

void TMainWindow::SaveSettingsMenuClick()
{
    QFileDialog dialog(this, QString(), QString(), SettingsFilter);
    dialog.setObjectName(QStringLiteral("SaveSettingsDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("orvs"));
    // Qt's overwrite prompt is turned off because the program asks its own localized question
    // below.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    if (ShowModalBusy(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    // Only a Yes answer goes on; No or closing the box leaves the existing file untouched.
    if (QFileInfo::exists(path)
        && AppMessageBox(FillPlaceholder(Text(MainWindowTexts::ConfirmOverwrite), QStringLiteral("FileName"), path),
                         MainCaption(MainWindowTexts::ConfirmOverwrite), MsgFlags::YesNo | MsgFlags::IconQuestion)
               != MsgResult::Yes)
        return;
    // The current settings_ are written, and a failure is reported with a plain English message.
    if (!settings_->SaveToXml(path))
        AppMessageBox("Cannot write " + path, QStringLiteral("Error"), MsgFlags::IconError);
}

void TMainWindow::ViewLogMenuClick()
{
    // Either a missing log file or a zero SolvedTime in the last result gives the not-found
    // message instead of the viewer.
    if (!QFileInfo::exists(logFile_) || lastResult_.SolvedTime == 0) {
        ShowMessage(MainWindowTexts::LogFileNotFound, MsgFlags::IconError);
        return;
    }
    QStringList lines;
    QFile file(logFile_);
    // If the file cannot be opened, lines stays empty and the viewer shows only the duration line.
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
    // Splitting text that ends in a newline leaves an empty last element. For example, "a\nb\n"
    // gives ["a","b",""], which trims to ["a","b"], so the duration follows the last log line
    // directly.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // The <Seconds> placeholder is filled with SecondsText of the last result's SolvedTime.
    lines.append(FillPlaceholder(Text(MainWindowTexts::ProcessingDuration), QStringLiteral("Seconds"),
                                 SecondsText(lastResult_.SolvedTime)));
    TViewTextForm viewer(this, lines, QStringLiteral("Solver log"), *settings_);
    ShowModalBusy(viewer);
}

void TMainWindow::ViewWcsMenuClick()
{
    // wcsLines_ is filled by ShowSolve from the flow, so before any solve, or after one without
    // WCS output, this box is shown instead.
    if (wcsLines_.isEmpty()) {
        AppMessageBox(Text(MainWindowTexts::NoWcsData), MainCaption(MainWindowTexts::NoWcsData), MsgFlags::IconError);
        return;
    }
    TViewTextForm viewer(this, wcsLines_, Text(MainWindowTexts::WcsTitle), *settings_);
    ShowModalBusy(viewer);
}

// ---- Edit ------------------------------------------------------------------------------------

void TMainWindow::ClearResultsMenuClick()
{
    // true also forgets the history entry of the file in the field.
    ClearResults(true);
}

void TMainWindow::ClearHistoryMenuClick()
{
    // Anything but Yes leaves the history untouched.
    if (ShowMessage(MainWindowTexts::ConfirmClearLog, MsgFlags::YesNo | MsgFlags::IconQuestion) != MsgResult::Yes)
        return;
    try {
        // A database error is reported, but the shown results are still cleared below.
        session_->History().ForgetAll();
    } catch (const TDatabaseError& error) {
        AppMessageBox(error.Text, QStringLiteral("Error"), MsgFlags::IconError);
    }
    // false, because the whole history has already been forgotten and no per-file entry is left to
    // remove.
    ClearResults(false);
}
