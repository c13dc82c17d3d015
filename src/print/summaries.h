#pragma once

#include "print/tickets.h"

namespace lavena {

// The period certificate: one short page with the period's count and total.
class PeriodCertificate : public PrintedForm {
    Q_OBJECT
public:
    explicit PeriodCertificate(PrintOutput& output, QObject* parent = nullptr);
    static Layout design();
    // What customers paid by their tickets, under the total; empty text for none.
    void setPaidLine(const QString& text);
};

// The period tape: the same header, then one block per visit of the period.
class PeriodTape : public PrintedForm {
    Q_OBJECT
public:
    explicit PeriodTape(PrintOutput& output, QObject* parent = nullptr);
    static Layout design();
    void setPaidLine(const QString& text);
};

}  // namespace lavena
