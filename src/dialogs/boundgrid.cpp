/*
 * A table model that shows a query's rows from a local database file and writes edits back to one
 * base table, finding each row by its key fields, plus the view, the delegates and a delete helper
 * built around it. setSource names the file, base table, keys and columns; setQuery and refresh
 * load the rows. Every write opens its own Database with a short busy wait and keeps any failure
 * text in m_error. Columns are matched to the query's fields by name, ignoring case, so the query
 * must select every key and every bound field. BoundGrid turns picture and button clicks into
 * cellActivated.
 */
#include "dialogs/boundgrid.h"

#include "localdb/database.h"
#include "platform/prompt.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace tagora {

// Draws a 16 by 16 card on a transparent pixmap: a blue outline, a light fill and two text lines
// of different length.
QIcon ItemCardIcon()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(0x2b, 0x6c, 0xb0));
    p.setBrush(QColor(0xe8, 0xf0, 0xfa));
    p.drawRect(1, 2, 13, 11);
    p.drawLine(4, 6, 11, 6);
    p.drawLine(4, 9, 9, 9);
    return QIcon(pm);
}


namespace {
// A grid answers a click: when another program holds the file, a short wait
// rides out its commit, and a long one would only freeze the screen before
// the same message.
constexpr int kGridBusyWaitMs = 2000;
} // namespace

BoundTableModel::BoundTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

// Clears the old rows and fields inside one reset, so a view never pairs old rows with new
// columns. No query runs here, so nothing is shown until setQuery is called.
void BoundTableModel::setSource(const QString& dbPath, const QString& baseTable, const QStringList& keyFields,
                                const QVector<BoundColumn>& columns)
{
    beginResetModel();
    m_dbPath = dbPath;
    m_base = baseTable;
    m_keys = keyFields;
    m_columns = columns;
    m_rows.clear();
    m_fields.clear();
    endResetModel();
}

bool BoundTableModel::setQuery(const QString& sql)
{
    return setQuery(sql, {});
}

// On failure, refresh has left its message in m_error, so lastError explains why the old rows are
// still shown.
bool BoundTableModel::setQuery(const QString& sql, const QVariantList& params)
{
    // A query that fails keeps the rows, and the query, shown before.
    const QString oldSql = m_sql;
    const QVariantList oldParams = m_params;
    m_sql = sql;
    m_params = params;
    if (refresh())
        return true;
    m_sql = oldSql;
    m_params = oldParams;
    return false;
}

// Opens a fresh connection on every call. Parameters are bound from 1, so m_params[0] fills ?1.
// All rows are read into locals before the model changes, so an error part-way through stepping
// leaves the previous rows and fields in place.
bool BoundTableModel::refresh()
{
    Database db;
    db.setBusyWait(kGridBusyWaitMs);
    DbError e = db.open(m_dbPath);
    Statement s;
    if (!e)
        s = db.prepare(m_sql, &e);
    for (int i = 0; !e && i < m_params.size(); ++i)
        s.bind(i + 1, m_params[i]);
    if (e) {
        m_error = e.message;
        return false;
    }
    QStringList fields;
    for (int i = 0; i < s.columnCount(); ++i)
        fields << s.columnName(i);
    QVector<QVector<QVariant>> rows;
    Statement::Step st;
    // Stepping stops at the first result that is not Row. Only an Error result discards what was
    // read.
    while ((st = s.step()) == Statement::Step::Row) {
        QVector<QVariant> r(fields.size());
        for (int i = 0; i < fields.size(); ++i)
            r[i] = s.value(i);
        rows.push_back(std::move(r));
    }
    if (st == Statement::Step::Error) {
        m_error = s.error().message;
        return false;
    }
    // The new fields and rows are swapped in together inside a single reset, and the old error is
    // cleared only once this succeeds.
    beginResetModel();
    m_fields = fields;
    m_rows = std::move(rows);
    m_error.clear();
    endResetModel();
    return true;
}

// Matches ignore case. Returns -1 when the query has no field of that name.
int BoundTableModel::fieldIndex(const QString& field) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// An invalid QVariant means either the row is out of range or the field is not in the query.
QVariant BoundTableModel::value(int row, const QString& field) const
{
    const int f = fieldIndex(field);
    if (row < 0 || row >= m_rows.size() || f < 0)
        return QVariant();
    return m_rows[row][f];
}

int BoundTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int BoundTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

// Compares as strings, so a stored integer 1 matches a choice stored as "1". A value matching no
// choice is shown as it is.
QString BoundTableModel::choiceText(const BoundColumn& c, const QVariant& v) const
{
    for (const auto& [stored, shown] : c.choices)
        if (stored.toString() == v.toString())
            return shown;
    return v.toString();
}

// A column with no field, such as a button column, sees a null value. Check and picture cells show
// no text, so only the box or the icon is drawn. A null value in any other column shows as empty
// text.
QVariant BoundTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_columns.size())
        return QVariant();
    const BoundColumn& c = m_columns[index.column()];
    const QVariant v = c.field.isEmpty() ? QVariant() : value(index.row(), c.field);
    switch (role) {
    case Qt::DisplayRole:
        if (c.kind == BoundColumn::Kind::Check || c.kind == BoundColumn::Kind::Picture)
            return QVariant();
        if (c.kind == BoundColumn::Kind::Button)
            return c.buttonText;
        if (c.kind == BoundColumn::Kind::Choice)
            return choiceText(c, v);
        return v.isNull() ? QVariant(QString()) : v;
    case Qt::EditRole:
        return v;
    case Qt::CheckStateRole:
        if (c.kind != BoundColumn::Kind::Check)
            return QVariant();
        // A nonzero value is checked. A null value converts to 0 and shows unchecked.
        return v.toLongLong() != 0 ? Qt::Checked : Qt::Unchecked;
    case Qt::DecorationRole:
        if (c.kind == BoundColumn::Kind::Picture || c.kind == BoundColumn::Kind::Button)
            return c.icon.isNull() ? QVariant() : QVariant(c.icon);
        return QVariant();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(alignment(c, index));
    default:
        return QVariant();
    }
}

// A nonzero alignment set on the column wins. Otherwise numbers align right, and text and choice
// cells pick their side cell by cell from the direction of the text they show.
Qt::Alignment BoundTableModel::alignment(const BoundColumn& c, const QModelIndex& index) const
{
    if (c.alignment)
        return c.alignment;
    // Absolute sides: the grid is right to left, but a Latin text still
    // starts at the left and a number's units still line up at the right.
    switch (c.kind) {
    case BoundColumn::Kind::Number:
    case BoundColumn::Kind::Decimal:
        return Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter;
    case BoundColumn::Kind::Text:
    case BoundColumn::Kind::Choice:
        return (data(index, Qt::DisplayRole).toString().isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft)
            | Qt::AlignAbsolute | Qt::AlignVCenter;
    default:
        return Qt::AlignCenter;
    }
}

// Non-editable cells can still be selected. An editable check column becomes user-checkable rather
// than editable, and picture and button columns are never editable.
Qt::ItemFlags BoundTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const BoundColumn& c = m_columns[index.column()];
    if (c.editable) {
        if (c.kind == BoundColumn::Kind::Check)
            f |= Qt::ItemIsUserCheckable;
        else if (c.kind != BoundColumn::Kind::Picture && c.kind != BoundColumn::Kind::Button)
            f |= Qt::ItemIsEditable;
    }
    return f;
}

// Check cells store 1 or 0. They take either a CheckStateRole value from a click or an EditRole
// value read as a bool. Every other kind accepts only EditRole and passes through storedValue
// first.
bool BoundTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return false;
    const BoundColumn& c = m_columns[index.column()];
    if (!c.editable || c.field.isEmpty())
        return false;
    QVariant stored;
    if (c.kind == BoundColumn::Kind::Check) {
        if (role != Qt::CheckStateRole && role != Qt::EditRole)
            return false;
        const bool on = role == Qt::CheckStateRole ? value.toInt() == Qt::Checked : value.toBool();
        stored = on ? 1 : 0;
    } else {
        if (role != Qt::EditRole)
            return false;
        if (!storedValue(c, value, &stored)) {
            // storedValue's refuse has already written the message into m_error.
            emit writeFailed(m_error);
            return false;
        }
    }
    return setField({index.row()}, c.field, stored);
}

