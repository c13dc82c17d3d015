/*
 * Serves the owner's page in two ways. runWebPassword reads the password twice through askHidden,
 * checks it, stores its hash in lavena.ini, then makes the certificate at the paths [web] names.
 * webPageText turns the page's settings and serving state into the one line the settings tab
 * shows.
 */
#include "app/webcommands.h"

#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostInfo>
#include <cstdio>
#include <iostream>
#include <string>

#include "app/commandoutput.h"
#include "site/sitesettings.h"
#include "web/certificate.h"
#include "web/statusserver.h"
#include "web/webaccess.h"

namespace lavena {

namespace {

constexpr int kShortestPassword = 8;

// One line from standard input; on a terminal the typing is not shown.
std::optional<QString> askHidden(const QString& prompt) {
    // On a terminal, echo is off only for the read and restored after it; from a pipe the line is
    // read plainly, with no prompt.
    const bool terminal = isatty(STDIN_FILENO) == 1;
    termios before{};
    if (terminal) {
        print(stderr, prompt);
        tcgetattr(STDIN_FILENO, &before);
        termios hidden = before;
        hidden.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH drops typing still pending, so nothing typed before the prompt becomes part of
        // the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    }
    std::string line;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
        // The hidden typing's Enter was not echoed, so this newline starts the next prompt on its
        // own line.
        print(stderr, QStringLiteral("\n"));
    }
    // End of input before any line, as from an empty pipe, gives no value; the caller reports it
    // as no password entered.
    if (!read)
        return std::nullopt;
    return QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
}

}  // namespace

int runWebPassword(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString appDir = QCoreApplication::applicationDirPath();
    const SiteSettings settings(appDir);
    // lavena.ini is written anew: done by another account than its owner's (root through sudo), the
    // new file would belong to that account and the gate could no longer read it.
    const QFileInfo ini(settings.path());
    if (ini.exists() && ini.ownerId() != geteuid()) {
        print(stderr,
            QStringLiteral("lavena --web-password: %1 принадлежит пользователю %2; запустите команду от его "
                           "имени: sudo -u %2 lavena --web-password\n")
                .arg(settings.path(), ini.owner()));
        return 1;
    }
    const std::optional<QString> first = askHidden(QStringLiteral("Пароль страницы владельца: "));
    const std::optional<QString> second = askHidden(QStringLiteral("Ещё раз: "));
    if (!first || !second) {
        print(stderr, QStringLiteral("lavena --web-password: пароль не введён\n"));
        return 1;
    }
    if (*first != *second) {
        print(stderr, QStringLiteral("lavena --web-password: пароли не совпадают; ничего не изменено\n"));
        return 1;
    }
    // Length is counted in UTF-16 units, so eight Cyrillic letters pass as eight.
    if (first->size() < kShortestPassword) {
        print(stderr, QStringLiteral("lavena --web-password: пароль короче %1 знаков; ничего не изменено\n")
                          .arg(kShortestPassword));
        return 1;
    }
    try {
        // The hash is saved first, then [web] is read back so the certificate goes where the
        // settings say; an exception from either step prints its message and exits with 1, even
        // after the hash was saved.
        settings.setPagePasswordHash(hashWebPassword(*first));
        const WebSettings web = *webSettings(settings, appDir);
        makeWebCertificate(web.certificate, web.key);
        print(stdout,
            QStringLiteral("Пароль страницы сохранён в %1 (только его хеш).\n"
                           "Страница: https://%2:%3/ — её открывает служба lavena-web (lavena --serve) через несколько секунд.\n"
                           "Отпечаток сертификата SHA-256: %4\n")
                .arg(settings.path(), QHostInfo::localHostName())
                .arg(web.port)
                .arg(certificateFingerprint(web.certificate)));
        return 0;
    } catch (const std::exception& e) {
        print(stderr,
            QStringLiteral("lavena --web-password: ") + QString::fromUtf8(e.what()) + QLatin1Char('\n'));
        return 1;
    }
}

// The address uses the port actually served, not the configured one; an empty fingerprint is shown
// as unreadable.
QString webPageText(const std::optional<WebSettings>& web, bool serving, int port, const QString& why) {
    if (!web)
        return QStringLiteral("Страница владельца выключена: пароль задаётся командой lavena --web-password");
    if (!serving)
        return QStringLiteral("Страница владельца не открыта: %1").arg(why);
    const QString fingerprint = certificateFingerprint(web->certificate);
    return QStringLiteral("Страница владельца: https://%1:%2/  Отпечаток сертификата SHA-256: %3")
        .arg(QHostInfo::localHostName())
        .arg(port)
        .arg(fingerprint.isEmpty() ? QStringLiteral("не читается") : fingerprint);
}

}  // namespace lavena
