#include "gui/widgets/widgets.h"

#include "print/fonts.h"

namespace lavena {

QFont tahoma(int pixelSize, bool bold) {
    ensureFormFonts();
    QFont f(QStringLiteral("Tahoma"));
    // Where Tahoma is missing, a face of Arial's widths keeps captions inside their buttons.
    f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                   QStringLiteral("DejaVu Sans")});
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

QLabel* placeLabel(QWidget* parent, const char* name, const QString& text, int x, int y, const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    label->move(x, y);
    label->adjustSize();
    return label;
}

}  // namespace lavena