// Checks the typed text against the column kind and yields the value to write. Any refusal writes
// an error text naming the column header into m_error. The trimmed text is only used for checking:
// a non-empty value of a plain kind is stored as typed, untrimmed.
bool BoundTableModel::storedValue(const BoundColumn& c, const QVariant& typed, QVariant* stored)
{
    const QString text = typed.toString().trimmed();
    auto refuse = [&](const QString& wanted) {
        m_error = text.isEmpty() ? QStringLiteral("בעמודה \"%1\" %2; הערך הריק לא נשמר").arg(c.header, wanted)
                                 : QStringLiteral("בעמודה \"%1\" %2; הערך \"%3\" לא נשמר").arg(c.header, wanted, text);
        return false;
    };
    switch (c.kind) {
    // The range is inclusive. With a minimum of 0 and a maximum of 99, " 42 " is stored as 42
    // while "100" or "4.5" is refused.
    case BoundColumn::Kind::Number: {
        bool ok = false;
        const qlonglong n = text.toLongLong(&ok);
        if (!ok || n < c.minimum || n > c.maximum)
            return refuse(QStringLiteral("יש להקליד מספר שלם בין %1 ל-%2").arg(c.minimum).arg(c.maximum));
        *stored = n;
        return true;
    }
    case BoundColumn::Kind::Decimal: {
        // Cleared is no value, as a new row starts.
        if (text.isEmpty()) {
            *stored = QVariant();
            return true;
        }
        bool ok = false;
        const double d = text.toDouble(&ok);
        // isfinite refuses infinity and NaN even when they parse as numbers.
        if (!ok || !std::isfinite(d))
            return refuse(QStringLiteral("יש להקליד מספר"));
        *stored = d;
        return true;
    }
    // An entry matches by either its stored text or its shown text, and the stored value is what
    // is kept.
    case BoundColumn::Kind::Choice:
        // The stored value, or the text the list shows for it.
        for (const auto& [value, shown] : c.choices)
            if (value.toString() == text || shown == text) {
                *stored = value;
                return true;
            }
        return refuse(QStringLiteral("יש לבחור ערך מהרשימה"));
    default:
        break;
    }
    // No field of the local files holds empty text: an emptied cell holds no
    // value, and a key cannot be without one.
    if (text.isEmpty()) {
        for (const QString& key : m_keys)
            if (key.compare(c.field, Qt::CaseInsensitive) == 0)
                return refuse(QStringLiteral("חייב להיות ערך, כי לפיו נמצאת השורה"));
        *stored = QVariant();
        return true;
    }
    *stored = typed;
    return true;
}

// Writes one value to one field in the given rows, all within one transaction. The value is ?1 and
// the keys are ?2 and onward, taken from the rows as cached. For two keys A and B, the condition
// reads "A" = ?2 AND "B" = ?3. The first error stops the loop before commit.
bool BoundTableModel::setField(const QVector<int>& rows, const QString& field, const QVariant& value)
{
    const int f = fieldIndex(field);
    if (f < 0 || rows.isEmpty())
        return false;
    QStringList where;
    for (int k = 0; k < m_keys.size(); ++k)
        where << QStringLiteral("\"%1\" = ?%2").arg(m_keys[k]).arg(k + 2);
    Database db;
    db.setBusyWait(kGridBusyWaitMs);
    DbError e = db.open(m_dbPath);
    if (!e) {
        Transaction tx(db);
        // The SET clause uses the query's own spelling of the field name, found
        // case-insensitively, rather than the spelling the caller passed.
        Statement update = db.prepare(QStringLiteral("UPDATE \"%1\" SET \"%2\" = ?1 WHERE %3")
                                          .arg(m_base, m_fields[f], where.join(QStringLiteral(" AND "))),
                                      &e);
        for (int row : rows) {
            if (e)
                break;
            update.bind(1, value);
            for (int k = 0; k < m_keys.size(); ++k)
                update.bind(k + 2, this->value(row, m_keys[k]));
            e = update.run();
        }
        if (!e)
            e = tx.commit();
    }
    if (e) {
        m_error = e.message;
        emit writeFailed(e.message);
        return false;
    }
    // The cache is changed only after the commit succeeds. dataChanged is then emitted for every
    // column bound to this field.
    for (int row : rows) {
        m_rows[row][f] = value;
        for (int col = 0; col < m_columns.size(); ++col)
            if (m_columns[col].field.compare(field, Qt::CaseInsensitive) == 0)
                emit dataChanged(index(row, col), index(row, col));
    }
    return true;
}

