/*
 * Reads and writes the translatable texts of a Qt window. TWalk visits the window's widgets depth
 * first and passes each visited widget to a visitor. It visits a widget that has a name not
 * starting with "qt_", or that is a menu bar. It skips other windows and frames marked by
 * MarkOwnTexts, and it does not descend into popup menus. TCollector turns each visited control
 * into rows of the translation table, with kind, key, text and width. TApplier looks the same keys
 * up through a find function and writes back the texts it finds, so both classes must build their
 * keys the same way. RoleOf chooses each object's branch by exact class name, and TWidgetTexts
 * ties the walk to the TTranslatedWindow interface.
 */
#include "ui/i18n/WidgetTexts.h"

#include "controls/FieldRoles.h"
#include "ui/i18n/TranslateForm.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QtDebug>

namespace WidgetTexts {

namespace {
// TWalk tests this same property name as a string literal, so the two must stay equal.
constexpr char OwnTextsProperty[] = "OrvaneOwnTexts";
}

// A frame marked this way is skipped by the walk together with every widget inside it.
void MarkOwnTexts(QWidget* frame)
{
    frame->setProperty(OwnTextsProperty, true);
}

void SetTag(QObject* object, int tag)
{
    object->setProperty(TagProperty, tag);
}

// toInt() gives 0 for an unset or non-numeric property, so an untagged object counts as Tag 0.
int Tag(const QObject* object)
{
    return object->property(TagProperty).toInt();
}

}  // namespace WidgetTexts

namespace {

using FieldRoles::ColumnField;
using WidgetTexts::Tag;

// Appended to a control's key to form its hint key. A button keyed "OkBtn" with a tool tip gives
// the hint row "OkBtnHint".
const QString HintSuffix = QStringLiteral("Hint");

// How a class takes part; see the table in the header.
enum class Role {
    None,
    Label,
    Edit,
    Memo,
    Grid,
    HintOnly,
    Button,
    GroupBox,
    Check,
    Combo,
    Tabs,
    Menu
};

// The lookup uses the most derived class name, so a QLabel never falls into the QFrame entry, even
// though QLabel derives from QFrame. A name that is not in the table gives Role::None, which both
// visitors skip.
Role RoleOf(const QObject* object)
{
    static const QHash<QString, Role> roles = {
        {"QLabel", Role::Label},           {"QLineEdit", Role::Edit},
        {"TFilteredEdit", Role::Edit},     {"QPlainTextEdit", Role::Memo},
        {"QTextEdit", Role::Memo},         {"QTableView", Role::Grid},
        {"TDataGrid", Role::Grid},         {"QTableWidget", Role::HintOnly},
        {"QSpinBox", Role::HintOnly},      {"QDoubleSpinBox", Role::HintOnly},
        {"QSlider", Role::HintOnly},       {"QGraphicsView", Role::HintOnly},
        {"QFrame", Role::HintOnly},        {"QProgressBar", Role::HintOnly},
        {"QPushButton", Role::Button},     {"QToolButton", Role::Button},
        {"QGroupBox", Role::GroupBox},     {"QCheckBox", Role::Check},
        {"QRadioButton", Role::Check},     {"QComboBox", Role::Combo},
        {"TFilteredComboBox", Role::Combo}, {"QTabWidget", Role::Tabs},
        {"QMenuBar", Role::Menu},          {"QMenu", Role::Menu},
    };
    return roles.value(QString::fromLatin1(object->metaObject()->className()), Role::None);
}

// Tests only the ASCII digits 0 to 9. "12 px" counts; "" and "x12" do not.
bool StartsWithDigit(const QString& text)
{
    return !text.isEmpty() && text.at(0) >= u'0' && text.at(0) <= u'9';
}

// Classes other than the three edit types count as editable here.
bool IsReadOnly(const QWidget* w)
{
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        return edit->isReadOnly();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(w))
        return memo->isReadOnly();
    if (auto* memo = qobject_cast<const QTextEdit*>(w))
        return memo->isReadOnly();
    return false;
}

// Returns an empty string for a widget that is not one of the two memo classes.
QString MemoText(const QWidget* w)
{
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(w))
        return memo->toPlainText();
    if (auto* memo = qobject_cast<const QTextEdit*>(w))
        return memo->toPlainText();
    return QString();
}

void SetMemoText(QWidget* w, const QString& text)
{
    if (auto* memo = qobject_cast<QPlainTextEdit*>(w))
        memo->setPlainText(text);
    else if (auto* memo = qobject_cast<QTextEdit*>(w))
        memo->setPlainText(text);
}

