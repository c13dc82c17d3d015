#pragma once

#include <QImage>
#include <QPixmap>
#include <QSize>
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
// The same fitted to a preview box of this size (in device-independent pixels, at this pixel ratio):
// a preview of a picture of the screen's size holds only what it shows.
QPixmap readPreview(const QString& path, const QSize& box, qreal pixelRatio);

// The size of the default pictures where no screen can be asked.
inline constexpr QSize kDefaultPictureSize{1920, 1080};

// Draws a default background picture of the terminal: a calm gradient and the caption in the band
// below the terminal's lowest control, so that nothing of it hides behind a button or the keypad.
QImage defaultPicture(const QSize& size, bool exitGate);

// The name of a shipped default picture of one size: entry-1280x1024.bmp, exit-1024x768.bmp.
QString defaultPictureName(const QSize& size, bool exitGate);

// The picture a terminal on this screen shows instead of `picture`, when that is one of the
// installation's own default pictures (byte for byte one shipped in the folder `shipped`) drawn for
// another screen size: the shipped one of the screen's size, or, where none is shipped, one drawn
// at that size into `folder` (once; kept for the next time). Any other picture, the owner's own
// above all, is given back as it is and never touched. Throws PictureError when a new picture
// cannot be written.
QString defaultPictureForScreen(const QString& picture, bool exitGate, const QSize& screen,
                                const QString& shipped, const QString& folder);

}  // namespace lavena
