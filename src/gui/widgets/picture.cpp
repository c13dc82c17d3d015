#include "gui/widgets/picture.h"

#include <QFileInfo>
#include <QImageReader>

namespace lavena {

QPixmap readPicture(const QString& path) {
    if (path.isEmpty())
        throw PictureError("No picture file is set");
    // The file's extension names its format, as the picture dialog offers it: a bitmap saved under
    // another extension is not taken for one.
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (format.isEmpty() || !QImageReader::supportedImageFormats().contains(format)) {
        throw PictureError(QStringLiteral("Cannot load the picture \"%1\": unknown picture format \"%2\"")
                               .arg(path, QString::fromLatin1(format))
                               .toStdString());
    }
    QImageReader reader(path, format);
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (image.isNull()) {
        throw PictureError(QStringLiteral("Cannot load the picture \"%1\": %2")
                               .arg(path, reader.errorString())
                               .toStdString());
    }
    return QPixmap::fromImage(image);
}

}  // namespace lavena