// Only rows whose value is null or differs are written, so when nothing differs it returns true
// without opening the file.
bool BoundTableModel::setFieldInAllRows(const QString& field, const QVariant& value)
{
    const int f = fieldIndex(field);
    if (f < 0)
        return false;
    QVector<int> rows;
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows[row][f].isNull() || m_rows[row][f] != value)
            rows << row;
    return rows.isEmpty() || setField(rows, field, value);
}

// Keeps the fields and the query, so the next refresh fills the grid again. An already empty grid
// gets no reset.
void BoundTableModel::clearRows()
{
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

// m_duplicate is reset on every call and then set from the error, so a caller can tell a duplicate
// key from any other failure. Columns and values follow the order given, with values bound from 1.
bool BoundTableModel::addRecord(const QVector<QPair<QString, QVariant>>& values)
{
    m_duplicate = false;
    QStringList names, marks;
    for (const auto& [field, value] : values) {
        names << QStringLiteral("\"%1\"").arg(field);
        marks << QStringLiteral("?");
    }
    Database db;
    db.setBusyWait(kGridBusyWaitMs);
    DbError e = db.open(m_dbPath);
    Statement insert;
    if (!e)
        insert = db.prepare(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                                .arg(m_base, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                            &e);
    for (int i = 0; !e && i < values.size(); ++i)
        insert.bind(i + 1, values[i].second);
    if (!e)
        e = insert.run();
    if (e) {
        m_error = e.message;
        m_duplicate = e.isDuplicateKey();
        return false;
    }
    // Closes its own connection and then reloads with the current query so the new row appears.
    // The reload's result is not checked.
    db.close();
    refresh();
    return true;
}

// Refuses an invalid row, or a table with no keys, with a message and without touching the file.
bool BoundTableModel::deleteRecord(int row)
{
    if (row < 0 || row >= m_rows.size() || m_keys.isEmpty()) {
        m_error = QStringLiteral("לא נבחרה שורה למחיקה");
        return false;
    }
    QStringList where;
    for (int k = 0; k < m_keys.size(); ++k)
        where << QStringLiteral("\"%1\" = ?").arg(m_keys[k]);
    Database db;
    db.setBusyWait(kGridBusyWaitMs);
    DbError e = db.open(m_dbPath);
    Statement del;
    if (!e)
        del = db.prepare(QStringLiteral("DELETE FROM \"%1\" WHERE %2").arg(m_base, where.join(QStringLiteral(" AND "))), &e);
    for (int k = 0; !e && k < m_keys.size(); ++k)
        del.bind(k + 1, value(row, m_keys[k]));
    if (!e)
        e = del.run();
    // Someone else may have deleted or re-keyed it since it was shown.
    if (!e && db.changes() == 0)
        e = DbError::notFound(QStringLiteral("השורה כבר אינה בטבלה"));
    db.close();
    if (e) {
        m_error = e.message;
        // Reloads so the grid shows the table as it is now. A successful reload clears m_error,
        // which is why the message is set again on the next line.
        refresh();
        m_error = e.message;
        return false;
    }
    refresh();
    return true;
}

QVariant BoundTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size())
        return m_columns[section].header;
    return QAbstractTableModel::headerData(section, orientation, role);
}

// ------------------------------------------------------------------ the grid

BoundGrid::BoundGrid(QWidget* parent)
    : QTableView(parent)
{
    // Selection works by whole rows, and several rows can be selected. Typing into a cell starts
    // an edit. Clicks on picture and button columns are passed on as cellActivated with the row
    // and column.
    setLayoutDirection(Qt::RightToLeft);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(22);
    horizontalHeader()->setStretchLastSection(true);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (!m_model || !index.isValid())
            return;
        const auto kind = m_model->columns()[index.column()].kind;
        if (kind == BoundColumn::Kind::Picture || kind == BoundColumn::Kind::Button)
            emit cellActivated(index.row(), index.column());
    });
}

