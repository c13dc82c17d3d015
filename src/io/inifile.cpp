#include "io/inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <iterator>
#include <optional>

#include <sys/stat.h>
#include <time.h>

#include "io/log.h"
#include "io/wholefile.h"

namespace lavena {

namespace {

const QString kFileName = QStringLiteral("lavena.ini");

// The Windows Cyrillic code page (cp1251), bytes 0x80 to 0xFF; 0 where the byte is unassigned.
constexpr char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0,      0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

QString fromCp1251(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out.append(QLatin1Char(char(b)));
        else if (b >= 0xC0)
            out.append(QChar(char16_t(0x0410 + (b - 0xC0))));  // А … я in order
        else
            out.append(kCp1251High[b - 0x80] ? QChar(kCp1251High[b - 0x80])
                                             : QChar(QChar::ReplacementCharacter));
    }
    return out;
}

// Characters the code page cannot hold become "?".
QByteArray toCp1251(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            out.append(char(u));
        } else if (u >= 0x0410 && u <= 0x044F) {
            out.append(char(0xC0 + (u - 0x0410)));
        } else {
            const char16_t* hit = std::find(std::begin(kCp1251High), std::end(kCp1251High), u);
            out.append(hit != std::end(kCp1251High) ? char(0x80 + (hit - std::begin(kCp1251High))) : '?');
        }
    }
    return out;
}

// One line of the file: its bytes as they stand, its line end, and its text.
struct Line {
    QByteArray bytes;  // without the line end
    QByteArray end;    // "\n", "\r\n", or empty for a last line without one
    QString text;
};

// The file's lines. A file whose letters are none of them UTF-8 was written in the Windows code page
// (a settings file carried over from an older installation) and is written back in it. In a UTF-8
// file, a line with bytes that are not UTF-8 (a comment typed in another editor) has them replaced
// and is named, while every other line reads as written: a stray byte must not turn the tariffs'
// names into others. Every line the writer does not change keeps its bytes.
struct Lines {
    QByteArray bom;  // a UTF-8 byte-order mark at the start, kept
    bool cp1251 = false;
    QList<int> notUtf8;  // in a UTF-8 file, the lines (from 1) whose bytes were replaced
    bool crlf = false;  // line end of new lines
    QList<Line> lines;

    QByteArray encode(const QString& text) const { return cp1251 ? toCp1251(text) : text.toUtf8(); }
    void set(qsizetype i, const QString& text) {
        lines[i].text = text;
        lines[i].bytes = encode(text);
    }
    void insert(qsizetype i, const QString& text) {
        lines.insert(i, Line{encode(text), crlf ? QByteArray("\r\n") : QByteArray("\n"), text});
    }
    QByteArray bytes() const {
        QByteArray out = bom;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            out += lines[i].bytes;
            // A last line without an end gets one only when a line follows it.
            out += lines[i].end.isEmpty() && i + 1 < lines.size() ? QByteArray(crlf ? "\r\n" : "\n")
                                                                  : lines[i].end;
        }
        return out;
    }
};

// Reads the file as lines; a missing file is no lines at all.
bool readLines(const QString& path, Lines* out) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        out->bom = bytes.left(3);
        bytes.remove(0, 3);
    }
    const auto isUtf8 = [](const QByteArray& text) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8.decode(text);  // decoding runs only when the result is taken
        Q_UNUSED(decoded);
        return !utf8.hasError();
    };
    const bool whollyUtf8 = isUtf8(bytes);
    out->crlf = bytes.contains("\r\n");
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype nl = bytes.indexOf('\n', start);
        const qsizetype stop = nl < 0 ? bytes.size() : nl;
        Line line;
        line.bytes = bytes.mid(start, stop - start);
        line.end = nl < 0 ? QByteArray() : QByteArray("\n");
        if (line.bytes.endsWith('\r')) {
            line.bytes.chop(1);
            line.end.prepend('\r');
        }
        out->lines.append(line);
        start = stop + 1;
    }
    if (!whollyUtf8) {
        // Which lines are not UTF-8; the file is in the code page when no line beyond plain ASCII is.
        bool utf8Letters = false;
        for (qsizetype i = 0; i < out->lines.size(); ++i) {
            const QByteArray& b = out->lines[i].bytes;
            const bool ascii = std::all_of(b.begin(), b.end(), [](char c) { return uchar(c) < 0x80; });
            if (!isUtf8(b))
                out->notUtf8.append(int(i) + 1);
            else if (!ascii)
                utf8Letters = true;
        }
        out->cp1251 = !utf8Letters;
        if (out->cp1251)
            out->notUtf8.clear();
    }
    for (Line& line : out->lines)
        line.text = out->cp1251 ? fromCp1251(line.bytes) : QString::fromUtf8(line.bytes);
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

