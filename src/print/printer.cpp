#include "print/printer.h"

#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>
#include <stdexcept>

#include "domain/clock.h"
#include "io/filemodes.h"

namespace lavena {

PdfFolderOutput::PdfFolderOutput(QString folder, const Clock& clock)
    : folder_(std::move(folder)), clock_(clock) {}

void PdfFolderOutput::print(const Layout& layout) {
    QDir dir(folder_);
    if (!dir.mkpath(QStringLiteral("."))) {
        throw std::runtime_error(QStringLiteral("Cannot create the folder %1").arg(folder_).toStdString());
    }
    // Two forms within one second get distinct names.
    const QString stem =
        layout.name + QLatin1Char('-') + clock_.now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = dir.absoluteFilePath(stem + QStringLiteral(".pdf"));
    for (int n = 2; QFileInfo::exists(path); ++n) {
        path = dir.absoluteFilePath(stem + QStringLiteral("-%1.pdf").arg(n));
    }
    writePdf(layout, path);
    restrictToGroup(path);  // a ticket carries the customer's phone number
    written_.append(path);
}

DefaultPrinterOutput::DefaultPrinterOutput(const Clock& clock)
    : fallback_(QDir::current().absoluteFilePath(QStringLiteral("print")), clock) {}

void DefaultPrinterOutput::print(const Layout& layout) {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        fallback_.print(layout);
        return;
    }
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(layout.name);
    printer.setCopyCount(1);
    printer.setDuplex(QPrinter::DuplexNone);
    printer.setFullPage(false);
    render(layout, printer);
    if (printer.printerState() == QPrinter::Error || printer.printerState() == QPrinter::Aborted) {
        throw std::runtime_error(
            QStringLiteral("The printer %1 did not take the page").arg(info.printerName()).toStdString());
    }
}

}  // namespace lavena
