// The main window's widgets: the image file row, the results, the solve buttons, the device
// check boxes, the panels of a running solve and of an installation, the status bar; and
// what each widget's signal starts.
#include "ui/app/MainWindow.h"

#include "ui/i18n/FormWidgets.h"
#include "ui/i18n/WidgetTexts.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

using FormWidgets::Button;
using FormWidgets::DataLabel;
using FormWidgets::Label;
using FormWidgets::Named;

namespace {

// A read-only result field: data, never translated; clicked into to copy, never tabbed to.
QLineEdit* resultEdit(QWidget* parent, const char* name, int width)
{
    QLineEdit* edit = FormWidgets::DataEdit(name, parent);
    edit->setFocusPolicy(Qt::ClickFocus);
    edit->setFixedWidth(width);
    edit->setAlignment(Qt::AlignCenter);
    return edit;
}

// The row of a panel that lies flush with the window's other rows.
QHBoxLayout* flushRow(QWidget* panel)
{
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

}  // namespace

void TMainWindow::BuildWindow()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("PanMain"));
    auto* layout = new QVBoxLayout(central);
    layout->addLayout(BuildFileRow(central));
    auto* middle = new QHBoxLayout;
    middle->addWidget(BuildResultsGroup(central), 1);
    middle->addLayout(BuildSolveButtons(central));
    layout->addLayout(middle, 1);
    layout->addWidget(BuildConnectionsPanel(central));
    layout->addWidget(BuildSolvingPanel(central));
    layout->addWidget(BuildInstallPanel(central));
    setCentralWidget(central);
    BuildStatusBar();
    ConnectWidgets();
}

QLayout* TMainWindow::BuildFileRow(QWidget* central)
{
    auto* row = new QHBoxLayout;
    row->addWidget(Label("LabFile", QStringLiteral("Image file"), central));
    fileEdit_ = Named(new QLineEdit(central), "FileEdit");
    row->addWidget(fileEdit_, 1);
    openFileButton_ = Named(new QToolButton(central), "OpenFileButton");
    openFileButton_->setText(QStringLiteral("..."));
    openFileButton_->setToolTip(QStringLiteral("Choose an image file"));
    row->addWidget(openFileButton_);
    return row;
}

QWidget* TMainWindow::BuildResultsGroup(QWidget* central)
{
    QGroupBox* results = FormWidgets::Group("GBResults", QStringLiteral("Astrometry results"), central);
    resultsGroup_ = results;
    auto* grid = new QGridLayout(results);
    raHourEdit_ = resultEdit(results, "RaHourEdit", 36);
    raMinEdit_ = resultEdit(results, "RaMinEdit", 36);
    raSecEdit_ = resultEdit(results, "RaSecEdit", 36);
    decDegEdit_ = resultEdit(results, "DecDegEdit", 44);
    decMinEdit_ = resultEdit(results, "DecMinEdit", 36);
    decSecEdit_ = resultEdit(results, "DecSecEdit", 36);
    imageWEdit_ = resultEdit(results, "ImageWEdit", 60);
    imageHEdit_ = resultEdit(results, "ImageHEdit", 60);
    fovWEdit_ = resultEdit(results, "FovWEdit", 60);
    fovHEdit_ = resultEdit(results, "FovHEdit", 60);
    focalEdit_ = resultEdit(results, "FocalEdit", 100);
    scaleEdit_ = resultEdit(results, "ScaleEdit", 110);
    pixelEdit_ = resultEdit(results, "PixelEdit", 100);
    rotazEdit_ = resultEdit(results, "RotazEdit", 110);

    // Position and size: a title, then fields and their units, column by column.
    const auto row = [&](int r, const char* name, const char* title, std::initializer_list<QWidget*> cells) {
        grid->addWidget(Label(name, QString::fromUtf8(title), results), r, 0);
        int c = 1;
        for (QWidget* w : cells)
            grid->addWidget(w, r, c++);
    };
    const auto unit = [&](const char* name, const char* text) { return Label(name, QString::fromUtf8(text), results); };
    row(0, "LabRA", "R.A.",
        {raHourEdit_, unit("LabRaH", "h"), raMinEdit_, unit("LabRaM", "m"), raSecEdit_, unit("LabRaS", "s")});
    row(1, "LabDec", "Dec.",
        {decDegEdit_, unit("LabDecD", "\u00B0"), decMinEdit_, unit("LabDecM", "'"), decSecEdit_,
         unit("LabDecS", "\"")});
    panEpoch_ = DataLabel("PanEpoch", QStringLiteral("J2000"), results);
    panEpoch_->setFrameShape(QFrame::StyledPanel);
    panEpoch_->setAlignment(Qt::AlignCenter);
    grid->addWidget(panEpoch_, 0, 7, 2, 1);
    row(2, "LabImage", "Image size", {imageWEdit_, unit("LabImageX", "x"), imageHEdit_, unit("LabImagePx", "px")});
    row(3, "LabFov", "Field of view", {fovWEdit_, unit("LabFovX", "x"), fovHEdit_});

    // The optics at the right.
    auto* optics = new QGridLayout;
    optics->addWidget(Label("LabFocal", QStringLiteral("Focal length"), results), 0, 0);
    optics->addWidget(focalEdit_, 0, 1);
    optics->addWidget(Label("LabScale", QStringLiteral("Scale"), results), 1, 0);
    optics->addWidget(scaleEdit_, 1, 1);
    optics->addWidget(Label("LabPixel", QStringLiteral("Pixel size"), results), 2, 0);
    optics->addWidget(pixelEdit_, 2, 1);
    labCameraAngle_ = Label("LabCameraAngle", QStringLiteral("Camera angle"), results);
    WidgetTexts::SetTag(labCameraAngle_, 1);  // set from a run-time text
    optics->addWidget(labCameraAngle_, 3, 0);
    optics->addWidget(rotazEdit_, 3, 1);
    grid->addLayout(optics, 2, 7, 3, 1);
    return results;
}

