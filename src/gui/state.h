#pragma once

#include <QString>
#include <cstdint>

namespace lavena {

// Values shared by the console, the terminal window and the print layouts for the whole run.
// One object per running program, owned by it and handed to each window by reference.
struct AppState {
    // Terminal: 0 no request pending, 1 operator-post request accepted, 2 self-service or exit request.
    int terminal_state = 0;
    bool employee_wash = false;  // the accepted request is for the operator post
    bool exit_mode = false;      // the terminal serves the exit gate
    bool posts_free = false;     // a self-service post was free at the last refresh of the lists

    QString entry_bg_path;     // background picture of the terminal at the entry gate
    QString exit_bg_path;      // ... and at the exit gate
    std::int32_t vert = 0;     // vertical offset of the terminal's controls, pixels
    std::int32_t oldvert = 0;  // the offset in force before the last save

    QString exe_dir;  // the application directory, with a trailing separator

    std::int32_t operator_tariff_id = 0;     // current tariff of the operator post, 0 for none
    std::int32_t selfservice_tariff_id = 0;  // current tariff of the self-service posts, 0 for none
};

}  // namespace lavena
