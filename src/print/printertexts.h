#pragma once

#include <QString>
#include <exception>

#include "io/printqueue.h"

namespace lavena {

// The printer's state as the console's work tab shows it, in one line.
QString printerStatusText(const PrinterState& state);

// Why a form was not printed, in a few words for staff: the printer's state or the job's fate; the
// failure's own message for any other failure.
QString printFailureText(const std::exception& failure);

}  // namespace lavena
