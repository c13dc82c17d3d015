#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>
#include <stdexcept>

namespace lavena {

// A file that was not written whole; the message says what failed and that the old file is kept.
class FileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes a file that replaces the old one only once the new one is whole: the bytes go into a
// temporary file in the same folder, which is flushed, synced to the disk and checked at every
// step, then renamed over the old file, and the folder is synced. On any failure (a full disk, a
// file-size limit, a folder that cannot be written) the temporary file is removed and the old file
// stays byte for byte. A path that is a symbolic link is written through: the file it points at is
// replaced, the link stays. QSaveFile alone is not enough: on Qt 6.4 its commit() reports success after
// a failed flush and renames an empty file over the good one.
class WholeFile {
public:
    // Mode of the new file: the owner alone (0600) or the owner's group too (0640), set before the
    // first byte goes in.
    enum Mode { OwnerOnly, GroupReads };

    // Creates the temporary file; throws FileWriteError when it cannot.
    WholeFile(const QString& path, Mode mode);
    // Removes the temporary file unless it was committed.
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    // Where the bytes go: unbuffered, so a write that fails says so at once.
    QFile& device() { return *temporary_; }
    // Writes all of the bytes; throws FileWriteError when not all went in.
    void write(const QByteArray& bytes);
    // Puts the new file in place of the old one; throws FileWriteError when any step fails, and
    // then the old file is as it was.
    void commit();
    // Drops the new file; the old one stays.
    void discard();

    const QString& path() const { return path_; }

    // The whole of a file at once.
    static void write(const QString& path, const QByteArray& bytes, Mode mode);

private:
    [[noreturn]] void fail(const QString& what);

    QString path_;
    std::unique_ptr<QFile> temporary_;
    QString temporaryPath_;
    bool done_ = false;
};

// The file a path names, its symbolic links followed (also to a file that does not exist yet), as an
// absolute path.
QString fileBehindLinks(const QString& path);

}  // namespace lavena
