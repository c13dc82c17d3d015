#pragma once

#include <QApplication>

namespace lavena {

class Dialogs;

// The application object. Handlers stop their own failures (runGuarded); this is the last net for a
// failure that escapes anything else, so that it is shown and never crosses the event loop.
class LavenaApplication final : public QApplication {
    Q_OBJECT
public:
    LavenaApplication(int& argc, char** argv);
    void setDialogs(Dialogs* dialogs) { dialogs_ = dialogs; }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    Dialogs* dialogs_ = nullptr;
};

}  // namespace lavena
