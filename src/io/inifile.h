#pragma once

#include <QList>
#include <QString>
#include <stdexcept>

namespace lavena {

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The settings file "lavena.ini" in the application directory: sections in square brackets, one
// "key=value" a line, UTF-8. Every call finds and opens the file anew; nothing is cached, so an
// edit by hand or by the other gate's instance is seen by the next read.
//
// The writer keeps every other line of the file as it was. A value runs to the end of its line, so
// it may hold "=", commas and any letters. A value with blanks around it, or one that is itself
// wrapped in double quotes, is written inside a pair of double quotes, which the reader removes
// again: whatever is written reads back unchanged. Line breaks cannot stand in a one-line value and
// are written as blanks.
class SettingsFile {
public:
    static constexpr int kMaxValueLength = 2047;

    explicit SettingsFile(QString appDir);

    QString path() const;
    // The folder the file really lives in: where lavena.ini points when it is a link (a system-wide
    // installation keeps its settings in a folder of their own), else the application directory.
    QString folder() const;

    // The key's value; empty when the file, the section or the key is missing. Section and key
    // names match without regard to letter case. Values are cut to kMaxValueLength characters.
    QString read_setting(const QString& section, const QString& key) const;
    // Several keys of one section, in the order asked, from one version of the file.
    QStringList read_settings(const QString& section, const QStringList& keys) const;
    // The lines (from 1) of a UTF-8 file that hold bytes which are not UTF-8: they read with those
    // bytes replaced. A file carried over in the Windows code page is read in it and names none.
    QList<int> linesNotUtf8() const;

    // Stores the value, creating the file, section or key when missing. Throws SettingsError
    // "Unable to write to <path>" when the file cannot be written; the file is then unchanged.
    void write_setting(const QString& section, const QString& key, const QString& value) const;

private:
    QString path_;  // worked out once: settings are read at every ticket
};

}  // namespace lavena
