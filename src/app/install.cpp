#include "app/install.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <array>
#include <stdexcept>

#include "io/inifile.h"
#include "store/store.h"

// The pictures are compiled into a static library, whose resources must be registered by hand.
static void registerPictures() {
    Q_INIT_RESOURCE(data);
}

namespace lavena {

namespace {

std::runtime_error failure(const QString& text) {
    return std::runtime_error(text.toStdString());
}

bool writePicture(const QString& resource, const QString& path) {
    if (QFileInfo::exists(path))
        return false;
    const QImage image(resource);
    if (image.isNull() || !image.save(path, "BMP"))
        throw failure(QStringLiteral("Cannot write %1").arg(path));
    return true;
}

}  // namespace

QStringList createInstallation(const QString& dirText, const QString& appDir) {
    registerPictures();
    const QDir dir(QDir(dirText).absolutePath());
    if (!QDir().mkpath(dir.path()))
        throw failure(QStringLiteral("Cannot create the directory %1").arg(dir.path()));
    QStringList done;
    const auto report = [&done](bool created, const QString& path) {
        done.append((created ? QStringLiteral("created ") : QStringLiteral("kept    ")) + path);
    };

    const QString entryPicture = dir.filePath(QStringLiteral("entry.bmp"));
    const QString exitPicture = dir.filePath(QStringLiteral("exit.bmp"));
    report(writePicture(QStringLiteral(":/data/entry.png"), entryPicture), entryPicture);
    report(writePicture(QStringLiteral(":/data/exit.png"), exitPicture), exitPicture);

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
            store.createSchema();
            const qint64 selfId = store.addTariff(selfService, QStringLiteral("10"));
            const qint64 operatorId = store.addTariff(operatorPost, QStringLiteral("15"));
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
        if (!QFile::rename(partial, dbPath))
            throw failure(QStringLiteral("Cannot create %1").arg(dbPath));
        report(true, dbPath);
    }

    const SettingsFile settings(appDir);
    if (QFileInfo::exists(settings.path())) {
        report(false, settings.path());
    } else {
        const QList<std::array<QString, 3>> keys = {
            {QStringLiteral("print"), QStringLiteral("onoff"), QStringLiteral("1")},
            {QStringLiteral("logo"), QStringLiteral("text"), QStringLiteral("Автомойка")},
            {QStringLiteral("intime"), QStringLiteral("text"), QStringLiteral("5")},
            {QStringLiteral("timers"), QStringLiteral("time1"), QStringLiteral("5")},
            {QStringLiteral("timers"), QStringLiteral("time2"), QStringLiteral("3")},
            {QStringLiteral("db"), QStringLiteral("path"), dbPath},
            {QStringLiteral("tarifs"), QStringLiteral("1"), operatorPost},
            {QStringLiteral("tarifs"), QStringLiteral("0"), selfService},
        };
        for (const auto& [section, key, value] : keys)
            settings.write_setting(section, key, value);
        report(true, settings.path());
    }
    return done;
}

}  // namespace lavena
