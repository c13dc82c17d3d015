/*
 * Sends one mail through libcurl's easy interface over implicit TLS. sendMail first checks that
 * there is a recipient and that the sender and every recipient fit the envelope. It then sets the
 * TLS, login, sender and time-limit options, builds the recipient list, the header lines and a
 * MIME body of text and attachments, and runs one transfer. Every buffer, list and MIME handle
 * given to curl is a local of sendMail held by a unique_ptr or QByteArray, so each lives until
 * curl_easy_perform returns and is freed on every return path. The helpers above keep line breaks
 * out of headers and encode non-ASCII subjects and file names.
 */
#include "io/mailer.h"

#include <curl/curl.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>
#include <memory>

#include "domain/texts.h"

namespace lavena {

namespace {

// A header value never carries a line break: it would start a header of the sender's choosing.
QString headerValue(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

// A header's text as RFC 2047 encoded words where it is not plain ASCII ("Тревога: …"). Each word
// holds whole characters and stays within the 75 characters a word may have.
QString encodedHeaderText(const QString& text) {
    // Line breaks become blanks first, so neither the plain nor the encoded form can carry a new
    // header.
    const QString plain = headerValue(text);
    bool ascii = true;
    for (QChar c : plain)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return plain;
    QStringList words;
    QByteArray chunk;
    const auto endWord = [&words, &chunk]() {
        words << QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(chunk.toBase64()) + QStringLiteral("?=");
        chunk.clear();
    };
    for (qsizetype i = 0; i < plain.size(); ++i) {
        // A surrogate pair stays together.
        const qsizetype length = plain.at(i).isHighSurrogate() && i + 1 < plain.size() ? 2 : 1;
        const QByteArray bytes = plain.mid(i, length).toUtf8();
        i += length - 1;
        // 45 bytes encode to 60 Base64 characters, and with the 12 of "=?UTF-8?B?" and "?=" a word
        // stays at 72. Cyrillic letters take 2 bytes each, so 22 fit in one word and the 23rd
        // starts the next.
        if (chunk.size() + bytes.size() > 45)
            endWord();
        chunk += bytes;
    }
    if (!chunk.isEmpty())
        endWord();
    // Decoders drop the blank between two adjacent encoded words, so splitting adds no space to
    // the subject.
    return words.join(QLatin1Char(' '));
}

bool isAscii(const QString& s) {
    for (QChar c : s) {
        // Quotes, backslashes and control characters are refused too, so such names take the
        // percent-encoded path rather than a plain filename.
        if (c.unicode() >= 0x80 || c.unicode() < 0x20 || c == QLatin1Char('"') || c == QLatin1Char('\\'))
            return false;
    }
    return true;
}

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

QStringList parseRecipients(const QString& text) {
    QStringList out;
    // Empty pieces from ",," or a trailing ";" are skipped; "Name <a@b>; c@d" gives a@b and c@d.
    for (const QString& part : text.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)) {
        QString address = part.trimmed();
        const qsizetype open = address.indexOf(QLatin1Char('<'));
        const qsizetype close = address.lastIndexOf(QLatin1Char('>'));
        // Taken from the first "<" to the last ">"; an address with only one bracket stays as
        // written.
        if (open >= 0 && close > open)
            address = address.mid(open + 1, close - open - 1).trimmed();
        if (!address.isEmpty())
            out << address;
    }
    return out;
}

bool isEnvelopeAddress(const QString& address) {
    if (address.count(QLatin1Char('@')) != 1)
        return false;
    for (const QChar c : address) {
        // A line break would end the SMTP command and start one of the sender's choosing.
        if (c.category() == QChar::Other_Control || c == QLatin1Char('<') || c == QLatin1Char('>'))
            return false;
    }
    return true;
}

MailResult sendMail(const Mail& mail) {
    // Static local: curl's global setup runs once, on the first mail, and C++ runs that
    // construction only once even when two threads arrive together.
    static CurlGlobal global;
    MailResult result;
    const QStringList recipients = mail.recipients;
    if (recipients.isEmpty()) {
        result.error = QStringLiteral("no recipient");
        return result;
    }
    // The sender's own address is checked first, then each recipient; the first unfit one stops
    // the send before any connection is made.
    for (const QString& address : QStringList{mail.user} + recipients) {
        if (!isEnvelopeAddress(address)) {
            result.error = QStringLiteral("неверный адрес ") + oneLineName(address);
            result.reason = result.error;
            return result;
        }
    }

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        result.error = QStringLiteral("cannot start the mail client");
        return result;
    }
    CURL* c = curl.get();
    // Zeroed so that an empty first byte after the transfer shows curl wrote no detail of its own.
    char errorText[CURL_ERROR_SIZE] = {};

