#pragma once

#include <QString>
#include <cstdint>

namespace lavena {

// Values shared by the console, the terminal window, the gate and the print layouts for the whole
// run. One object per running program, owned by it and handed to each part by reference.
struct AppState {
    // Terminal: 0 no request pending, 1 operator-post request accepted, 2 self-service or exit request.
    int terminalState = 0;
    bool operatorPostRequest = false;  // the accepted request is for the operator post
    bool exitMode = false;             // the terminal serves the exit gate
    bool postsFree = false;            // a self-service post was free at the last refresh of the lists

    QString entryPicturePath;            // background picture of the terminal at the entry gate
    QString exitPicturePath;             // ... and at the exit gate
    std::int32_t controlsOffset = 0;     // vertical offset of the terminal's controls, pixels
    std::int32_t oldControlsOffset = 0;  // the offset in force before the last save

    QString appDir;  // the application directory, with a trailing separator

    std::int32_t operatorTariffId = 0;     // current tariff of the operator post, 0 for none
    std::int32_t selfServiceTariffId = 0;  // current tariff of the self-service posts, 0 for none
};

}  // namespace lavena