// A label with a frame stands where a captioned panel stood: a framed read-out.
bool IsPanelLabel(const QLabel* label)
{
    return label->frameShape() != QFrame::NoFrame;
}

// The width that a text may fill. A 100-pixel button with a 16-pixel icon leaves 100 - 16 - 4 =
// 80.
int ButtonWidth(const QAbstractButton* button)
{
    // The room the caption has beside an icon.
    if (!button->icon().isNull())
        return button->width() - button->iconSize().width() - 4;
    return button->width();
}

// The key of a menu entry: its action's name, or for a submenu the menu's own name.
QString ActionName(const QAction* action)
{
    if (!action->objectName().isEmpty())
        return action->objectName();
    if (action->menu())
        return action->menu()->objectName();
    return QString();
}

// A menu whose menu action also belongs to another object sits inside another menu or bar. Both
// visitors return early for such a menu, so its entries are handled only through the parent's
// actions.
bool IsSubmenu(const QMenu* menu)
{
    for (QObject* holder : menu->menuAction()->associatedObjects())
        if (holder != menu)
            return true;
    return false;
}

// Only the direct entries. MenuRows and MenuTexts reach deeper entries by recursing into each
// action's submenu.
QList<QAction*> TopLevelActions(QWidget* menu)
{
    return menu->actions();
}

// A menu entry's Tag: its action's, or for a submenu also the menu's own.
int EntryTag(const QAction* action)
{
    // When the action itself has Tag 0, it falls back to the Tag of its submenu. It gives 0 for a
    // plain action without a Tag.
    if (Tag(action) != 0)
        return Tag(action);
    return action->menu() ? Tag(action->menu()) : 0;
}

// Every translatable object of the window, in the order it was made.
class TWalk {
public:
    // The constructor runs the whole walk. visit_ is a reference that is used only during this
    // call, while the caller's function object is still alive.
    TWalk(QWidget& window, const std::function<void(QObject*)>& visit)
        : visit_(visit)
    {
        Children(&window);
    }

private:
    void Children(QObject* parent)
    {
        for (QObject* child : parent->children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (!widget)
                continue;
            // A frame marked by MarkOwnTexts is skipped together with everything below it, because
            // Children is never called for it.
            if (widget->property("OrvaneOwnTexts").toBool())
                continue;
            const bool popup = qobject_cast<QMenu*>(widget) != nullptr;
            // A popup QMenu is a window too, but it holds this window's entries, so it is visited.
            // Any other window is skipped.
            if (widget->isWindow() && !popup)
                continue;  // another window translates itself
            // A menu bar is visited for its entries, which carry the keys, named or not.
            const QString name = widget->objectName();
            // An unnamed widget or a "qt_" widget is not visited, but its children still are. A
            // menu bar is visited even without a name.
            if ((!name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
                || qobject_cast<QMenuBar*>(widget))
                visit_(widget);
            // A popup's entries are reached through its actions, so its child widgets are not
            // walked.
            if (!popup)
                Children(widget);
        }
    }
    const std::function<void(QObject*)>& visit_;
};

class TCollector {
public:
    explicit TCollector(TTranslationTable& table)
        : table_(table)
    {
    }

