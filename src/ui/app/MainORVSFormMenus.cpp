// The main window's menu bar: its entries, when they are enabled, and the handlers of the
// File and Edit menus (settings files, the last solve's log and WCS, clearing results and
// the solve log).
#include "ui/app/MainORVSForm.h"

#include "app/MainTexts.h"
#include "app/ResultDisplay.h"
#include "astro/AngleText.h"
#include "db/DMGenerale.h"
#include "devices/Mount.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "ui/view/ViewTextForm.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>

namespace {

// Only .orvs files are offered here; the save dialog adds the same suffix by default, so files
// written there show up in the load dialog.
const QString SettingsFilter = QStringLiteral("Configuration file (*.orvs)");

}  // namespace

// ---- the menu bar ----------------------------------------------------------------------------

QAction* TMainORVSForm::AddMenuItem(QMenu* menu, const char* name, const char* text,
                                    void (TMainORVSForm::*slot)())
{
    // The object name set here is what MenuItem searches for, and MenuItem returns the first
    // match, so each name must stay unique across all menus.
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, slot);
    return action;
}

// Each top-level menu is recorded in menus_ by the lambda below. MenuItem, EnableMenus and
// UpdateStateMenus walk only that list, so a menu added to the bar without it would be neither
// found nor disabled with the others.
void TMainORVSForm::BuildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    const auto menu = [&](const char* name, const char* title) {
        QMenu* m = bar->addMenu(QString::fromUtf8(title));
        m->setObjectName(QString::fromLatin1(name));
        menus_.append(m);
        return m;
    };
    QMenu* file = menu("FileMenu", "&File");
    AddMenuItem(file, "OpenImageMenu", "Open image...", &TMainORVSForm::OpenFileButtonClick);
    file->addSeparator();
    AddMenuItem(file, "LoadSettingsMenu", "Load settings...", &TMainORVSForm::LoadSettingsMenuClick);
    AddMenuItem(file, "SaveSettingsMenu", "Save settings as...", &TMainORVSForm::SaveSettingsMenuClick);
    file->addSeparator();
    AddMenuItem(file, "ViewLogMenu", "View log file", &TMainORVSForm::ViewLogMenuClick);
    AddMenuItem(file, "ViewWcsMenu", "View wcs file", &TMainORVSForm::ViewWcsMenuClick);
    file->addSeparator();
    // Exit is connected straight to QWidget::close, so it takes the same closeEvent path as
    // closing the window by its frame.
    QAction* exit = file->addAction(QStringLiteral("Exit"));
    exit->setObjectName(QStringLiteral("ExitMenu"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* edit = menu("EditMenu", "&Edit");
    AddMenuItem(edit, "ClearResultsMenu", "Clear astrometry results", &TMainORVSForm::ClearResultsMenuClick);
    AddMenuItem(edit, "ClearHistoryMenu", "Clear astrometry plate solved history",
                &TMainORVSForm::ClearHistoryMenuClick);

    QMenu* settings = menu("SettingsMenuGroup", "&Settings");
    AddMenuItem(settings, "SettingsMenu", "Plate solver settings...", &TMainORVSForm::SettingsMenuClick);
    AddMenuItem(settings, "LocationMenu", "Location settings...", &TMainORVSForm::LocationMenuClick);
    AddMenuItem(settings, "AssistantMenu", "Settings assistant...", &TMainORVSForm::OtherWindowMenuClick);
    AddMenuItem(settings, "IndexWizardMenu", "Index installation wizard...", &TMainORVSForm::IndexWizardMenuClick);

    QMenu* tools = menu("ToolsMenu", "&Tools");
    AddMenuItem(tools, "PolarAlignMenu", "Fast Polar Alignment (beta)...", &TMainORVSForm::FastAlignMenuClick);
    AddMenuItem(tools, "PointingCheckMenu", "Pointing check...", &TMainORVSForm::PointingCheckMenuClick);
    AddMenuItem(tools, "SequenceMenu", "Sequence analysis...", &TMainORVSForm::OtherWindowMenuClick);
    AddMenuItem(tools, "KeypadMenu", "Keypad", &TMainORVSForm::KeypadMenuClick);

    QMenu* language = menu("LanguageMenu", "&Language");
    AddMenuItem(language, "SelectLanguageMenu", "Select Language...", &TMainORVSForm::OtherWindowMenuClick);
    AddMenuItem(language, "UploadTranslationMenu", "Upload language translation",
                &TMainORVSForm::OtherWindowMenuClick);
    AddMenuItem(language, "TranslateButtonMenu", "Hide / Show translation button",
                &TMainORVSForm::TranslateButtonMenuClick);

    QMenu* help = menu("HelpMenu", "&Help");
    AddMenuItem(help, "UsingMenu", "Using Orvane...", &TMainORVSForm::UsingMenuClick);
    AddMenuItem(help, "CheckUpdatesMenu", "Check for Updates...", &TMainORVSForm::OtherWindowMenuClick);
    AddMenuItem(help, "SupportMenu", "Support request...", &TMainORVSForm::OtherWindowMenuClick);
    help->addSeparator();
    AddMenuItem(help, "AboutMenu", "About Orvane...", &TMainORVSForm::AboutMenuClick);
}

// Walks the direct actions of each recorded menu in the order the menus were built and returns the
// first whose object name matches. Entries of nested submenus are not searched, and nullptr comes
// back when nothing matches.
QAction* TMainORVSForm::MenuItem(const QString& name) const
{
    for (QMenu* m : menus_)
        for (QAction* a : m->actions())
            if (a->objectName() == name)
                return a;
    return nullptr;
}

// The top-level menu actions are switched too, so a disabled menu cannot even be opened.
void TMainORVSForm::EnableMenus(bool enable)
{
    for (QMenu* m : menus_) {
        m->menuAction()->setEnabled(enable);
        for (QAction* a : m->actions())
            a->setEnabled(enable);
    }
    // Enabling first turns every entry on, then UpdateStateMenus narrows back the entries that
    // depend on state. Running it before the loop would have its work overwritten.
    if (enable)
        UpdateStateMenus();
}

void TMainORVSForm::UpdateStateMenus()
{
    // The results of MenuItem are used here without a null check, so the three names below must
    // match entries created in BuildMenus.
    MenuItem(QStringLiteral("ViewLogMenu"))->setEnabled(logAvailable_);
    MenuItem(QStringLiteral("ViewWcsMenu"))->setEnabled(wcsAvailable_);
    // The keypad needs all three: a mount named in the settings, the connect box ticked, and the
    // mount reporting a connection. Missing any one of them disables it.
    MenuItem(QStringLiteral("KeypadMenu"))
        ->setEnabled(!settings_->Mount.isEmpty() && cbConnectMount_->isChecked() && mount_->IsConnected());
}

// ---- File ------------------------------------------------------------------------------------

void TMainORVSForm::LoadSettingsMenuClick()
{
    // No start folder is given, so the dialog opens in its default folder rather than next to the
    // image.
    QFileDialog dialog(this, QString(), QString(), SettingsFilter);
    dialog.setObjectName(QStringLiteral("LoadSettingsDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The chosen file goes straight to LoadFromXml, and no outcome of that call is checked here.
    if (ShowModalBusy(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        settings_->LoadFromXml(dialog.selectedFiles().first());
}

void TMainORVSForm::SaveSettingsMenuClick()
{
    QFileDialog dialog(this, QString(), QString(), SettingsFilter);
    dialog.setObjectName(QStringLiteral("SaveSettingsDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("orvs"));
    // The dialog's own overwrite question is turned off, so the one below, built from the
    // program's texts, is the only one asked.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    if (ShowModalBusy(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    // For an existing path, any answer but Yes cancels the save before anything is written.
    if (QFileInfo::exists(path)
        && AppMessageBox(FillPlaceholder(Text(QStringLiteral("OvrWrt")), QStringLiteral("FileName"), path),
                         MainCaption(QStringLiteral("OvrWrt")), MsgFlags::YesNo | MsgFlags::IconQuestion)
               != MsgResult::Yes)
        return;
    // The path in the error message is the one the dialog returned, with the default suffix
    // already applied.
    if (!settings_->SaveToXml(path))
        AppMessageBox("Cannot write " + path, QStringLiteral("Error"), MsgFlags::IconError);
}

void TMainORVSForm::ViewLogMenuClick()
{
    // A log counts as absent when its file is gone or when the last result has a SolvedTime of 0.
    if (!QFileInfo::exists(logFile_) || lastResult_.SolvedTime == 0) {
        ShowMessage(QStringLiteral("LogNF"), MsgFlags::IconError);
        return;
    }
    QStringList lines;
    QFile file(logFile_);
    // If the file cannot be opened, lines stays empty and the viewer shows only the duration line.
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
    // A trailing newline makes split end with an empty element. For example, "a\nb\n" splits into
    // a, b, "", and dropping the empty element keeps the duration line right after b.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    lines.append(FillPlaceholder(Text(QStringLiteral("Durat")), QStringLiteral("Seconds"),
                                 SecondsText(lastResult_.SolvedTime)));
    TViewTextForm viewer(this, lines, QStringLiteral("Solver log"), *settings_);
    ShowModalBusy(viewer);
}

void TMainORVSForm::ViewWcsMenuClick()
{
    // The WCS lines come from this window's last solve. An empty list means there is nothing to
    // show, whatever file is in the field.
    if (wcsLines_.isEmpty()) {
        AppMessageBox(Text(QStringLiteral("NoWCS")), MainCaption(QStringLiteral("NoWCS")), MsgFlags::IconError);
        return;
    }
    TViewTextForm viewer(this, wcsLines_, Text(QStringLiteral("WCS")), *settings_);
    ShowModalBusy(viewer);
}

// ---- Edit ------------------------------------------------------------------------------------

void TMainORVSForm::ClearResultsMenuClick()
{
    // Passing true also forgets the chosen file. Clearing the history passes false and keeps it.
    ClearResults(true);
}

void TMainORVSForm::ClearHistoryMenuClick()
{
    if (ShowMessage(QStringLiteral("DelLog"), MsgFlags::YesNo | MsgFlags::IconQuestion) != MsgResult::Yes)
        return;
    try {
        // A database error is only reported; it does not stop the results from being cleared
        // below.
        TDMGenerale(settings_->DatabasePath()).ClearFileSolverLog(QString());
    } catch (const TDatabaseError& error) {
        AppMessageBox(error.Text, QStringLiteral("Error"), MsgFlags::IconError);
    }
    // The on-screen results are cleared whether or not the database call succeeded, while the file
    // field keeps its file.
    ClearResults(false);
}
