#pragma once

#include <QObject>

namespace lavena {

class TaForm1;

// The period certificate: one page with the period's count and total.
class TForm4 : public QObject {
    Q_OBJECT
public:
    explicit TForm4(TaForm1& console, QObject* parent = nullptr);
};

// The period tape: one block per visit of the period.
class TForm5 : public QObject {
    Q_OBJECT
public:
    explicit TForm5(TaForm1& console, QObject* parent = nullptr);
};

}  // namespace lavena