QLayout* TMainWindow::BuildSolveButtons(QWidget* central)
{
    plateSolveButton_ = Button("PlateSolveButton", QStringLiteral("Plate solve"), central);
    clickAndPlateButton_ = Button("ClickAndPlateButton", QStringLiteral("Click && Plate solve"), central);
    viewButton_ = Button("ViewButton", QStringLiteral("View image file"), central);
    browseButton_ = Button("BrowseButton", QStringLiteral("Browse solved image"), central);
    exitButton_ = Button("ExitButton", QStringLiteral("Exit"), central);
    auto* column = new QVBoxLayout;
    for (QPushButton* b : {plateSolveButton_, clickAndPlateButton_, viewButton_, browseButton_})
        column->addWidget(b);
    column->addStretch(1);
    column->addWidget(exitButton_);
    browseButton_->hide();
    return column;
}

QWidget* TMainWindow::BuildConnectionsPanel(QWidget* central)
{
    connectionsPanel_ = Named(new QWidget(central), "PanConnections");
    QHBoxLayout* row = flushRow(connectionsPanel_);
    cbConnectCamera_ = FormWidgets::Check("CBConnectCamera", QStringLiteral("Connect camera"), connectionsPanel_);
    cbConnectMount_ = FormWidgets::Check("CBConnectMount", QStringLiteral("Connect mount"), connectionsPanel_);
    row->addWidget(cbConnectCamera_);
    row->addWidget(cbConnectMount_);
    row->addStretch(1);
    return connectionsPanel_;
}

QWidget* TMainWindow::BuildSolvingPanel(QWidget* central)
{
    solvingPanel_ = Named(new QWidget(central), "PanSolving");
    QHBoxLayout* row = flushRow(solvingPanel_);
    panProgress_ = DataLabel("PanProgress", QString(), solvingPanel_);
    panProgress_->setFrameShape(QFrame::StyledPanel);
    stopButton_ = Button("StopButton", QStringLiteral("Abort plate solving"), solvingPanel_);
    row->addWidget(panProgress_, 1);
    row->addWidget(stopButton_);
    solvingPanel_->hide();
    return solvingPanel_;
}

QWidget* TMainWindow::BuildInstallPanel(QWidget* central)
{
    installPanel_ = Named(new QWidget(central), "PanInstall");
    QHBoxLayout* row = flushRow(installPanel_);
    labPercent_ = DataLabel("LabPercent", QStringLiteral("0%"), installPanel_);
    installProgress_ = Named(new QProgressBar(installPanel_), "InstallProgressBar");
    installAbortButton_ = Button("InstallAbortButton", QStringLiteral("Abort"), installPanel_);
    row->addWidget(labPercent_);
    row->addWidget(installProgress_, 1);
    row->addWidget(installAbortButton_);
    installPanel_->hide();
    return installPanel_;
}

void TMainWindow::BuildStatusBar()
{
    auto* bar = Named(new QStatusBar(this), "StatusBar");
    bar->setSizeGripEnabled(false);
    for (int i = 0; i < 3; ++i) {
        // Run-time texts only.
        panSBar_[i] = DataLabel(QByteArray("PanSBar" + QByteArray::number(i)).constData(), QString(), bar);
        panSBar_[i]->setAutoFillBackground(true);
        bar->addWidget(panSBar_[i], i == 0 ? 2 : 1);
    }
    setStatusBar(bar);
}

void TMainWindow::ConnectWidgets()
{
    connect(openFileButton_, &QToolButton::clicked, this, &TMainWindow::OpenFileButtonClick);
    connect(plateSolveButton_, &QPushButton::clicked, this, &TMainWindow::PlateSolveButtonClick);
    connect(clickAndPlateButton_, &QPushButton::clicked, this, &TMainWindow::ClickAndPlateButtonClick);
    connect(viewButton_, &QPushButton::clicked, this, &TMainWindow::ViewButtonClick);
    connect(browseButton_, &QPushButton::clicked, this, &TMainWindow::BrowseButtonClick);
    connect(exitButton_, &QPushButton::clicked, this, &QWidget::close);
    connect(stopButton_, &QPushButton::clicked, this, &TMainWindow::StopButtonClick);
    connect(installAbortButton_, &QPushButton::clicked, this, &TMainWindow::InstallAbortButtonClick);
    connect(cbConnectCamera_, &QCheckBox::clicked, this, &TMainWindow::ConnectCameraClick);
    connect(cbConnectMount_, &QCheckBox::clicked, this, &TMainWindow::ConnectMountClick);
    connect(fileEdit_, &QLineEdit::textChanged, this, [this] { ClearResults(false); });
    connect(fileEdit_, &QLineEdit::textEdited, this, &TMainWindow::FileTextEdited);
    connect(fileEdit_, &QLineEdit::editingFinished, this, &TMainWindow::FileTyped);
    // Shift or Ctrl held on a solve button: the next solve shows its command instead.
    plateSolveButton_->installEventFilter(this);
    clickAndPlateButton_->installEventFilter(this);
}
