#pragma once
// The texts of one window while it is shown: one row per translatable text, with its key,
// kind, the design (default) text and the text of the language being shown or edited.
//
// It is an item model so the translation editor can show and edit it directly; the
// translator fills it from the window and the database. FilteredModel() is the same table
// seen through the editor's kind filter.
#include <QAbstractTableModel>
#include <QList>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>

struct TTranslationRow {
    int Order = 0;          // 1, 2, 3 ... in the order rows were added since the last rebuild
    QString Control;        // the key of the text within the window
    int Type = 0;           // TextKind
    QString DefaultText;    // the design text
    QString LanguageText;   // the text in the language shown or edited; empty when none
    int Width = 0;          // pixels the window gives the text, 0 when not known
    QString DesType;        // name of Type, set whenever the row is stored

    // Display copies for the editor: line breaks of either form as line breaks, at most
    // DisplayLength characters.
    QString DesDefaultText() const;
    QString DesLanguageText() const;
    static constexpr int DisplayLength = 1024;
};

class TTranslationTable;

// The rows of a kind set, when filtering is on. Sortable, like any data set a grid shows.
class TKindFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit TKindFilterModel(TTranslationTable& table);
    // Shows only rows whose kind is in kinds (none when kinds is empty) and turns
    // filtering on.
    void SetKinds(const QSet<int>& kinds);
    void SetFiltering(bool on);
    bool Filtering() const { return filtering_; }
    QSet<int> Kinds() const { return kinds_; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    TTranslationTable& table_;
    QSet<int> kinds_;
    bool filtering_ = false;
};

class TTranslationTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        ColOrder,
        ColControl,
        ColType,
        ColDefaultText,
        ColLanguageText,
        ColDesType,
        ColDesDefaultText,
        ColDesLanguageText,
        ColWidth,
        ColumnCount
    };

    explicit TTranslationTable(QObject* parent = nullptr);

    // Empties the table and restarts the order counter.
    void Rebuild();
    // Adds a row at the end. A key that is empty or longer than MaxKeyLength is refused:
    // false, and the table is unchanged.
    bool Append(int kind, const QString& key, const QString& defaultText, int width = 0);
    // Drops every row whose default text is empty.
    void RemoveEmptyDefaults();

    int Count() const { return int(rows_.size()); }
    const TTranslationRow& Row(int index) const { return rows_.at(index); }
    const QList<TTranslationRow>& Rows() const { return rows_; }
    // Index of the first row with this key (exact comparison), -1 when there is none.
    int Find(const QString& key) const;
    void SetLanguageText(int index, const QString& text);
    void ClearLanguageTexts();

    // The table through the kind filter; filtering is off until the editor sets kinds.
    TKindFilterModel& FilteredModel() { return filtered_; }

    // The field name of a column ("Order", "Control", ... "Width").
    static QString FieldName(int column);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Titles are the field names until a grid gives a column its own title.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role) override;

private:
    QList<TTranslationRow> rows_;
    int orderCounter_ = 0;
    QString titles_[ColumnCount];
    TKindFilterModel filtered_;
};
