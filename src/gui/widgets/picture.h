#pragma once

#include <QPixmap>
#include <QString>
#include <stdexcept>

namespace lavena {

// A picture file that cannot be shown.
class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a picture file; throws PictureError when no path is set or the file cannot be read as a picture.
QPixmap readPicture(const QString& path);

}  // namespace lavena