// What tells one version of a file from another without reading it: an edit by hand or by the
// other gate's instance (which puts a new file in place) changes one of these.
struct FileVersion {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    timespec changed{};

    static std::optional<FileVersion> of(const QString& path) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return std::nullopt;
        return FileVersion{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    bool operator==(const FileVersion& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

QString lookupName(const QString& section, const QString& key) {
    return section.toCaseFolded() + QLatin1Char('\n') + key.toCaseFolded();
}

// Every value of one version of the file, as read_setting finds them. Start-up asks for dozens of
// settings: the file is read and split once, not once per setting, and a line of megabytes pasted
// into it by mistake costs one read, not one per setting.
struct ReadValues {
    QString path;
    FileVersion version;
    // The file's times come from a coarse clock: a file changed in place, to the same size, within
    // the same tick as an earlier change would show the same version. Values read from a file
    // changed that recently are read again next time.
    bool settled = false;
    QHash<QString, QString> values;  // by lookupName; the first of a repeated key
    QList<int> notUtf8;              // lines whose bytes were replaced
};

bool changedLongAgo(const FileVersion& version) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto ms = [](const timespec& t) { return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000; };
    return ms(now) - ms(version.modified) > 50 && ms(now) - ms(version.changed) > 50;
}

ReadValues readValues(const QString& path, const FileVersion& version) {
    ReadValues read{path, version, changedLongAgo(version), {}, {}};
    Lines file;
    if (!readLines(path, &file))
        return read;
    read.notUtf8 = file.notUtf8;
    QString section;
    bool inSection = false;
    for (const Line& l : file.lines) {
        const QString& line = l.text;
        const QString s = sectionOf(line);
        if (!s.isNull()) {
            section = s;
            inSection = true;
            continue;
        }
        const QString key = inSection ? keyOf(line) : QString();
        if (key.isEmpty())
            continue;
        const QString name = lookupName(section, key);
        if (!read.values.contains(name)) {
            read.values.insert(name, decodeValue(line.mid(line.indexOf(QLatin1Char('=')) + 1))
                                         .left(SettingsFile::kMaxValueLength));
        }
    }
    return read;
}

QMutex valuesLock;
ReadValues lastRead;  // of the file read last, guarded by valuesLock

// The values of the file as it is now, read again only when it changed; valuesLock is held.
const ReadValues& valuesOf(const QString& path, const FileVersion& version) {
    if (lastRead.path != path || !lastRead.settled || !(lastRead.version == version))
        lastRead = readValues(path, version);
    return lastRead;
}

}  // namespace

SettingsFile::SettingsFile(QString appDir) : path_(QDir(appDir).filePath(kFileName)) {}

QString SettingsFile::folder() const {
    return QFileInfo(fileBehindLinks(path_)).absolutePath();
}

QString SettingsFile::path() const {
    return path_;
}

QString SettingsFile::read_setting(const QString& section, const QString& key) const {
    return read_settings(section, {key}).value(0);
}

QStringList SettingsFile::read_settings(const QString& section, const QStringList& keys) const {
    QStringList found(keys.size());
    const QString p = path();
    const std::optional<FileVersion> version = FileVersion::of(p);
    if (!version)
        return found;
    QMutexLocker lock(&valuesLock);
    const ReadValues& values = valuesOf(p, *version);
    for (qsizetype i = 0; i < keys.size(); ++i)
        found[i] = values.values.value(lookupName(section, keys[i]));
    return found;
}

QList<int> SettingsFile::linesNotUtf8() const {
    const QString p = path();
    const std::optional<FileVersion> version = FileVersion::of(p);
    if (!version)
        return {};
    QMutexLocker lock(&valuesLock);
    const ReadValues& values = valuesOf(p, *version);
    return values.notUtf8;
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
        const QString& line = file.lines[i].text;
        const QString s = sectionOf(line);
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
        if (sameName(keyOf(line), key)) {
            file.set(i, entry);
            written = true;
        } else if (!line.trimmed().isEmpty()) {
            insertAt = i + 1;
        }
    }
    if (!written) {
        if (sectionStart >= 0) {
            file.insert(insertAt, entry);
        } else {
            if (!file.lines.isEmpty() && !file.lines.last().text.trimmed().isEmpty())
                file.insert(file.lines.size(), QString());
            file.insert(file.lines.size(), QLatin1Char('[') + section + QLatin1Char(']'));
            file.insert(file.lines.size(), entry);
        }
    }

    // A whole new file put in place at once: a crash or a full disk never leaves half a file, and
    // the codes stay for the owner alone. The box says what the description says; the log says why.
    try {
        WholeFile::write(p, file.bytes(), WholeFile::OwnerOnly);
    } catch (const FileWriteError& e) {
        Log::line(QStringLiteral("settings not saved: ") + QString::fromUtf8(e.what()));
        fail();
    }
}

}  // namespace lavena
