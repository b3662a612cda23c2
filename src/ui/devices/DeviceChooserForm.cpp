/*
 * Builds the device chooser dialog and runs its searches. A show made by the program sets the
 * title for the device kind and starts Search. Search saves host and port, replaces the INDI
 * lister and the optional Alpaca discovery, and counts them in pending_. Each search's finished
 * signal goes to AddFound, which adds unseen devices to the list; once the last has reported, it
 * writes the count and any errors and emits searchFinished. A picked row copies its identifier
 * into the edit, OK parses the typed identifier, and the free helpers run the dialog modally and
 * store the choice in the settings.
 */
#include "ui/devices/DeviceChooserForm.h"

#include "settings/SettingsStore.h"

#include "ui/i18n/FormWidgets.h"

#include "devices/DeviceId.h"
#include "i18n/TextKind.h"
#include "ui/i18n/WidgetTexts.h"
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The run-time texts: each with its kind, stored translation key, English text and caption.
const TTextRow ChooseMount{tkText, "ChoTel", "Choose the telescope mount", ""};
const TTextRow ChooseCamera{tkText, "ChoCam", "Choose the camera", ""};
const TTextRow SearchingDevices{tkText, "DevSearch", "Searching for devices...", ""};
// AddFound replaces <Count> with the number of distinct devices listed.
const TTextRow DevicesFound{tkText, "DevFound", "Devices found: <Count>", ""};
// OkButtonClick fills <Identifier> and <Reason> and looks up the caption together with the text.
const TTextRow NotADeviceIdentifier{tkMessage, "BadDevId",
    "<Identifier> is not a device identifier.\r<Reason>", "Error"};

}  // namespace

// current is trimmed once here, so the initial identifier text and AddFound's row matching both
// use the trimmed form.
TDeviceChooserForm::TDeviceChooserForm(QWidget* owner, TSettingsStore& store,
                                       TDeviceKind kind, const QString& current,
                                       const TDeviceChooserOptions& options)
    : TFormBase(store.Values(), owner), store_(store), kind_(kind), current_(current.trimmed()), options_(options)
{
    setObjectName(QStringLiteral("DeviceChooserForm"));
    setWindowTitle(QStringLiteral("Device chooser"));

    auto* server = new QGridLayout;
    QLabel* hostLabel = FormWidgets::Label("LabIndiHost", QStringLiteral("INDI server"), this);
    hostEdit_ = new QLineEdit(this);
    hostEdit_->setObjectName(QStringLiteral("IndiHostEdit"));
    hostEdit_->setPlaceholderText(QStringLiteral("127.0.0.1"));
    QLabel* portLabel = FormWidgets::Label("LabIndiPort", QStringLiteral("Port"), this);
    portEdit_ = new QLineEdit(this);
    portEdit_->setObjectName(QStringLiteral("IndiPortEdit"));
    // The validator accepts up to five digits; Search keeps the port within 1 to 65535 by falling
    // back to IndiDefaultPort.
    portEdit_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), portEdit_));
    portEdit_->setMaximumWidth(80);
    searchButton_ = FormWidgets::Button("SearchButton", QStringLiteral("Search again"), this);
    server->addWidget(hostLabel, 0, 0);
    server->addWidget(hostEdit_, 0, 1);
    server->addWidget(portLabel, 0, 2);
    server->addWidget(portEdit_, 0, 3);
    server->addWidget(searchButton_, 0, 4);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("DeviceList"));
    list_->setColumnCount(2);
    list_->setHeaderLabels({QStringLiteral("Device"), QStringLiteral("Identifier")});
    list_->setRootIsDecorated(false);
    list_->header()->setStretchLastSection(true);
    list_->setColumnWidth(0, 280);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("LabStatus"));
    status_->setWordWrap(true);
    WidgetTexts::SetTag(status_, 1);  // filled at run time

    auto* idRow = new QHBoxLayout;
    QLabel* idLabel = FormWidgets::Label("LabIdentifier", QStringLiteral("Identifier"), this);
    idEdit_ = new QLineEdit(this);
    idEdit_->setObjectName(QStringLiteral("IdentifierEdit"));
    idEdit_->setToolTip(QStringLiteral("indi://host:port/Device Name or alpaca://host:port/telescope/0"));
    WidgetTexts::SetTag(idEdit_, 1);
    idRow->addWidget(idLabel);
    idRow->addWidget(idEdit_, 1);

    okButton_ = FormWidgets::Button("OkButton", QStringLiteral("OK"), this);
    okButton_->setDefault(true);
    cancelButton_ = FormWidgets::Button("CancelButton", QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(server);
    layout->addWidget(list_, 1);
    layout->addWidget(status_);
    layout->addLayout(idRow);
    layout->addLayout(buttons);
    resize(640, 380);

    hostEdit_->setText(Settings().IndiHost);
    // A stored port of 0 or less shows the default port instead.
    portEdit_->setText(QString::number(Settings().IndiPort > 0 ? Settings().IndiPort : IndiDefaultPort));
    idEdit_->setText(current_);

    connect(searchButton_, &QPushButton::clicked, this, &TDeviceChooserForm::Search);
    // item is null when the list is cleared for a new search, so the edit then keeps what it had.
    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item)
            idEdit_->setText(item->text(1));
    });
    // A double click goes through OK's parsing too, so a listed identifier that does not parse is
    // refused the same way.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { OkButtonClick(); });
    connect(idEdit_, &QLineEdit::textChanged, this, &TDeviceChooserForm::UpdateButtons);
    connect(okButton_, &QPushButton::clicked, this, &TDeviceChooserForm::OkButtonClick);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    // Sets OK for the initial identifier: an empty current leaves OK disabled until something is
    // typed or picked.
    UpdateButtons();
}

