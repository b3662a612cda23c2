#pragma once
// Collects and writes the translatable texts of a Qt window, control by control.
//
// A control takes part when it has an object name (its key) and its class is one of the
// classes below, recognised by exact class name (a subclass with its own Q_OBJECT is not
// recognised unless it is listed). The walk visits every object of the window in the
// order it was made, except other windows and the inside of embedded frames that keep
// their own texts (MarkOwnTexts).
//
//   QLabel                           Label: name -> text, when Tag is 0 (a framed label is
//                                    a panel: Panel: name -> text, when Tag is 0; hint)
//   QLineEdit, TFilteredEdit         Text: name -> text, when Tag is 0, read-only, not
//                                    empty and not starting with a digit; hint
//   QPlainTextEdit, QTextEdit        Text: name -> whole text, when Tag is 0 and read-only;
//                                    hint
//   QTableView, TDataGrid            Column: name + field name -> title, each shown column
//                                    with a field name; hint
//   QTableWidget, QSpinBox, QDoubleSpinBox, QSlider, QGraphicsView, QFrame, QProgressBar
//                                    hint only
//   QPushButton, QToolButton         Button: name -> text; hint
//   QGroupBox                        Panel: name -> title; hint
//   QCheckBox, QRadioButton          Check: name -> text; hint
//   QComboBox, TFilteredComboBox     Selection: name + n -> item n, when not empty and
//                                    not starting with a digit; hint
//   QTabWidget                       Panel: page name -> tab text
//   QMenuBar, QMenu (a popup menu)   Menu: action name -> text without "&", and its hint
//                                    (status tip), for each top-level action whose Tag is
//                                    0 and every action below it; separators have no row
//
// "Hint" is the tool tip: Hint: name + "Hint" -> tool tip, when there is one. "Tag" is the
// integer property "Tag" of a control or action (0 when unset): a non-zero Tag marks a
// text that is data, not design, and is never translated.
#include "i18n/Translator.h"

#include <QWidget>

class TProgramSettings;

namespace WidgetTexts {
// The integer property read as a control's Tag.
constexpr char TagProperty[] = "Tag";
// Marks an embedded frame whose controls keep their design texts.
void MarkOwnTexts(QWidget* frame);
void SetTag(QObject* object, int tag);
int Tag(const QObject* object);
}  // namespace WidgetTexts

class TWidgetTexts : public TTranslatedWindow {
public:
    TWidgetTexts(QWidget& window, const TProgramSettings& settings);

    QString ComponentName() const override;
    QString Caption() const override;
    void SetCaption(const QString& caption) override;
    void CollectControlTexts(TTranslationTable& table) override;
    void ApplyControlTexts(const TFind& find) override;
    bool RunTranslationEditor(TTranslator& translator) override;

private:
    QWidget& window_;
    const TProgramSettings& settings_;
};
