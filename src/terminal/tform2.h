#pragma once

#include <QWidget>

namespace lavena {

class TaForm1;

// The customer terminal at the gate: a full-screen window without a frame, created once and hidden
// until the console opens it.
class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(TaForm1& console, QWidget* parent = nullptr);

private:
    TaForm1& console_;
};

}  // namespace lavena
