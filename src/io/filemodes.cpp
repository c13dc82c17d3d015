/*
 * Narrows a written file's permissions to its owner alone, or adds group reading, returning
 * whether Qt could set the mode.
 */
#include "io/filemodes.h"

#include <QFile>

namespace lavena {

bool restrictToOwner(const QString& path) {
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool restrictToGroup(const QString& path) {
    return QFile::setPermissions(path,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
}

}  // namespace lavena
