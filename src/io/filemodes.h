#pragma once

#include <QString>

namespace lavena {

// File modes of what the program writes. The settings file holds the codes and the mail password,
// reports and printed forms hold customers' phone numbers: none of them is for every local user.
// Both return false when the mode could not be set (a missing file, a file of another owner); the
// caller decides whether that matters, as the file itself was written.

// Owner may read and write, nobody else anything (0600).
bool restrictToOwner(const QString& path);

// Owner may read and write, the owner's group may read (0640).
bool restrictToGroup(const QString& path);

}  // namespace lavena
