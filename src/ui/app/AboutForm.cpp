/*
 * Builds the fixed-size about dialog from the program's information: name, version, legal notices,
 * an optional web link and a read-only credits text. Every label is built by MakeLabel and can be
 * selected with the mouse. Labels holding program data are tagged, while captions such as the
 * version title are not.
 */
#include "ui/app/AboutForm.h"

#include "app/ProgramInfo.h"
#include "ui/i18n/WidgetTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// data chooses whether the label gets the tag. Only the version caption passes false here.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, bool data)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Names, numbers and legal notices are shown as they are, in every language.
    if (data)
        WidgetTexts::SetTag(label, 1);
    return label;
}

}  // namespace

TAboutForm::TAboutForm(QWidget* owner, const TProgramSettings& settings)
    : TFormBase(settings, owner)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About Orvane"));
    auto* layout = new QVBoxLayout(this);

    QLabel* product = MakeLabel(this, "LabProduct", ProgramInfo::ProductName(), true);
    QFont big = product->font();
    // The product name is drawn at 1.8 times the label's point size, so a 9-point font becomes
    // 16.2 points.
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    product->setFont(big);
    layout->addWidget(product);

    auto* version = new QHBoxLayout;
    version->addWidget(MakeLabel(this, "LabVersionTitle", QStringLiteral("Version"), false));
    version->addWidget(MakeLabel(this, "LabVersion", ProgramInfo::FileVersion(), true), 1);
    layout->addLayout(version);
    layout->addWidget(MakeLabel(this, "LabCopyright", ProgramInfo::LegalCopyright(), true));
    QLabel* trademarks = MakeLabel(this, "LabTrademarks", ProgramInfo::LegalTrademarks(), true);
    trademarks->setWordWrap(true);
    layout->addWidget(trademarks);

    const QString page = ProgramInfo::WebPage();
    // The link row appears only when a web page is given. The address is HTML-escaped before it
    // goes into both the href and the visible text. The rich-text and browser-interaction flags
    // let a click open it externally.
    if (!page.isEmpty()) {
        QLabel* link = MakeLabel(this, "LabWebPage",
                                 QStringLiteral("<a href=\"%1\">%1</a>").arg(page.toHtmlEscaped()),
                                 true);
        link->setTextFormat(Qt::RichText);
        link->setTextInteractionFlags(Qt::TextBrowserInteraction);
        link->setOpenExternalLinks(true);
        layout->addWidget(link);
    }

    auto* credits = new QPlainTextEdit(this);
    credits->setObjectName(QStringLiteral("CreditsMemo"));
    credits->setReadOnly(true);
    credits->setPlainText(CreditsText());
    // The credits box takes stretch 1, so it receives all the spare height of the fixed-size
    // window.
    layout->addWidget(credits, 1);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    setFixedSize(520, 420);
}

QString TAboutForm::CreditsText()
{
    return QStringLiteral(
        "Orvane solves images with Astrometry.net by Dustin Lang, David W. Hogg, Keir "
        "Mierle, Michael Blanton and Sam Roweis, and with the index files built from the "
        "Tycho-2 catalogue (Høg et al., 2000).\n"
        "\n"
        "Built with Qt, CFITSIO (NASA HEASARC), SQLite, libzip and libxlsxwriter.\n"
        "\n"
        "Deep-sky objects from OpenNGC by Mattia Verga (CC-BY-SA-4.0); star names from the "
        "IAU Working Group on Star Names.\n"
        "\n"
        "Thanks to everyone who translates Orvane into their language.");
}
