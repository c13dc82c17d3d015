#pragma once

#include <QList>
#include <memory>

#include "domain/texts.h"
#include "domain/visitrows.h"
#include "gui/widgets/textgrid.h"

namespace lavena {

// The cells of a visit list, made from its compact rows when the grid asks for them: times in the
// system's long time format, post type and tariff id in decimal, the price as stored.
class VisitCells final : public CellSource {
public:
    enum Column { TimeIn, Phone, TimeOut, Post, Tariff, Price };
    // The columns of a list of visits in service, and of one of visits served (the work tab's
    // second list and the period view).
    static QList<Column> inService() { return {TimeIn, Phone, Post, Tariff}; }
    static QList<Column> served() { return {TimeIn, Phone, TimeOut, Post, Tariff, Price}; }

    // The rows may be shared with their owner, who may change them in place and then shows them
    // again (which resets the grid).
    VisitCells(std::shared_ptr<const VisitRows> rows, QList<Column> columns)
        : rows_(std::move(rows)), columns_(std::move(columns)) {}

    int rows() const override { return int(rows_->size()); }
    QString cell(int column, int row) const override;
    const VisitRows& visits() const { return *rows_; }

private:
    std::shared_ptr<const VisitRows> rows_;
    QList<Column> columns_;
    TimeTexts times_;
};

}  // namespace lavena
