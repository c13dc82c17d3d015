/*
 * Backs a table view with text cells kept in one of two ways: a flat row-major vector, or a shared
 * CellSource whose cells are formatted only when the view asks, with hand edits held in a hash
 * over it. TextGrid owns one TextTableModel and forwards row, cell and current-row calls to it.
 * Each replacement of the cells (setTitles, replaceAll, showSource) resets the model and clears
 * the edits. Rows can be inserted into or removed from a source only before any edit. Changing the
 * row count first turns a source into flat cells.
 */
#include "gui/widgets/textgrid.h"

#include <QHeaderView>
#include <stdexcept>

#include "gui/widgets/widgets.h"

namespace lavena {

TextTableModel::TextTableModel(QStringList titles, QObject* parent)
    : QAbstractTableModel(parent), titles_(std::move(titles)) {}

// The source and edits go too, since flat keys made for the old column count would address the
// wrong cells under the new one.
void TextTableModel::setTitles(QStringList titles) {
    beginResetModel();
    titles_ = std::move(titles);
    cells_.clear();
    source_.reset();
    edits_.clear();
    edited_ = false;
    endResetModel();
}

int TextTableModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || titles_.isEmpty())  // a grid a form made, before it has its columns
        return 0;
    // With a source the row count is the source's; otherwise it is the flat size over the column
    // count, so 12 cells under 3 titles make 4 rows.
    return source_ ? source_->rows() : int(cells_.size() / titles_.size());
}

int TextTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(titles_.size());
}

QVariant TextTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return cell(index.column(), index.row());
}

QVariant TextTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section < titles_.size() ? titles_.at(section) : QVariant();
    return QString();
}

// Writes even where editable_ is false, since only flags() reads it, and setCell relies on that.
// With a source the text goes into edits_, so the source itself is never changed.
bool TextTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    if (source_)
        edits_.insert(key(index.column(), index.row()), value.toString());
    else
        cells_[key(index.column(), index.row())] = value.toString();
    edited_ = true;
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags TextTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (editable_)
        f |= Qt::ItemIsEditable;
    return f;
}

// Each cell is read through cell(), so hand edits already replace the source's text in the copy;
// edited_ stays as it was.
void TextTableModel::materialize() {
    if (!source_)
        return;
    QVector<QString> cells;
    const int rows = source_->rows();
    cells.reserve(qsizetype(rows) * titles_.size());
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < titles_.size(); ++c)
            cells.append(cell(c, r));
    }
    source_.reset();
    edits_.clear();
    cells_ = std::move(cells);
}

void TextTableModel::setRows(int count) {
    beginResetModel();
    materialize();
    // A negative count gives zero rows; resize keeps the leading cells, so with 3 columns going
    // from 4 rows to 2 keeps the first 6.
    cells_.resize(qsizetype(std::max(count, 0)) * titles_.size());
    endResetModel();
}

void TextTableModel::replaceAll(QVector<QString> cells) {
    if (cells.size() % titles_.size() != 0)
        throw std::invalid_argument("cells do not fill whole rows");
    beginResetModel();
    source_.reset();
    edits_.clear();
    edited_ = false;
    cells_ = std::move(cells);
    endResetModel();
}

void TextTableModel::showSource(std::shared_ptr<const CellSource> source) {
    beginResetModel();
    cells_.clear();
    cells_.squeeze();
    edits_.clear();
    edited_ = false;
    source_ = std::move(source);
    endResetModel();
}

void TextTableModel::insertSourceRow(int row, const std::function<void()>& change) {
    // Edits are keyed by position, so a row moving under them would carry an edit to another row's
    // cell.
    if (!source_ || edited_)
        throw std::logic_error("rows are inserted into an unedited source only");
    beginInsertRows(QModelIndex(), row, row);
    change();
    endInsertRows();
}

void TextTableModel::removeSourceRow(int row, const std::function<void()>& change) {
    if (!source_ || edited_)
        throw std::logic_error("rows are removed from an unedited source only");
    beginRemoveRows(QModelIndex(), row, row);
    change();
    endRemoveRows();
}

// The bound is rowCount(), the source's current rows where one is shown; key(1, 2) under 3 columns
// is 2*3+1 = 7.
QString TextTableModel::cell(int column, int row) const {
    if (column < 0 || column >= titles_.size() || row < 0 || row >= rowCount()) {
        throw std::out_of_range("Grid index out of range");
    }
    if (!source_)
        return cells_.at(key(column, row));
    const auto edit = edits_.constFind(key(column, row));
    return edit != edits_.constEnd() ? *edit : source_->cell(column, row);
}

void TextTableModel::setCell(int column, int row, const QString& text) {
    if (column < 0 || column >= titles_.size() || row < 0 || row >= rowCount()) {
        throw std::out_of_range("Grid index out of range");
    }
    setData(index(row, column), text, Qt::EditRole);
}

TextGrid::TextGrid(QWidget* parent) : TextGrid({}, {}, parent) {}

TextGrid::TextGrid(const QStringList& titles, const QList<int>& widths, QWidget* parent)
    : QTableView(parent), model_(new TextTableModel(titles, this)) {
    setModel(model_);
    setColumnWidths(widths);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    // The title row keeps the small face grids give their titles, whatever font the cells take.
    horizontalHeader()->setFont(tahoma(11));
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(20);
}

void TextGrid::setColumns(const QStringList& titles, const QList<int>& widths) {
    model_->setTitles(titles);
    setColumnWidths(widths);
}

void TextGrid::setColumnWidths(const QList<int>& widths) {
    for (int i = 0; i < widths.size(); ++i)
        setColumnWidth(i, widths.at(i));
}

int TextGrid::currentRow() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

// A row out of range clears the current cell; otherwise the current column is kept, and -1 for no
// current cell becomes column 0.
void TextGrid::setCurrentRow(int row) {
    if (row < 0 || row >= rows()) {
        setCurrentIndex(QModelIndex());
        return;
    }
    setCurrentIndex(model_->index(row, std::max(currentIndex().column(), 0)));
}

}  // namespace lavena
