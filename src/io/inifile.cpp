#include "io/inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include "io/filemodes.h"

namespace lavena {

namespace {

const QString kFileName = QStringLiteral("lavena.ini");

struct Lines {
    QStringList lines;
    bool crlf = false;
};

// Reads the file as lines without their line ends; a missing file is no lines at all.
bool readLines(const QString& path, Lines* out) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QString text = QString::fromUtf8(bytes);
    out->crlf = text.contains(QStringLiteral("\r\n"));
    out->lines = text.split(QLatin1Char('\n'));
    if (!out->lines.isEmpty() && out->lines.last().isEmpty())
        out->lines.removeLast();
    for (QString& line : out->lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return true;
}

// The section a line opens, or a null string when the line opens none.
QString sectionOf(const QString& line) {
    const QString t = line.trimmed();
    if (t.size() >= 2 && t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
        return t.mid(1, t.size() - 2).trimmed();
    }
    return QString();
}

bool isComment(const QString& line) {
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#'));
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Key of a "key=value" line, or a null string.
QString keyOf(const QString& line) {
    if (isComment(line))
        return QString();
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return QString();
    return line.left(eq).trimmed();
}

QString decodeValue(const QString& raw) {
    QString v = raw.trimmed();
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
        v = v.mid(1, v.size() - 2);
    return v;
}

QString encodeValue(QString value) {
    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const bool wrapped =
        value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'));
    if (value != value.trimmed() || wrapped)
        return QLatin1Char('"') + value + QLatin1Char('"');
    return value;
}

}  // namespace

SettingsFile::SettingsFile(QString appDir) : appDir_(std::move(appDir)) {}

QString SettingsFile::path() const {
    return QDir(appDir_).filePath(kFileName);
}

QString SettingsFile::read_setting(const QString& section, const QString& key) const {
    Lines file;
    if (!readLines(path(), &file))
        return QString();
    bool inSection = false;
    for (const QString& line : file.lines) {
        const QString s = sectionOf(line);
        if (!s.isNull()) {
            inSection = sameName(s, section);
            continue;
        }
        if (inSection && sameName(keyOf(line), key)) {
            return decodeValue(line.mid(line.indexOf(QLatin1Char('=')) + 1)).left(kMaxValueLength);
        }
    }
    return QString();
}

void SettingsFile::write_setting(const QString& section, const QString& key, const QString& value) const {
    const QString p = path();
    const auto fail = [&p]() {
        throw SettingsError(QStringLiteral("Unable to write to %1").arg(p).toStdString());
    };

    Lines file;
    if (QFileInfo::exists(p)) {
        // A read-only settings file stays untouched even where the directory would let us replace it.
        if (!QFileInfo(p).isWritable() || !readLines(p, &file))
            fail();
    }

    const QString entry = key + QLatin1Char('=') + encodeValue(value);
    qsizetype sectionStart = -1;  // line of the section header
    qsizetype insertAt = -1;      // after the section's last non-blank line
    bool written = false;
    for (qsizetype i = 0; i < file.lines.size() && !written; ++i) {
        const QString s = sectionOf(file.lines[i]);
        if (!s.isNull()) {
            if (sectionStart >= 0)
                break;  // the wanted section ended without the key
            if (sameName(s, section)) {
                sectionStart = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (sectionStart < 0)
            continue;
        if (sameName(keyOf(file.lines[i]), key)) {
            file.lines[i] = entry;
            written = true;
        } else if (!file.lines[i].trimmed().isEmpty()) {
            insertAt = i + 1;
        }
    }
    if (!written) {
        if (sectionStart >= 0) {
            file.lines.insert(insertAt, entry);
        } else {
            if (!file.lines.isEmpty() && !file.lines.last().trimmed().isEmpty())
                file.lines.append(QString());
            file.lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
            file.lines.append(entry);
        }
    }

    // Write a whole new file and put it in place at once, so a crash never leaves half a file.
    QSaveFile out(p);
    if (!out.open(QIODevice::WriteOnly))
        fail();
    const QString eol = file.crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QByteArray bytes;
    for (const QString& line : std::as_const(file.lines))
        bytes += (line + eol).toUtf8();
    if (out.write(bytes) != bytes.size() || !out.commit())
        fail();
    restrictToOwner(p);
}

}  // namespace lavena
