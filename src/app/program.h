#pragma once

#include <memory>

#include "gui/console/console.h"
#include "gui/state.h"

namespace lavena {

class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TForm6;

// One running program: its shared state and its six windows, created in this order. Building one
// in a test gives the whole application against a temporary directory.
class Program {
public:
    // Creates the console (whose start-up runs at once), then, hidden, the terminal window and the
    // four print layouts. A failure of the console's start-up is shown in the error box; the other
    // windows are created all the same.
    explicit Program(const Services& services);
    ~Program();

    AppState state;
    std::unique_ptr<TaForm1> aForm1;
    std::unique_ptr<TForm2> Form2;
    std::unique_ptr<TForm3> Form3;
    std::unique_ptr<TForm4> Form4;
    std::unique_ptr<TForm5> Form5;
    std::unique_ptr<TForm6> Form6;
};

// The main routine: `lavena [in|out]` runs the gate program; `lavena --init DIR` prepares a new
// installation and ends; `--help` and `--version` print and end. Any other first parameter that
// begins with "--" prints the usage on standard error and ends with 2. None of these needs a display.
int runMain(int argc, char** argv);

// What `lavena --help` prints.
QString usageText();

}  // namespace lavena
