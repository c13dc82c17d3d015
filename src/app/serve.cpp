#include "app/serve.h"

#include <signal.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <memory>

#include "app/lifecycle.h"
#include "app/memory.h"
#include "domain/clock.h"
#include "io/log.h"
#include "io/printqueue.h"
#include "site/chainwatch.h"
#include "site/reportmailing.h"
#include "site/sitesettings.h"
#include "store/store.h"
#include "web/pagestate.h"
#include "web/statusserver.h"
#include "web/webaccess.h"

namespace lavena {

namespace {

constexpr int kLookSeconds = 5;

// What a running page was started with; a change of any of it starts the page again.
QString startedWith(const WebSettings& web) {
    const auto stamp = [](const QString& path) {
        const QFileInfo file(path);
        return file.exists() ? file.lastModified().toString(Qt::ISODateWithMs) + QString::number(file.size())
                             : QString();
    };
    return QStringList{web.passwordHash, web.listen, QString::number(web.port), web.certificate,
                       stamp(web.certificate), web.key, stamp(web.key)}
        .join(QLatin1Char('\n'));
}

class PageProcess {
public:
    PageProcess(QString appDir, QString dataFolder) : appDir_(std::move(appDir)), dataFolder_(std::move(dataFolder)) {}
    ~PageProcess() {
        server_.reset();
        writePageState(dataFolder_, {QCoreApplication::applicationPid(), 0, QStringLiteral("остановлена")});
    }

    // Reads [web] and starts, restarts or stops the page as it now says.
    void look() {
        const SiteSettings settings(appDir_);
        const std::optional<WebSettings> web = webSettings(settings, appDir_);
        QString why;
        if (!web) {
            why = QStringLiteral("пароль не задан");
        } else if (!isWebPasswordHash(web->passwordHash)) {
            // Started, it would let nobody in without a word.
            why = damagedWebPasswordText();
        }
        const QString wanted = web && why.isEmpty() ? startedWith(*web) : QString();
        if (wanted == running_ && (server_ || wanted.isEmpty()) && why == lastWhy_)
            return;
        server_.reset();
        running_ = wanted;
        if (web && why.isEmpty()) {
            for (const QString& problem : web->problems)
                Log::line(QStringLiteral("web: ") + problem);
            StatusServer::Sources sources{appDir_, dataFolder_, &clock_,
                                          [this]() { return printQueue_.defaultPrinter(); }};
            auto server = std::make_unique<StatusServer>(*web, std::move(sources));
            if (server->start(&why))
                server_ = std::move(server);
        }
        if (!why.isEmpty() && why != lastWhy_)
            Log::line(QStringLiteral("web: status page not served: ") + why);
        lastWhy_ = why;
        // A second page process (started by hand beside the service) that finds the port taken
        // leaves the state of the one that serves as it is.
        const std::optional<PageState> other = readPageState(dataFolder_);
        if (!server_ && other && other->pid != QCoreApplication::applicationPid() && other->port > 0)
            return;
        writePageState(dataFolder_,
                       {QCoreApplication::applicationPid(), server_ ? server_->port() : 0, why});
    }

private:
    QString appDir_;
    QString dataFolder_;
    SystemClock clock_;
    // Asked from the page's own threads: the print queue keeps no thread of its own.
    CupsPrintQueue printQueue_;
    std::unique_ptr<StatusServer> server_;
    QString running_;
    QString lastWhy_;
};

}  // namespace

int runServe(int argc, char** argv) {
    returnLargeBlocksToTheSystem();  // a year's period on the page is read as in the console
    QCoreApplication app(argc, argv);
    // A visitor that goes away while being answered must not end the process.
    ::signal(SIGPIPE, SIG_IGN);
    Log::open(QDir::current().absoluteFilePath(QStringLiteral("lavena-web.log")));
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString settingsPath = SiteSettings(appDir).path();
    Log::line(QStringLiteral("start lavena %1 --serve, pid %2, settings %3, data folder %4")
                  .arg(QStringLiteral(LAVENA_VERSION))
                  .arg(QCoreApplication::applicationPid())
                  .arg(settingsPath, QDir::currentPath()));
    if (const std::optional<QString> why = unreadableSettings(settingsPath)) {
        Log::line(QStringLiteral("stop: settings not readable: %1: %2").arg(settingsPath, *why));
        Log::close();
        return 1;
    }
    SignalStop signalStop(app);
    int code = 0;
    {
        PageProcess page(appDir, QDir::currentPath());
        page.look();
        QTimer looking;
        QObject::connect(&looking, &QTimer::timeout, [&page] { page.look(); });
        looking.start(kLookSeconds * 1000);
        // At a head office the alerts run here, where no console runs: the mail is set up only
        // when there is a site to tell of, so a site's page process leaves the outbox to its gates.
        const SiteSettings settings(appDir);
        SystemClock clock;
        Store noReports;  // a head office mails alerts, no reports of its own
        std::unique_ptr<ReportMailing> mailing;
        ChainWatch chain(settings, clock, [&](const AlertMail& alert) {
            if (!mailing)
                mailing = std::make_unique<ReportMailing>(noReports, settings, clock, QDir::currentPath());
            mailing->sendAlert(alert);
        });
        chain.start();
        QTimer::singleShot(0, &chain, &ChainWatch::watch);
        if (!signalStop.stopped())
            code = app.exec();
    }
    Log::line(QStringLiteral("stop, exit code %1").arg(code));
    Log::close();
    return code;
}

}  // namespace lavena
