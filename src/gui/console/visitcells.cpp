/*
 * Maps the grid's column index through the column list given at construction to a kind, then
 * formats that row's value: times through the time formatter, post and tariff as decimals.
 */
#include "gui/console/visitcells.h"

namespace lavena {

QString VisitCells::cell(int column, int row) const {
    switch (columns_.at(column)) {
        case TimeIn:
            return times_(rows_->timeIn(row));
        case Phone:
            return rows_->phone(row);
        case TimeOut:
            return times_(rows_->timeOut(row));
        case Post:
            return QString::number(rows_->postType(row));
        case Tariff:
            return QString::number(rows_->tariffId(row));
        case Price:
            return rows_->price(row);
    }
    return QString();
}

}  // namespace lavena