// Choice columns get their combo box delegate only here, so the columns must already be set
// through setSource. Columns are resized after every model reset.
void BoundGrid::setBoundModel(BoundTableModel* model)
{
    m_model = model;
    setModel(model);
    setItemDelegate(new BoundItemDelegate(this));
    for (int c = 0; c < model->columns().size(); ++c)
        if (model->columns()[c].kind == BoundColumn::Kind::Choice)
            setItemDelegateForColumn(c, new ChoiceDelegate(this));
    connect(model, &QAbstractItemModel::modelReset, this, &BoundGrid::sizeColumns);
    // Titles readable before any rows come, and when none do.
    sizeColumns();
}

// Returns -1 when there is no current cell.
int BoundGrid::currentRowIndex() const
{
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

// An invalid row is ignored. The column is clamped to the last one, so a large value lands on the
// last column.
void BoundGrid::setCurrentRowIndex(int row, int column)
{
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex i = m_model->index(row, std::min(column, m_model->columnCount() - 1));
    setCurrentIndex(i);
    scrollTo(i);
}

// Picture columns get a fixed width of 24, and every other column is sized to fit its contents.
void BoundGrid::sizeColumns()
{
    if (!m_model)
        return;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (m_model->columns()[c].kind == BoundColumn::Kind::Picture)
            setColumnWidth(c, 24);
        else
            resizeColumnToContents(c);
    }
}

// Turns off stretching of the last section, so only the given column takes up the spare width.
void BoundGrid::stretchColumn(int column)
{
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionResizeMode(column, QHeaderView::Stretch);
}

// Check columns give "1" or "0", since their display text is empty. An index out of range gives an
// empty string.
QString BoundGrid::text(int row, int column) const
{
    if (!m_model || row < 0 || row >= m_model->rowCount() || column < 0 || column >= m_model->columnCount())
        return QString();
    const QModelIndex i = m_model->index(row, column);
    if (m_model->columns()[column].kind == BoundColumn::Kind::Check)
        return m_model->data(i, Qt::CheckStateRole).toInt() == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0");
    return m_model->data(i, Qt::DisplayRole).toString();
}

// Sets each cell's direction from its own text, so a Latin value is laid out left to right inside
// the right-to-left grid.
void BoundItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->features.testFlag(QStyleOptionViewItem::HasDisplay))
        option->direction = option->text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

// Each item shows its text and carries the stored value as data. If the model is not a
// BoundTableModel, the box is empty.
QWidget* ChoiceDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    auto* model = qobject_cast<const BoundTableModel*>(index.model());
    auto* box = new QComboBox(parent);
    if (model)
        for (const auto& [stored, shown] : model->columns()[index.column()].choices)
            box->addItem(shown, stored);
    return box;
}

// findData gives -1 when the cell's value is not among the choices, which leaves the box with
// nothing selected.
void ChoiceDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* box = static_cast<QComboBox*>(editor);
    box->setCurrentIndex(box->findData(index.data(Qt::EditRole)));
}

// Writes only when an item is selected. It passes the stored value, which storedValue matches
// through its text.
void ChoiceDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* box = static_cast<QComboBox*>(editor);
    if (box->currentIndex() >= 0)
        model->setData(index, box->currentData(), Qt::EditRole);
}

// Does nothing without a current row or when the question is declined. A failure shows the given
// text followed by lastError. On success the cursor moves to the same row, or to the new last row,
// and an emptied table gives -1, which setCurrentRowIndex ignores.
void DeleteCurrentRecord(BoundGrid& grid, BoundTableModel& model, Prompt& prompt, const QString& question,
                         const QString& failure)
{
    const int row = grid.currentRowIndex();
    if (row < 0)
        return;
    if (!prompt.ask(PromptIcon::Question, titles::Attention, question))
        return;
    if (!model.deleteRecord(row))
        prompt.critical(titles::Error, failure + model.lastError());
    else
        grid.setCurrentRowIndex(std::min(row, model.rowCount() - 1));
}

} // namespace tagora
