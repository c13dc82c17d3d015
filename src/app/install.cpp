#include "app/install.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QSet>
#include <array>
#include <stdexcept>

#include "io/filemodes.h"
#include "site/sitesettings.h"
#include "store/store.h"
#include "web/certificate.h"

namespace lavena {

namespace {

std::runtime_error failure(const QString& text) {
    return std::runtime_error(text.toStdString());
}

bool writePicture(const QImage& image, const QString& path) {
    if (QFileInfo::exists(path))
        return false;
    if (image.isNull() || !image.save(path, "BMP"))
        throw failure(QStringLiteral("Cannot write %1").arg(path));
    return true;
}

QString randomCode() {
    QString code = QStringLiteral("8");
    for (int i = 0; i < 8; ++i)
        code += QChar(u'0' + QRandomGenerator::system()->bounded(10));
    return code;
}

}  // namespace

AccessCodes randomAccessCodes() {
    QSet<QString> seen;
    QStringList codes;
    while (codes.size() < 3) {
        const QString code = randomCode();
        if (!seen.contains(code)) {
            seen.insert(code);
            codes << code;
        }
    }
    return {codes[0], codes[1], codes[2]};
}

void fillNewDatabase(Store& store, const QString& entryPicture, const QString& exitPicture) {
    store.createSchema();
    const qint64 selfId = store.addTariff(QString::fromUtf8(kExampleSelfServiceTariff), QStringLiteral("10"));
    const qint64 operatorId =
        store.addTariff(QString::fromUtf8(kExampleOperatorTariff), QStringLiteral("15"));
    SettingsSnapshot snapshot;
    snapshot.entryPicture = entryPicture;
    snapshot.exitPicture = exitPicture;
    snapshot.messageSeconds = 5;
    snapshot.openDelaySeconds = 3;
    snapshot.operatorTariffId = operatorId;
    snapshot.selfServiceTariffId = selfId;
    snapshot.posts = 4;
    store.addSnapshot(snapshot);
}

QStringList createInstallation(const QString& dirText, const QString& appDir, const QSize& pictureSize,
                               AccessCodes* madeCodes) {
    const QDir dir(QDir(dirText).absolutePath());
    if (!QDir().mkpath(dir.path()))
        throw failure(QStringLiteral("Cannot create the directory %1").arg(dir.path()));
    QStringList done;
    const auto report = [&done](bool created, const QString& path) {
        done.append((created ? QStringLiteral("created ") : QStringLiteral("kept    ")) + path);
    };

    const QString entryPicture = dir.filePath(QStringLiteral("entry.bmp"));
    const QString exitPicture = dir.filePath(QStringLiteral("exit.bmp"));
    // The shipped picture of that size where there is one, byte for byte: a gate on a screen of
    // another size then knows it for the installation's own and shows one of its own size instead.
    const auto makePicture = [&](const QString& path, bool exitGate) {
        if (QFileInfo::exists(path))
            return false;
        const QString shipped =
            QDir(appDir).filePath(QStringLiteral("share/") + defaultPictureName(pictureSize, exitGate));
        if (!QFileInfo::exists(shipped))
            return writePicture(defaultPicture(pictureSize, exitGate), path);
        if (!QFile::copy(shipped, path))
            throw failure(QStringLiteral("Cannot write %1").arg(path));
        return true;
    };
    report(makePicture(entryPicture, false), entryPicture);
    report(makePicture(exitPicture, true), exitPicture);

    const QString dbPath = dir.filePath(QStringLiteral("lavena.db"));
    const QString selfService = QString::fromUtf8(kExampleSelfServiceTariff);
    const QString operatorPost = QString::fromUtf8(kExampleOperatorTariff);
    if (QFileInfo::exists(dbPath)) {
        report(false, dbPath);
    } else {
        // Build the database under a temporary name, so an interrupted set-up leaves no half-made file.
        const QString partial = dbPath + QStringLiteral(".new");
        QFile::remove(partial);
        {
            Store store;
            store.open(partial);
            fillNewDatabase(store, entryPicture, exitPicture);
        }
        if (!QFile::rename(partial, dbPath))
            throw failure(QStringLiteral("Cannot create %1").arg(dbPath));
        restrictToGroup(dbPath);  // visits carry phone numbers; SQLite gives its side files this mode too
        report(true, dbPath);
    }

    const SiteSettings settings(appDir);
    if (QFileInfo::exists(settings.path())) {
        report(false, settings.path());
    } else {
        // Every installation its own codes: codes known from another gate open nothing here.
        const AccessCodes codes = randomAccessCodes();
        settings.writeNewInstallation(
            {dbPath, operatorPost, selfService, codes.close, codes.certificate, codes.report});
        if (madeCodes)
            *madeCodes = codes;
        report(true, settings.path());
    }

    // The owner's page speaks TLS only: its certificate comes with the installation, so that the
    // owner can compare its fingerprint (on the settings tab) with what the phone shows.
    const QString certificate = defaultWebCertificatePath(appDir);
    const QString key = defaultWebKeyPath(appDir);
    const bool makeCertificate = !QFileInfo::exists(certificate) && !QFileInfo::exists(key);
    try {
        makeWebCertificate(certificate, key);
        report(makeCertificate, certificate);
    } catch (const CertificateError& e) {
        // The gates work without it; `lavena --web-password` tries again.
        done.append(QStringLiteral("not made ") + certificate + QStringLiteral(": ") +
                    QString::fromUtf8(e.what()));
    }
    return done;
}

}  // namespace lavena
