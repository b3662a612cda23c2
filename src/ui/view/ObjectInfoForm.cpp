/*
 * Shows one catalogue object's details in a small fixed-width tool window, as pairs of caption and
 * value labels in a two-column grid. The rows come from ObjectInfoRows. Each value label's object
 * name is derived from its caption's name. ValueLabel and CaptionLabel use the same rule to find a
 * row's labels later.
 */
#include "ui/view/ObjectInfoForm.h"

#include "view/Catalog.h"
#include "view/SkyTexts.h"
#include "view/ViewTexts.h"

#include <QGridLayout>
#include <QLabel>

namespace {
const QString Form = QStringLiteral("ObjectInfoForm");
constexpr int DesignWidth = 320;
}  // namespace

TObjectInfoForm::TObjectInfoForm(QWidget* owner, const TCatalogObject& object, const TObjectTypes& types,
                                 const TProgramSettings& settings)
    : TFormBase(settings, owner, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(Form);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(ViewControlText(Form, Form));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 8, 10, 12);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const TInfoRow& info : ObjectInfoRows(object, types)) {
        auto* caption = new QLabel(ViewControlText(Form, info.Caption), this);
        caption->setObjectName(info.Caption);
        // The value of LabLabX is LabX; values are data, never translated.
        auto* value = new QLabel(info.Value, this);
        // Example: caption "LabLabObject" loses its first six characters to "Object", so the value
        // label is "LabObject". ValueLabel repeats this derivation, so changing it here alone
        // breaks the lookup.
        value->setObjectName(QStringLiteral("Lab") + info.Caption.mid(6));
        WidgetTexts::SetTag(value, 1);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(true);
        caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Rows that are not shown still get both labels, so the lookups find them. The grid skips
        // hidden widgets, so these rows take no space.
        caption->setVisible(info.Shown);
        value->setVisible(info.Shown);
        grid->addWidget(caption, row, 0);
        grid->addWidget(value, row, 1);
        ++row;
    }
    // The width is fixed first so that adjustSize measures the word-wrapped values at that width.
    // The height is then frozen at the result.
    setFixedWidth(DesignWidth);
    adjustSize();
    setFixedHeight(sizeHint().height());
}

QLabel* TObjectInfoForm::ValueLabel(const QString& captionName) const
{
    return findChild<QLabel*>(QStringLiteral("Lab") + captionName.mid(6), Qt::FindDirectChildrenOnly);
}

QLabel* TObjectInfoForm::CaptionLabel(const QString& captionName) const
{
    return findChild<QLabel*>(captionName, Qt::FindDirectChildrenOnly);
}
