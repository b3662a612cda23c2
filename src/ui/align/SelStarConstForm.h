#pragma once
// "Star selection": the alignment stars of one constellation with where they stand now,
// filtered by the alignment window's altitude and quadrant controls. Modal; OK returns the
// chosen star.
#include "align/StarSelection.h"
#include "ui/i18n/FormBase.h"

#include <QDialog>

class QLabel;
class QTableWidget;

class TSelStarConstForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    // stars: the constellation's stars (TAlignmentStars::OfConstellation), placed for moment.
    TSelStarConstForm(QWidget* owner, const QList<TStarAlignRow>& stars, const QString& prompt,
                      const TAlignFilter& filter, const TSkyMoment& moment,
                      const TProgramSettings& settings);

    // The star of the current row (valid after OK).
    bool HasChoice() const;
    TStarAlignRow Choice() const;
    // The stars shown (after the filter).
    const QList<TAlignStar>& Shown() const { return shown_; }

public slots:
    void accept() override;

protected:
    void RegisterDynTexts() override;
    void showEvent(QShowEvent* event) override;

private:
    void RowChanged();

    QList<TAlignStar> shown_;
    int excluded_ = 0;
    QLabel* prompt_;
    QTableWidget* grid_;
};
