/*
 * Carries out the duties TFormBase hands over for each window. On a show the window's own code
 * starts, it restores the stored placement, builds a new TTranslator and lets the window and its
 * text tables register run-time texts. It then collects the widget texts and loads the user's
 * language. On close it detaches the tables, drops the translator and saves the placement.
 * Run-time texts and messages go through the translator only while it exists, so calls outside a
 * show log a warning and give empty results. The translate button, the status bar built on demand
 * and the Shift-click screenshot all work on the same window reference.
 */
#include "ui/i18n/FormBase.h"

#include "db/DatabaseError.h"
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"
#include "settings/WindowPlacement.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QMainWindow>
#include <QPixmap>
#include <QSaveFile>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QtDebug>

namespace {

constexpr int TranslateButtonWidth = 23;
constexpr int TranslateButtonHeight = 22;
constexpr int ScreenshotCorner = 20;  // the top-right square that takes the screenshot
constexpr int SecondPanelWidth = 5;

// A window that is not yet on a screen falls back to the primary screen. When neither exists an
// empty QSize comes back, and RestorePlacement then clamps the window to 1,1.
QSize ScreenSize(const QWidget& window)
{
    QScreen* screen = window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

// Texts cannot be read in the middle of a show; the box follows once the window is up.
void ReportLater(QWidget& window, const QString& text)
{
    // Parenting the timer to window means the pending box is dropped if the window is destroyed
    // before the event loop gets to it.
    QTimer::singleShot(0, &window, [text] {
        AppMessageBox(text, QStringLiteral("Error"), MsgFlags::IconError);
    });
}

}  // namespace

// The translate button is a child of the window at its top-left corner and stays hidden until
// UpdateTranslateButton decides otherwise. NoFocus keeps it out of the tab order. registerDynTexts
// is stored and called only from FormShow.
TFormDuties::TFormDuties(QWidget& window, const TProgramSettings& settings,
                         std::function<void()> registerDynTexts)
    : window_(window)
    , settings_(settings)
    , registerDynTexts_(std::move(registerDynTexts))
    , texts_(window, settings)
{
    translateButton_ = new QToolButton(&window);
    translateButton_->setObjectName(QStringLiteral("TranslateButton"));
    translateButton_->setGeometry(0, 0, TranslateButtonWidth, TranslateButtonHeight);
    translateButton_->setAutoRaise(true);
    translateButton_->setFocusPolicy(Qt::NoFocus);
    translateButton_->setIcon(window.style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    translateButton_->setToolTip(QStringLiteral("Translate this window"));
    translateButton_->hide();
    QObject::connect(translateButton_, &QToolButton::clicked, &window,
                     [this] { TranslateButtonClick(); });
}

// Each table is detached so that none keeps calling a lookup lambda whose captured this no longer
// exists.
TFormDuties::~TFormDuties()
{
    for (TTextTable* table : std::as_const(tables_))
        table->ClearSource(this);
}

void TFormDuties::UseTextTable(TTextTable& table)
{
    // A table given twice is kept once, so its rows are added only once per show.
    if (!tables_.contains(&table))
        tables_.append(&table);
}

void TFormDuties::WindowDestroyed()
{
    // A window deleted while shown never gets its hide: close it here, while its widgets
    // still exist.
    if (translator_)
        FormClose();
}

bool TFormDuties::DialogStyle() const
{
    // A window made with a fixed size has equal minimum and maximum, so it counts as dialog style.
    return window_.minimumSize() == window_.maximumSize();
}

void TFormDuties::RestorePlacement()
{
    if (!window_.isWindow())
        return;
    const QSize screen = ScreenSize(window_);
    // The current geometry and the screen size go in as defaults. RestoreWindowPlacement may
    // overwrite them from storage, and the position it returns is then clamped onto the screen.
    TWindowPlacement placement;
    placement.ComponentName = texts_.ComponentName();
    placement.Top = window_.y();
    placement.Left = window_.x();
    placement.Width = window_.width();
    placement.Height = window_.height();
    placement.DialogStyle = DialogStyle();
    placement.ScreenWidth = screen.width();
    placement.ScreenHeight = screen.height();
    RestoreWindowPlacement(placement);
    SavedWidth = placement.SavedWidth;
    SavedHeight = placement.SavedHeight;
    PlacementStored = placement.Stored;

    // Take a 1920x1080 screen and a 400x300 window stored at top 900, left -20. Left becomes 1,
    // and top becomes 780 because 900+300 exceeds 1080. A 1200-high window gives top -120, which
    // the qMax below raises to 1.
    int top = placement.Top;
    int left = placement.Left;
    if (top <= 0)
        top = 1;
    if (left <= 0)
        left = 1;
    if (top + window_.height() > screen.height())
        top = screen.height() - window_.height();
    if (left + window_.width() > screen.width())
        left = screen.width() - window_.width();
    // A window taller or wider than the screen keeps its title bar on the screen.
    top = qMax(top, 1);
    left = qMax(left, 1);
    window_.move(left, top);

    // Width and height are applied separately, so a stored 0 on one axis keeps the window's
    // current size on that axis.
    if (SavedWidth != 0)
        window_.resize(SavedWidth, window_.height());
    if (SavedHeight != 0)
        window_.resize(window_.width(), SavedHeight);
}

void TFormDuties::SavePlacement()
{
    // Like RestorePlacement, this returns without storing for a widget that is embedded in another
    // window.
    if (!window_.isWindow())
        return;
    TWindowPlacement placement;
    placement.ComponentName = texts_.ComponentName();
    placement.Top = window_.y();
    placement.Left = window_.x();
    placement.Width = window_.width();
    placement.Height = window_.height();
    placement.DialogStyle = DialogStyle();
    SaveWindowPlacement(placement);
}

void TFormDuties::FormShow()
{
    RestorePlacement();
    // The order matters. The translator must exist before registerDynTexts_ runs, because
    // AddDynText refuses to register without it. All run-time texts and table rows are also added
    // before CollectTexts.
    translator_ = std::make_unique<TTranslator>(texts_, settings_);
    registerDynTexts_();
    for (TTextTable* table : std::as_const(tables_)) {
        for (const TTextRow& row : table->Rows())
            translator_->AddDynText(row.Kind, row.KeyText(), row.CaptionText(), row.DefaultText());
        // The table's source checks translator_ on every call, so a lookup after FormClose returns
        // false. An empty translation also counts as not found.
        table->SetSource(this, [this](const QString& key, QString& text) {
            if (!translator_)
                return false;
            text = translator_->LookupText(key);
            return !text.isEmpty();
        });
    }
    translator_->CollectTexts();
    // A failing language read is reported later, and the show still completes.
    try {
        translator_->LoadLanguage(settings_.LanguageId);
    } catch (const TDatabaseError& error) {
        ReportLater(window_, QStringLiteral("The texts of this window could not be read:\r")
                                 + error.Text);
    }
    UpdateTranslateButton();
}

void TFormDuties::FormClose()
{
    // Tables are detached before the translator is reset, so none of them looks up through it in
    // between. The placement is saved on every close, including the close that WindowDestroyed
    // triggers.
    for (TTextTable* table : std::as_const(tables_))
        table->ClearSource(this);
    translator_.reset();
    SavePlacement();
}

void TFormDuties::UpdateTranslateButton()
{
    const bool show = settings_.TrLangId != 0 && !settings_.TranslateButtonHidden;
    translateButton_->setVisible(show);
    if (show)
        translateButton_->raise();
    // The button sits in the top-left corner: while it shows, the window's content moves
    // down by its height, so it covers no caption and no first row. (A button placed
    // elsewhere, as in the main window's menu bar, takes no room here.)
    QLayout* layout = window_.layout();
    // Room is reserved only when the button is the window's own child and the window has a layout.
    // buttonRoomReserved_ makes the margin change a toggle: a top margin of 9 becomes 31 when the
    // button shows and returns to 9 when it hides, and repeated calls in the same state change
    // nothing.
    const bool reserve = show && layout && translateButton_->parentWidget() == &window_;
    if (layout && reserve != buttonRoomReserved_) {
        QMargins margins = layout->contentsMargins();
        margins.setTop(margins.top() + (reserve ? TranslateButtonHeight : -TranslateButtonHeight));
        layout->setContentsMargins(margins);
        buttonRoomReserved_ = reserve;
    }
}

void TFormDuties::TranslateButtonClick()
{
    // Clicks while the window is not shown do nothing.
    if (!translator_)
        return;
    try {
        translator_->TranslateWindow();
    } catch (const TDatabaseError& error) {
        AppMessageBox(QStringLiteral("The translation could not be stored:\r") + error.Text,
                      QStringLiteral("Error"), MsgFlags::IconError);
    }
}

bool TFormDuties::AddDynText(int kind, const QString& key, const QString& caption,
                             const QString& defaultText)
{
    if (!translator_) {
        qWarning().noquote() << "Run-time text" << key << "registered outside of a show of"
                             << texts_.ComponentName();
        return false;
    }
    return translator_->AddDynText(kind, key, caption, defaultText);
}

QString TFormDuties::GetDynText(const QString& key) const
{
    if (!translator_) {
        qWarning().noquote() << "Run-time text" << key << "asked for while"
                             << texts_.ComponentName() << "is not shown";
        return QString();
    }
    return translator_->LookupText(key);
}

int TFormDuties::ShowDynMessage(const QString& key, int flags)
{
    QString text, caption;
    // Outside a show, text and caption stay empty, but the box is still shown and its result
    // returned.
    if (translator_)
        translator_->LookupMessage(key, text, caption);
    else
        qWarning().noquote() << "Message" << key << "shown while" << texts_.ComponentName()
                             << "is not shown";
    return AppMessageBox(text, caption, flags);
}

void TFormDuties::CreateStatusBar()
{
    // Once both the bar and its first panel exist this returns at once. A bar found or made
    // earlier without panels gets them added.
    if (statusBar_ && panel0_)
        return;
    if (!statusBar_)
        statusBar_ = window_.findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
    if (!statusBar_) {
        statusBar_ = new QStatusBar(&window_);
        statusBar_->setObjectName(QStringLiteral("StatusBar"));
        statusBar_->setSizeGripEnabled(false);
        // A main window takes the bar as its status bar, and a vertical box layout gets it as its
        // last widget. A grid gets it as a new last row spanning every column. Any other layout,
        // or none, leaves the bar free, and LayOutStatusBar places it.
        if (auto* main = qobject_cast<QMainWindow*>(&window_)) {
            main->setStatusBar(statusBar_);
        } else if (auto* box = qobject_cast<QBoxLayout*>(window_.layout());
                   box && box->direction() == QBoxLayout::TopToBottom) {
            box->addWidget(statusBar_);
        } else if (auto* grid = qobject_cast<QGridLayout*>(window_.layout())) {
            // A grid of 4 rows and 3 columns puts the bar at row 4, column 0, spanning 3 columns.
            // qMax keeps the span at least 1.
            grid->addWidget(statusBar_, grid->rowCount(), 0, 1, qMax(1, grid->columnCount()));
        } else {
            freeStatusBar_ = true;
        }
    }
    panel0_ = new QLabel(statusBar_);
    panel0_->setObjectName(QStringLiteral("StatusPanel0"));
    panel1_ = new QLabel(statusBar_);
    panel1_->setObjectName(QStringLiteral("StatusPanel1"));
    panel1_->setFixedWidth(SecondPanelWidth);
    // Status lines are run-time texts, registered by key: the panels are never collected.
    WidgetTexts::SetTag(panel0_, 1);
    WidgetTexts::SetTag(panel1_, 1);
    // Stretch 1 lets the first panel take the spare width, while the second panel stays permanent
    // at the right.
    statusBar_->addWidget(panel0_, 1);
    statusBar_->addPermanentWidget(panel1_);
    statusBar_->show();
    // Called here as well as on resize, so a free bar is placed before the first resize.
    LayOutStatusBar();
}

void TFormDuties::LayOutStatusBar()
{
    if (!statusBar_)
        return;
    if (freeStatusBar_) {
        const int h = statusBar_->sizeHint().height();
        // A free bar is pinned to the bottom edge at its hinted height. In a 400x300 window with a
        // hint of 22 it goes to 0,278 at 400 wide, raised above the other children.
        statusBar_->setGeometry(0, window_.height() - h, window_.width(), h);
        statusBar_->raise();
    }
    // The first panel stretches over the width the fixed second one leaves.
}

void TFormDuties::FormResize()
{
    LayOutStatusBar();
}

void TFormDuties::SetStatusText(const QString& text)
{
    CreateStatusBar();
    // CreateStatusBar has just run, so panel0_ is set here.
    panel0_->setText(text);
}

void TFormDuties::ClearStatusText()
{
    // Clearing never creates the bar.
    if (panel0_)
        panel0_->clear();
}

QString TFormDuties::StatusText() const
{
    return panel0_ ? panel0_->text() : QString();
}

bool TFormDuties::FormMouseDown(const QMouseEvent& event)
{
    const QPoint at = event.position().toPoint();
    // The press counts only with Shift held inside the square at the top-right. In a 400-wide
    // window, x must be at least 380 and y at most 20.
    if (!(event.modifiers() & Qt::ShiftModifier) || at.x() < window_.width() - ScreenshotCorner
        || at.y() > ScreenshotCorner)
        return false;
    CaptureWindowShot();
    return true;
}

QString TFormDuties::ScreenshotPath() const
{
    QString name = texts_.ComponentName();
    // A trailing "form" in any case is dropped, unless the name has only four letters.
    // SelLanguageForm gives SelLanguage.jpg under DataFolder/Screenshots.
    if (name.size() > 4 && name.right(4).compare(QLatin1String("form"), Qt::CaseInsensitive) == 0)
        name.chop(4);
    return settings_.DataFolder + QStringLiteral("/Screenshots/") + name + QStringLiteral(".jpg");
}

bool TFormDuties::CaptureWindowShot()
{
    // The translate button is hidden for the grab so it stays out of the picture. It gets its
    // earlier visibility back whatever the result.
    const bool buttonVisible = translateButton_->isVisible();
    translateButton_->hide();
    const QPixmap shot = window_.grab();
    bool saved = false;
    const QString path = ScreenshotPath();
    // mkpath creates the Screenshots folder when needed. QSaveFile replaces the target only on
    // commit, so a failed JPEG encode leaves any earlier screenshot in place.
    if (!shot.isNull() && QDir().mkpath(QFileInfo(path).absolutePath())) {
        QSaveFile file(path);
        saved = file.open(QIODevice::WriteOnly) && shot.save(&file, "JPG") && file.commit();
    }
    translateButton_->setVisible(buttonVisible);
    return saved;
}
