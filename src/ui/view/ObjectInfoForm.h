#pragma once
// TObjectInfoForm ("Object information"): a small window that describes one deep-sky
// object: name, J2000 position, type, size, magnitude, distance, PGC number, other names.
// Rows without a value are left out.
#include "ui/i18n/FormBase.h"

#include <QDialog>

struct TCatalogObject;
class TObjectTypes;
class QLabel;

class TObjectInfoForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    // A non-modal tool window that stays on top, owned by owner.
    TObjectInfoForm(QWidget* owner, const TCatalogObject& object, const TObjectTypes& types,
                    const TProgramSettings& settings);

    // The value label of a row by its caption's name ("LabLabObject" -> its value); none
    // for an unknown row.
    QLabel* ValueLabel(const QString& captionName) const;
    QLabel* CaptionLabel(const QString& captionName) const;
};
