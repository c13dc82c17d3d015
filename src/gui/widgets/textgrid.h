#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <QTableView>
#include <QVector>
#include <functional>
#include <memory>

namespace lavena {

// Cells made on demand from rows held elsewhere, for lists too long to hold as texts: a year of
// visits is kept compactly and only the cells on screen are ever formatted.
class CellSource {
public:
    virtual ~CellSource() = default;
    virtual int rows() const = 0;
    virtual QString cell(int column, int row) const = 0;
};

// Text cells addressed by (column, row) from 0, with a header row of column titles. The cells live
// in one flat vector, or come from a cell source; a cell typed into by hand keeps its own text.
class TextTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TextTableModel(QStringList titles, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // New column titles; the cells start empty.
    void setTitles(QStringList titles);
    void setEditable(bool editable) { editable_ = editable; }
    // Changes the number of rows; new rows are empty, rows past the new count are dropped.
    void setRows(int count);
    // Replaces all cells at once: cells.size() must be a multiple of the column count.
    void replaceAll(QVector<QString> cells);
    // Replaces all cells with those of a source; the cells are made when asked for.
    void showSource(std::shared_ptr<const CellSource> source);
    // The source shown, if any.
    const CellSource* source() const { return source_.get(); }
    // The shown source gains or loses one row, which its owner changes in place inside `change`: the
    // grid keeps its other rows and what staff picked among them. Only while no cell is edited.
    void insertSourceRow(int row, const std::function<void()>& change);
    void removeSourceRow(int row, const std::function<void()>& change);
    // Whether a cell was changed since the cells were last replaced.
    bool hasEdits() const { return edited_; }
    QString cell(int column, int row) const;
    void setCell(int column, int row, const QString& text);

private:
    qsizetype key(int column, int row) const { return qsizetype(row) * titles_.size() + column; }
    // Makes the source's cells into flat cells, for the rare change of the row count.
    void materialize();

    QStringList titles_;
    QVector<QString> cells_;
    std::shared_ptr<const CellSource> source_;
    QHash<qsizetype, QString> edits_;  // cells changed by hand over the source's
    bool editable_ = false;
    bool edited_ = false;
};

class TextGrid final : public QTableView {
    Q_OBJECT
public:
    // A grid without columns, as a form creates it; setColumns gives it its columns.
    explicit TextGrid(QWidget* parent = nullptr);
    TextGrid(const QStringList& titles, const QList<int>& widths, QWidget* parent = nullptr);

    // The column titles and widths in pixels; the cells start empty.
    void setColumns(const QStringList& titles, const QList<int>& widths);

    TextTableModel* cells() const { return model_; }
    int rows() const { return model_->rowCount(); }
    void setRows(int count) { model_->setRows(count); }
    QString cell(int column, int row) const { return model_->cell(column, row); }
    void setCell(int column, int row, const QString& text) { model_->setCell(column, row, text); }
    // The row of the current cell, -1 when there is none.
    int currentRow() const;
    void setCurrentRow(int row);

private:
    void setColumnWidths(const QList<int>& widths);

    TextTableModel* model_;
};

}  // namespace lavena
