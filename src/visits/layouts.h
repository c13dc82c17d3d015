#pragma once

#include <QObject>

namespace lavena {

class TaForm1;

// The entry ticket, printed when a car enters.
class TForm3 : public QObject {
    Q_OBJECT
public:
    explicit TForm3(TaForm1& console, QObject* parent = nullptr);
};

// The exit ticket, printed when a car leaves.
class TForm6 : public QObject {
    Q_OBJECT
public:
    explicit TForm6(TaForm1& console, QObject* parent = nullptr);
};

}  // namespace lavena
