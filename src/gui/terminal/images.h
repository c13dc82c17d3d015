#pragma once

#include <QIcon>
#include <QList>

namespace lavena {

// The three 64 × 64 images of the terminal's buttons: 0 a red circle with a white cross (DEL),
// 1 a yellow circular arrow (service), 2 a document sheet (print).
QList<QIcon> terminalImages();

}  // namespace lavena
