#pragma once
// An editable combo box with the key, case and value rules of TFilteredEdit. A refused value
// shows ErrorText in a box captioned "Errore" when there is one, and beeps otherwise; it
// stays as typed.
#include "controls/CharFilter.h"

#include <QComboBox>
#include <QVariant>

class TFilteredComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TFilteredComboBox(QWidget* parent = nullptr);

    CharFilterType CharFilter() const { return charFilter_; }
    // Changing the filter clears the text and both bounds.
    void SetCharFilter(CharFilterType filter);
    QVariant MinValue;
    QVariant MaxValue;
    // A typed value must be one of the items, for the filters that check no value of
    // their own (chDefault to chAllCaps).
    bool ExactListValue = false;
    QString ErrorText;

    bool ValueIsValid() const;

signals:
    void valueRefused();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Refuse();
    CharFilterType charFilter_ = chDefault;
    bool casing_ = false;
};
