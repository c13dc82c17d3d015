#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QTableView>
#include <QVector>

namespace lavena {

// Text cells addressed by (column, row) from 0, with a header row of column titles. The cells live
// in one flat vector, so a grid of a million rows costs a million strings and nothing more.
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

    void setEditable(bool editable) { editable_ = editable; }
    // Changes the number of rows; new rows are empty, rows past the new count are dropped.
    void setRows(int count);
    // Replaces all cells at once: cells.size() must be a multiple of the column count.
    void replaceAll(QVector<QString> cells);
    QString cell(int column, int row) const;
    void setCell(int column, int row, const QString& text);

private:
    QStringList titles_;
    QVector<QString> cells_;
    bool editable_ = false;
};

class TextGrid final : public QTableView {
    Q_OBJECT
public:
    TextGrid(const QStringList& titles, const QList<int>& widths, QWidget* parent = nullptr);

    TextTableModel* cells() const { return model_; }
    int rows() const { return model_->rowCount(); }
    void setRows(int count) { model_->setRows(count); }
    QString cell(int column, int row) const { return model_->cell(column, row); }
    void setCell(int column, int row, const QString& text) { model_->setCell(column, row, text); }
    // The row of the current cell, -1 when there is none.
    int currentRow() const;
    void setCurrentRow(int row);

private:
    TextTableModel* model_;
};

}  // namespace lavena
