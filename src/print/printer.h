#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

#include "print/layout.h"

namespace lavena {

class Clock;

// Where printed forms go. Every form the program prints passes through one of these.
class PrintOutput {
public:
    virtual ~PrintOutput() = default;
    // Prints one copy at once, without any dialog. Throws std::runtime_error on a printer failure.
    virtual void print(const Layout& layout) = 0;
};

// Writes each form as a PDF file into a folder, named after the layout and the moment.
class PdfFolderOutput final : public PrintOutput {
public:
    PdfFolderOutput(QString folder, const Clock& clock);
    void print(const Layout& layout) override;
    const QStringList& written() const { return written_; }

private:
    QString folder_;
    const Clock& clock_;
    QStringList written_;
};

// The system's default printer. Where the machine has none, the form is written as a PDF into the
// folder "print" of the current directory, so that nothing is lost on a gate without a printer.
class DefaultPrinterOutput final : public PrintOutput {
public:
    explicit DefaultPrinterOutput(const Clock& clock);
    void print(const Layout& layout) override;

private:
    PdfFolderOutput fallback_;
};

}  // namespace lavena