void TDeviceChooserForm::RegisterDynTexts()
{
    AddDynText(ChooseMount);
    AddDynText(ChooseCamera);
    AddDynText(SearchingDevices);
    AddDynText(DevicesFound);
    AddDynText(NotADeviceIdentifier);
}

void TDeviceChooserForm::showEvent(QShowEvent* event)
{
    TFormBase::showEvent(event);
    // A spontaneous show comes from the window system, such as restoring a minimised window; only
    // the program's own show starts a search.
    if (event->spontaneous())
        return;
    setWindowTitle(GetDynText(kind_ == TDeviceKind::Telescope ? ChooseMount : ChooseCamera));
    cancelButton_->setFocus();
    Search();
}

void TDeviceChooserForm::Search()
{
    const QString host = hostEdit_->text().trimmed();
    bool portOk = false;
    int port = portEdit_->text().toInt(&portOk);
    // Example: an empty port, "0" or "70000" becomes IndiDefaultPort, and the edit then shows the
    // port actually used.
    if (!portOk || port <= 0 || port > 65535)
        port = IndiDefaultPort;
    portEdit_->setText(QString::number(port));
    // Remembered for the next time, like any choice made here.
    store_.Change([host, port](TProgramSettings& s) {
        s.IndiHost = host;
        s.IndiPort = port;
    });

    // Deleting the previous lister and discovery disconnects their finished signals from AddFound,
    // so an abandoned search adds no rows and does not lower the new pending_.
    delete indi_;
    delete alpaca_;
    indi_ = nullptr;
    alpaca_ = nullptr;
    found_.clear();
    errors_.clear();
    list_->clear();
    pending_ = 0;

    indi_ = new TIndiDeviceList(this);
    indi_->TimeoutMs = options_.IndiTimeoutMs;
    connect(indi_, &TIndiDeviceList::finished, this, &TDeviceChooserForm::AddFound);
    ++pending_;
    // An empty host searches the INDI server of the local machine.
    indi_->Start(host.isEmpty() ? QStringLiteral("127.0.0.1") : host, port, kind_);
    if (options_.SearchAlpaca) {
        alpaca_ = new TAlpacaDiscovery(this);
        alpaca_->DiscoveryPort = options_.AlpacaDiscoveryPort;
        // The addresses the caller gives, else those the settings name, else every network.
        alpaca_->Targets = !options_.AlpacaTargets.isEmpty() ? options_.AlpacaTargets
                                                             : AlpacaDiscoveryTargets(Settings().AlpacaDiscovery);
        connect(alpaca_, &TAlpacaDiscovery::finished, this, &TDeviceChooserForm::AddFound);
        ++pending_;
        alpaca_->Start(kind_);
    }
    status_->setText(GetDynText(SearchingDevices));
    // Search again stays disabled until AddFound has heard from every search started here.
    searchButton_->setEnabled(false);
}

