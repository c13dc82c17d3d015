#pragma once

namespace lavena {

// What the customer terminal, the gate and the console share while the terminal runs. One object per
// running program, owned by it and handed to each part by reference; the settings in force live in
// the site.
struct AppState {
    // Terminal: 0 no request pending, 1 operator-post request accepted, 2 self-service or exit request.
    int terminalState = 0;
    bool operatorPostRequest = false;  // the accepted request is for the operator post
    bool exitMode = false;             // the terminal serves the exit gate
    bool postsFree = false;            // a self-service post was free at the last refresh of the lists
};

}  // namespace lavena