    void Visit(QObject* object)
    {
        // TWalk passes only widgets, so the static_cast holds.
        auto* w = static_cast<QWidget*>(object);
        const QString name = w->objectName();
        switch (RoleOf(w)) {
        case Role::None:
            return;
        case Role::Label: {
            auto* label = static_cast<QLabel*>(w);
            const bool panel = IsPanelLabel(label);
            // A tagged label gives no text row, but a framed (panel) label still gives its hint
            // row.
            if (Tag(w) == 0)
                Add(panel ? tkPanel : tkLabel, name, label->text(), w->width());
            if (panel)
                Hint(w);
            return;
        }
        case Role::Edit: {
            auto* edit = static_cast<QLineEdit*>(w);
            const QString text = edit->text();
            // Only read-only edits give a text row. Empty text and text starting with a digit are
            // skipped: "3.5 mm" gives no row.
            if (Tag(w) == 0 && edit->isReadOnly() && !text.isEmpty() && !StartsWithDigit(text))
                Add(tkText, name, text, w->width());
            Hint(w);
            return;
        }
        case Role::Memo:
            if (Tag(w) == 0 && IsReadOnly(w))
                Add(tkText, name, MemoText(w), w->width());
            Hint(w);
            return;
        case Role::Grid: {
            auto* grid = static_cast<QTableView*>(w);
            if (QAbstractItemModel* model = grid->model()) {
                for (int c = 0; c < model->columnCount(); ++c) {
                    // Each column's key is the grid's name followed by the column's field name.
                    // Columns without a field name, and hidden columns, give no row. The width
                    // passed is the column's width.
                    const QString field = ColumnField(model, c);
                    if (field.isEmpty() || grid->isColumnHidden(c))
                        continue;
                    Add(tkColumn, name + field,
                        model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                        grid->columnWidth(c));
                }
            }
            Hint(w);
            return;
        }
        case Role::HintOnly:
            Hint(w);
            return;
        case Role::Button: {
            auto* button = static_cast<QAbstractButton*>(w);
            // Buttons have no Tag test and always give a row, even when their text is empty.
            Add(tkButton, name, button->text(), ButtonWidth(button));
            Hint(w);
            return;
        }
        case Role::GroupBox:
            // Width 0: a group box title gets no guide line in the editor.
            Add(tkPanel, name, static_cast<QGroupBox*>(w)->title(), 0);
            Hint(w);
            return;
        case Role::Check:
            Add(tkCheck, name, static_cast<QAbstractButton*>(w)->text(), w->width());
            Hint(w);
            return;
        case Role::Combo: {
            auto* combo = static_cast<QComboBox*>(w);
            // Item i is keyed as the combo's name plus i. Skipped items still use up their index,
            // so for the items "", "High" and "Low", only keys ending in 1 and 2 are made.
            // TApplier looks items up by that same position.
            for (int i = 0; i < combo->count(); ++i) {
                const QString item = combo->itemText(i);
                if (!item.isEmpty() && !StartsWithDigit(item))
                    Add(tkSelection, name + QString::number(i), item, w->width());
            }
            Hint(w);
            return;
        }
        case Role::Tabs: {
            auto* tabs = static_cast<QTabWidget*>(w);
            // A tab's key is its page widget's name, so a tab whose page is unnamed is skipped.
            for (int i = 0; i < tabs->count(); ++i)
                if (!tabs->widget(i)->objectName().isEmpty())
                    Add(tkPanel, tabs->widget(i)->objectName(), tabs->tabText(i), 0);
            Hint(w);
            return;
        }
        case Role::Menu:
            if (auto* menu = qobject_cast<QMenu*>(w); menu && IsSubmenu(menu))
                return;  // reached through its parent menu
            // A top-level entry with a non-zero Tag is skipped together with its whole submenu.
            // Every other entry is added with everything below it.
            for (QAction* action : TopLevelActions(w))
                if (EntryTag(action) == 0)
                    MenuRows(action);
            return;
        }
    }

private:
    void Add(int kind, const QString& key, const QString& text, int width)
    {
        // Append returns false when the key is too long. That row is then dropped with a warning
        // and the walk goes on.
        if (!table_.Append(kind, key, text, width))
            qWarning().noquote() << "Control name too long to be translated (at most"
                                 << MaxKeyLength << "characters):" << key;
    }

    void Hint(QWidget* w)
    {
        if (!w->toolTip().isEmpty())
            Add(tkHint, w->objectName() + HintSuffix, w->toolTip(), 0);
    }

    void MenuRows(QAction* action)
    {
        const QString name = ActionName(action);
        if (!action->isSeparator() && !name.isEmpty()) {
            QString caption = action->text();
            // Removes every ampersand, so "&File" is stored as "File".
            caption.remove(u'&');
            Add(tkMenu, name, caption, 0);
            if (!action->statusTip().isEmpty())
                Add(tkHint, name + HintSuffix, action->statusTip(), 0);
        }
        // A separator or an unnamed action gives no row, but its submenu is still walked.
        if (QMenu* sub = action->menu())
            for (QAction* child : sub->actions())
                MenuRows(child);
    }

    TTranslationTable& table_;
};

// Writes back into the same controls, using the keys that TCollector builds. A text is replaced
// only when find_ reports that its key is found.
class TApplier {
public:
    explicit TApplier(const TTranslatedWindow::TFind& find)
        : find_(find)
    {
    }