QList<QHostAddress> TDeviceChooserForm::AlpacaSentTo() const
{
    return alpaca_ ? alpaca_->SentTo : QList<QHostAddress>();
}

void TDeviceChooserForm::AddFound(const QList<TDeviceChoice>& devices, const QString& error)
{
    for (const TDeviceChoice& device : devices) {
        // A device already in found_, compared with TDeviceChoice's ==, is not listed again,
        // whether it was reported by both searches or twice by one.
        if (found_.contains(device))
            continue;
        found_.append(device);
        auto* item = new QTreeWidgetItem(list_, {device.Description, device.Identifier});
        // Selecting the row that matches the identifier the dialog opened with also copies it into
        // the edit, through currentItemChanged.
        if (device.Identifier == current_)
            list_->setCurrentItem(item);
    }
    if (!error.isEmpty())
        errors_.append(error);
    // Only the last search to report writes the summary; earlier ones only add rows and errors.
    if (--pending_ > 0)
        return;
    // Example: 3 devices and one search error give "Devices found: 3" with the error on the next
    // line.
    QString text = FillPlaceholder(GetDynText(DevicesFound), QStringLiteral("Count"),
                                   QString::number(found_.size()));
    if (!errors_.isEmpty())
        text += QLatin1Char('\n') + errors_.join(QLatin1Char('\n'));
    status_->setText(text);
    searchButton_->setEnabled(true);
    emit searchFinished();
}

void TDeviceChooserForm::UpdateButtons()
{
    okButton_->setEnabled(!idEdit_->text().trimmed().isEmpty());
}

void TDeviceChooserForm::OkButtonClick()
{
    const QString identifier = idEdit_->text().trimmed();
    if (identifier.isEmpty())
        return;
    // The typed identifier decides, not the selected row; a parse failure leaves the dialog open
    // with the focus back in the edit.
    const TExpected<TDeviceId> parsed = ParseDeviceId(identifier);
    if (parsed.Failed()) {
        const QString& reason = parsed.Error();
        QString text, caption;
        Translator()->LookupMessage(NotADeviceIdentifier.KeyText(), text, caption);
        text = FillPlaceholder(FillPlaceholder(text, QStringLiteral("Identifier"), identifier),
                               QStringLiteral("Reason"), reason);
        AppMessageBox(text, caption, MsgFlags::IconError);
        idEdit_->setFocus();
        return;
    }
    // A typed identifier that is not listed is accepted with an empty description; a listed one
    // takes the description found for it.
    choice_ = {identifier, QString()};
    for (const TDeviceChoice& device : std::as_const(found_))
        if (device.Identifier == identifier)
            choice_.Description = device.Description;
    accept();
}

TDeviceChoice RunDeviceChooser(TSettingsStore& store, TDeviceKind kind,
                               const QString& current, QWidget* parent,
                               const TDeviceChooserOptions& options)
{
    TDeviceChooserForm chooser(parent, store, kind, current, options);
    // A cancel returns a default TDeviceChoice, whose identifier is empty.
    if (chooser.exec() != QDialog::Accepted)
        return {};
    return chooser.Choice();
}

void ChooseMountDriver(TSettingsStore& store, QWidget* parent,
                       const TDeviceChooserOptions& options)
{
    const TDeviceChoice choice =
        RunDeviceChooser(store, TDeviceKind::Telescope, store.Values().Mount, parent, options);
    // This runs after a cancel as well and hands ApplyDeviceChoice the empty choice.
    store.Change([&choice](TProgramSettings& s) { ApplyDeviceChoice(choice, s.Mount, s.MountDescription); });
}

void ChooseAscomCamera(TSettingsStore& store, QWidget* parent,
                       const TDeviceChooserOptions& options)
{
    const TDeviceChoice choice =
        RunDeviceChooser(store, TDeviceKind::Camera, store.Values().AscomCamera, parent, options);
    // As for the mount, the empty choice of a cancel is applied too.
    store.Change([&choice](TProgramSettings& s) {
        ApplyDeviceChoice(choice, s.AscomCamera, s.AscomCameraDescription);
    });
}
