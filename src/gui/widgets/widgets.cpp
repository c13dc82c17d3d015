#include "gui/widgets/widgets.h"

#include <QVariant>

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

void applyFormFonts(QWidget* form) {
    for (QWidget* control : form->findChildren<QWidget*>()) {
        const QVariant pixels = control->property("fontPixelSize");
        if (!pixels.isValid())
            continue;
        // The face first, then the colours, as the forms were always made: a style sheet set before
        // the font keeps a combo box's list in the old font.
        const QString sheet = control->styleSheet();
        if (!sheet.isEmpty())
            control->setStyleSheet(QString());
        control->setFont(tahoma(pixels.toInt(), control->font().bold()));
        if (!sheet.isEmpty())
            control->setStyleSheet(sheet);
    }
}

}  // namespace lavena