    void Visit(QObject* object)
    {
        auto* w = static_cast<QWidget*>(object);
        const QString name = w->objectName();
        QString text;
        switch (RoleOf(w)) {
        case Role::None:
            return;
        case Role::Label: {
            auto* label = static_cast<QLabel*>(w);
            if (find_(name, text))
                label->setText(text);
            if (IsPanelLabel(label))
                Hint(w);
            return;
        }
        case Role::Edit:
            // Only read-only edits and memos are written, as in the collector, so typed content is
            // never replaced.
            if (IsReadOnly(w) && find_(name, text))
                static_cast<QLineEdit*>(w)->setText(text);
            Hint(w);
            return;
        case Role::Memo:
            if (IsReadOnly(w) && find_(name, text))
                SetMemoText(w, text);
            Hint(w);
            return;
        case Role::Grid: {
            auto* grid = static_cast<QTableView*>(w);
            if (QAbstractItemModel* model = grid->model()) {
                for (int c = 0; c < model->columnCount(); ++c) {
                    const QString field = ColumnField(model, c);
                    if (!field.isEmpty() && find_(name + field, text))
                        model->setHeaderData(c, Qt::Horizontal, text, Qt::DisplayRole);
                }
            }
            Hint(w);
            return;
        }
        case Role::HintOnly:
            Hint(w);
            return;
        // Buttons and checks share QAbstractButton::setText.
        case Role::Button:
        case Role::Check:
            if (find_(name, text))
                static_cast<QAbstractButton*>(w)->setText(text);
            Hint(w);
            return;
        case Role::GroupBox:
            if (find_(name, text))
                static_cast<QGroupBox*>(w)->setTitle(text);
            Hint(w);
            return;
        case Role::Combo: {
            auto* combo = static_cast<QComboBox*>(w);
            for (int i = 0; i < combo->count(); ++i)
                if (find_(name + QString::number(i), text))
                    combo->setItemText(i, text);
            Hint(w);
            return;
        }
        case Role::Tabs: {
            auto* tabs = static_cast<QTabWidget*>(w);
            for (int i = 0; i < tabs->count(); ++i) {
                const QString page = tabs->widget(i)->objectName();
                if (!page.isEmpty() && find_(page, text))
                    tabs->setTabText(i, text);
            }
            Hint(w);
            return;
        }
        case Role::Menu:
            if (auto* menu = qobject_cast<QMenu*>(w); menu && IsSubmenu(menu))
                return;
            for (QAction* action : TopLevelActions(w))
                MenuTexts(action);
            return;
        }
    }

private:
    void Hint(QWidget* w)
    {
        QString text;
        // The tool tip changes only when its hint key is found; otherwise the design tip stays.
        if (find_(w->objectName() + HintSuffix, text))
            w->setToolTip(text);
    }

    void MenuTexts(QAction* action)
    {
        const QString name = ActionName(action);
        QString text;
        if (!action->isSeparator() && !name.isEmpty()) {
            if (find_(name, text))
                action->setText(text);
            // The hint row of a menu entry is its status tip, not its tool tip.
            if (find_(name + HintSuffix, text))
                action->setStatusTip(text);
        }
        // The recursion matches MenuRows, so entries below an unnamed action or a separator are
        // still translated.
        if (QMenu* sub = action->menu())
            for (QAction* child : sub->actions())
                MenuTexts(child);
    }

    const TTranslatedWindow::TFind& find_;
};

}  // namespace

TWidgetTexts::TWidgetTexts(QWidget& window, const TProgramSettings& settings)
    : window_(window)
    , settings_(settings)
{
}

// The window's object name, or else its class name without a leading 'T': a class "TMainForm"
// gives "MainForm".
QString TWidgetTexts::ComponentName() const
{
    if (!window_.objectName().isEmpty())
        return window_.objectName();
    QString name = QString::fromLatin1(window_.metaObject()->className());
    if (name.startsWith(u'T'))
        name.remove(0, 1);
    return name;
}

QString TWidgetTexts::Caption() const
{
    return window_.windowTitle();
}

void TWidgetTexts::SetCaption(const QString& caption)
{
    window_.setWindowTitle(caption);
}

void TWidgetTexts::CollectControlTexts(TTranslationTable& table)
{
    // The collector adds rows to table as the walk visits each control.
    TCollector collector(table);
    TWalk(window_, [&collector](QObject* o) { collector.Visit(o); });
}

void TWidgetTexts::ApplyControlTexts(const TFind& find)
{
    TApplier applier(find);
    TWalk(window_, [&applier](QObject* o) { applier.Visit(o); });
}

// Runs the editor modally over the translator's table, which it edits in place. Returns true only
// when OK was pressed.
bool TWidgetTexts::RunTranslationEditor(TTranslator& translator)
{
    TTranslateForm editor(&window_, translator.Translation(), settings_);
    return editor.exec() == QDialog::Accepted;
}