    const QByteArray url = QStringLiteral("smtps://%1:%2").arg(mail.host).arg(mail.port).toUtf8();
    const QByteArray user = mail.user.toUtf8();
    const QByteArray password = mail.password.toUtf8();
    const QByteArray from = (QLatin1Char('<') + mail.user + QLatin1Char('>')).toUtf8();
    const QByteArray caFile = mail.caFile.toLocal8Bit();
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Without a file of its own, curl keeps its default trusted certificates.
    if (!caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(mail.connectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(mail.totalTimeoutMs));
    // Keeps curl from using signals for its time limits, which it needs when it runs off the main
    // thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);

    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> rcpt(nullptr, &curl_slist_free_all);
    for (const QString& r : recipients) {
        const QByteArray address = (QLatin1Char('<') + headerValue(r) + QLatin1Char('>')).toUtf8();
        // The list is handed to curl_slist_append and its returned head taken back, so rcpt owns
        // the whole list.
        rcpt.reset(curl_slist_append(rcpt.release(), address.constData()));
    }
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());

    // The MIME API writes neither Date nor Message-ID; a mail without them is often taken for spam.
    const QString domain = mail.user.contains(QLatin1Char('@')) ? mail.user.section(QLatin1Char('@'), -1)
                                                                : QStringLiteral("lavena.local");
    // Message-ID takes the domain of the user address, so user a@b gives "@b"; a user without "@"
    // falls back to lavena.local.
    const QStringList headerLines = {
        QStringLiteral("From: ") + headerValue(mail.user),
        QStringLiteral("To: ") + headerValue(recipients.join(QStringLiteral(", "))),
        QStringLiteral("Subject: ") + encodedHeaderText(mail.subject),
        QStringLiteral("Date: ") + mail.date.toString(Qt::RFC2822Date),
        QStringLiteral("Message-ID: <") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
            QLatin1Char('@') + headerValue(domain) + QLatin1Char('>'),
    };
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
    for (const QString& h : headerLines)
        headers.reset(curl_slist_append(headers.release(), h.toUtf8().constData()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(curl_mime_init(c), &curl_mime_free);
    // curl_mime_headers is told not to take these lists, so they are kept here until the transfer
    // is over.
    std::vector<std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>> partHeaders;
    const QByteArray body = mail.body.toUtf8();
    // An empty body adds no part, so a mail of attachments alone carries no empty text part.
    if (!body.isEmpty()) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_data(part, body.constData(), size_t(body.size()));
        curl_mime_type(part, "text/plain; charset=utf-8");
        curl_mime_encoder(part, "base64");
    }
    for (const QString& path : mail.attachments) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        const QString name = QFileInfo(path).fileName();
        if (curl_mime_filedata(part, path.toLocal8Bit().constData()) != CURLE_OK) {
            result.error = QStringLiteral("cannot attach %1").arg(path);
            // Returns before any transfer; the handles built so far are freed by their
            // unique_ptrs.
            return result;
        }
        curl_mime_type(part, "text/csv");
        curl_mime_encoder(part, "base64");
        if (isAscii(name)) {
            curl_mime_filename(part, name.toUtf8().constData());
        } else {
            // A name beyond plain ASCII travels encoded, as mail programs expect it.
            const QByteArray header =
                "Content-Disposition: attachment; filename*=UTF-8''" + QUrl::toPercentEncoding(name);
            partHeaders.emplace_back(curl_slist_append(nullptr, header.constData()), &curl_slist_free_all);
            curl_mime_headers(part, partHeaders.back().get(), 0);
        }
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);

    const CURLcode code = curl_easy_perform(c);
    if (code == CURLE_OK) {
        result.sent = true;
    } else {
        // curl's own detail is preferred over the general text of the result code.
        result.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code)).trimmed();
    }
    return result;
}

}  // namespace lavena
