#pragma once

#include <QString>

namespace lavena {

// Why a report mail was not sent, in a few Russian words for staff, from the mail client's own
// (English) error text: the login refused, the server unreachable, its certificate not trusted, a
// recipient refused, no answer in time. Other failures keep their own text.
QString mailFailureReason(const QString& error);

}  // namespace lavena
