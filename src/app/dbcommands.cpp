#include "app/dbcommands.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

#include "app/install.h"
#include "site/sitesettings.h"
#include "store/chain.h"
#include "store/store.h"

namespace lavena {

namespace {

const QStringList kTableNames = {QStringLiteral("tqueue"), QStringLiteral("ttarifs"),
                                 QStringLiteral("tsystem")};

std::runtime_error failure(const QString& text) {
    return std::runtime_error(text.toStdString());
}

DbServer serverOf(const SiteSettings& settings) {
    const std::optional<DbServer> server = settings.databaseServer();
    if (!server)
        throw failure(QStringLiteral("в %1 не задан сервер базы данных: [db] server=адрес[:порт]")
                          .arg(settings.path()));
    return *server;
}

QString where(const DbServer& s) {
    return QStringLiteral("база %1 на %2").arg(s.name, s.address());
}

// The tables are made whatever becomes of the publication: a site works without a head office.
QStringList publishedForChain(const DbServer& server) {
    try {
        return publishSiteTables(server);
    } catch (const ChainError& e) {
        return {QStringLiteral("публикация для сети моек не создана: ") + QString::fromUtf8(e.what())};
    }
}

}  // namespace

QStringList initServerDatabase(const SiteSettings& settings, const QString& appDir) {
    const DbServer server = serverOf(settings);
    Store store;
    store.open(server);
    const QStringList present = store.existingTables();
    if (!present.isEmpty()) {
        // A site already running joins a chain this way: its tables stay as they are, and only the
        // publication for the head office is added.
        if (present.size() == kTableNames.size() && store.schemaVersion() == Store::kSchemaVersion &&
            !siteTablesPublished(server)) {
            QStringList done{QStringLiteral("%1: таблицы уже есть, они не изменены").arg(where(server))};
            return done + publishSiteTables(server);
        }
        throw failure(QStringLiteral("%1 уже содержит таблицы %2; ничего не изменено")
                          .arg(where(server), present.join(QStringLiteral(", "))));
    }
    QStringList done;
    // Each PC shows the pictures shipped with the program until the settings tab picks others.
    const QDir share(QDir(appDir).filePath(QStringLiteral("share")));
    store.inTransaction([&]() {
        fillNewDatabase(store, share.filePath(QStringLiteral("entry-1920x1080.bmp")),
                        share.filePath(QStringLiteral("exit-1920x1080.bmp")));
    });
    done << QStringLiteral("%1: созданы таблицы %2 и два примерных тарифа")
                .arg(where(server), kTableNames.join(QStringLiteral(", ")));
    return done + publishedForChain(server);
}

QStringList copyFileToServer(const QString& file, const SiteSettings& settings) {
    const DbServer server = serverOf(settings);
    if (!QFileInfo(file).isFile())
        throw failure(QStringLiteral("нет файла базы данных %1").arg(file));
    Store source;
    source.open(file);
    const QStringList inFile = source.existingTables();
    if (inFile.size() != kTableNames.size())
        throw failure(QStringLiteral("%1 не база программы: нет всех таблиц %2")
                          .arg(file, kTableNames.join(QStringLiteral(", "))));

    if (const int version = source.schemaVersion(); version > Store::kSchemaVersion) {
        throw failure(QStringLiteral("%1 записан более новой версией программы (версия таблиц %2, эта "
                                     "программа знает до %3): обновите программу; ничего не скопировано")
                          .arg(file)
                          .arg(version)
                          .arg(Store::kSchemaVersion));
    }

    Store target;
    target.open(server);
    const QStringList present = target.existingTables();
    if (!present.isEmpty() && present.size() != kTableNames.size()) {
        throw failure(QStringLiteral("%1 содержит только часть таблиц (%2); ничего не скопировано")
                          .arg(where(server), present.join(QStringLiteral(", "))));
    }
    for (const QString& table : present) {
        if (const qint64 rows = target.rowCount(table); rows > 0) {
            throw failure(QStringLiteral("в таблице %1 (%2) уже %3 строк; ничего не скопировано")
                              .arg(table, where(server))
                              .arg(rows));
        }
    }
    // Empty tables of an earlier version get this version's first, so that what each exit charged
    // comes along; tables of a newer version are refused as they are.
    if (!present.isEmpty())
        target.upgradeSchema();
    // The tables and the rows arrive together or not at all.
    QList<std::pair<QString, qint64>> copied;
    target.inTransaction([&]() {
        if (present.isEmpty())
            target.createSchema();
        copied = target.copyFrom(source);
    });
    QStringList done;
    for (const auto& [table, rows] : copied)
        done << QStringLiteral("%1: скопировано строк: %2").arg(table).arg(rows);
    done << QStringLiteral("%1 -> %2").arg(QFileInfo(file).absoluteFilePath(), where(server));
    return done + publishedForChain(server);
}

}  // namespace lavena
