#pragma once

#include <QString>

namespace lavena {

// What the wash's day asks of the windows that show it, and only what needs a window: the boxes staff
// read, the pictures' previews and the terminal's opening. Everything else a view learns from the
// site's signals.
class SiteView {
public:
    virtual ~SiteView() = default;

    // The error box, with the failure's own words.
    virtual void showError(const QString& text) = 0;
    // A box with a message of its own ("Options is not correct").
    virtual void showMessage(const QString& text) = 0;
    // Shows the background pictures in force; what could not be shown, in words (empty when
    // both were).
    virtual QString showPictures() = 0;
    // The terminal of this gate opens by itself once the opening delay in force has passed.
    virtual void openTerminalInTime(bool exitGate) = 0;
    // The database named the pictures only now (its server answered late): an open terminal shows
    // its own.
    virtual void picturesNamed() = 0;
};

}  // namespace lavena
