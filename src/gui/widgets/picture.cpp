#include "gui/widgets/picture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

namespace lavena {

namespace {

// The lowest edge of the terminal's controls at their design places (the keypad's frame), with a
// margin; the caption stays below it.
constexpr int kControlsBottom = 640;

// Whether two files hold the same bytes; read in blocks, a picture is some megabytes.
bool sameBytes(const QString& a, const QString& b) {
    QFile one(a);
    QFile other(b);
    if (!one.open(QIODevice::ReadOnly) || !other.open(QIODevice::ReadOnly) || one.size() != other.size())
        return false;
    while (!one.atEnd()) {
        if (one.read(1 << 20) != other.read(1 << 20))
            return false;
    }
    return true;
}

QImage readImage(const QString& path) {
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
    return image;
}

}  // namespace

QPixmap readPicture(const QString& path) {
    return QPixmap::fromImage(readImage(path));
}

QPixmap readPreview(const QString& path, const QSize& box, qreal pixelRatio) {
    const QImage image = readImage(path);
    if (box.isEmpty())
        return QPixmap::fromImage(image);
    QPixmap preview = QPixmap::fromImage(
        image.scaled(box * pixelRatio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    preview.setDevicePixelRatio(pixelRatio);
    return preview;
}

}  // namespace lavena

namespace lavena {

QImage defaultPicture(const QSize& size, bool exitGate) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, exitGate ? QColor(31, 138, 76) : QColor(30, 90, 168));
    gradient.setColorAt(1, exitGate ? QColor(11, 46, 26) : QColor(11, 31, 58));
    p.fillRect(image.rect(), gradient);

    QFont font(QStringLiteral("Liberation Sans"));
    font.setBold(true);
    font.setPixelSize(std::max(24, size.height() / 16));
    p.setFont(font);
    p.setPen(QColor(255, 255, 255, 150));
    // Centred in the band between the controls and the lower edge; a screen too low for a band gets
    // the caption at its very bottom.
    const int band = size.height() - kControlsBottom;
    const int height = font.pixelSize() * 3 / 2;
    const int top = band >= height ? kControlsBottom + (band - height) / 2 : size.height() - height;
    p.drawText(QRect(0, top, size.width(), height), Qt::AlignCenter,
               exitGate ? QStringLiteral("Выезд") : QStringLiteral("Въезд"));
    p.end();
    return image;
}

QString defaultPictureName(const QSize& size, bool exitGate) {
    return QStringLiteral("%1-%2x%3.bmp")
        .arg(exitGate ? QStringLiteral("exit") : QStringLiteral("entry"))
        .arg(size.width())
        .arg(size.height());
}

QString defaultPictureForScreen(const QString& picture, bool exitGate, const QSize& screen,
                                const QString& shipped, const QString& folder) {
    if (picture.isEmpty() || shipped.isEmpty() || !screen.isValid())
        return picture;
    const QSize size = QImageReader(picture).size();  // the header alone
    if (!size.isValid() || size == screen)
        return picture;
    const QDir shippedDir(shipped);
    // The installation's own only: the same bytes as the shipped picture of its size.
    if (!sameBytes(picture, shippedDir.filePath(defaultPictureName(size, exitGate))))
        return picture;
    const QString name = defaultPictureName(screen, exitGate);
    if (QFileInfo::exists(shippedDir.filePath(name)))
        return shippedDir.filePath(name);
    const QString drawn = QDir(folder).filePath(name);
    if (QImageReader(drawn).size() == screen)
        return drawn;  // drawn at an earlier opening
    const QString partial = drawn + QStringLiteral(".new");
    QFile::remove(partial);
    if (!defaultPicture(screen, exitGate).save(partial, "BMP") || !QFile::rename(partial, drawn)) {
        QFile::remove(partial);
        throw PictureError(QStringLiteral("Cannot write the picture \"%1\"").arg(drawn).toStdString());
    }
    return drawn;
}

}  // namespace lavena
