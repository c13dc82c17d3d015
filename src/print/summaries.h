#pragma once

#include "print/tickets.h"

namespace lavena {

// The period certificate: one short page with the period's count and total.
class TForm4 : public PrintedForm {
    Q_OBJECT
public:
    explicit TForm4(PrintOutput& output, QObject* parent = nullptr);
    static Layout design();
};

// The period tape: the same header, then one block per visit of the period.
class TForm5 : public PrintedForm {
    Q_OBJECT
public:
    explicit TForm5(PrintOutput& output, QObject* parent = nullptr);
    static Layout design();
};

}  // namespace lavena
