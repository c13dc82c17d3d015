#include "gui/widgets/picture.h"

#include <QImageReader>

namespace lavena {

QPixmap readPicture(const QString& path) {
    if (path.isEmpty())
        throw PictureError("No picture file is set");
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        throw PictureError(QStringLiteral("Cannot load the picture \"%1\": %2")
                               .arg(path, reader.errorString())
                               .toStdString());
    }
    return QPixmap::fromImage(image);
}

}  // namespace lavena
