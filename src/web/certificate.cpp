/*
 * Makes a self-signed TLS server certificate and its private key with OpenSSL, and reads a
 * certificate's SHA-256 fingerprint with Qt. Each OpenSSL object is held in an Owned pointer, so
 * every fail() throw frees what was built so far. makeWebCertificate builds the key, serial,
 * validity, names and extensions in turn, signs, and renders both objects to PEM through pem(). It
 * then writes the key before the certificate.
 */
#include "web/certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QSslCertificate>
#include <functional>
#include <memory>

#include "io/inifile.h"
#include "io/wholefile.h"

namespace lavena {

namespace {

// Turns an OpenSSL free function into a unique_ptr deleter type through a lambda inside decltype,
// which needs C++20.
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, decltype([](T* p) { Free(p); })>;

[[noreturn]] void fail(const char* what) {
    throw CertificateError(std::string("сертификат страницы не создан: ") + what);
}

// The write callback follows OpenSSL's convention of returning 1 on success. The memory BIO's
// buffer is copied into the QByteArray before the BIO is freed on return.
QByteArray pem(const std::function<int(BIO*)>& write) {
    Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1)
        fail("PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

void addExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is passed as both issuer and subject because it signs itself.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    Owned<X509_EXTENSION, X509_EXTENSION_free> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    if (!extension || X509_add_ext(certificate, extension.get(), -1) != 1)
        fail("extension");
}

}  // namespace

QString defaultWebCertificatePath(const QString& appDir) {
    return QDir(SettingsFile(appDir).folder()).filePath(QStringLiteral("lavena-web.crt"));
}

QString defaultWebKeyPath(const QString& appDir) {
    return QDir(SettingsFile(appDir).folder()).filePath(QStringLiteral("lavena-web.key"));
}

void makeWebCertificate(const QString& certificatePath, const QString& keyPath) {
    // An existing file of either kind stops the whole run, so the owner's own pair, or half of
    // one, is never overwritten.
    if (QFileInfo::exists(certificatePath) || QFileInfo::exists(keyPath))
        return;
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    if (!key)
        fail("key");
    Owned<X509, X509_free> certificate(X509_new());
    if (!certificate || X509_set_version(certificate.get(), 2) != 1)
        fail("X509");
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        fail("random");
    serial[0] &= 0x7f;  // a positive number
    Owned<BIGNUM, BN_free> number(BN_bin2bn(serial, sizeof serial, nullptr));
    if (!number || !BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate.get())))
        fail("serial");
    // The start is backdated an hour, so a client whose clock runs a little behind still accepts
    // the certificate. The end is 10 × 366 days, which is 316,224,000 seconds.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 10L * 366 * 24 * 3600);
    // The host name is cut to 60 bytes, under the 64-character limit on a common name. An empty
    // host name falls back to lavena.
    const QByteArray host = QHostInfo::localHostName().toUtf8().left(60);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    const QByteArray commonName = host.isEmpty() ? QByteArrayLiteral("lavena") : host;
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("lavena"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.constData()), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    QByteArray names = "DNS:localhost,IP:127.0.0.1,IP:::1";
    if (!host.isEmpty() && host != "localhost")
        names = "DNS:" + host + ',' + names;
    addExtension(certificate.get(), NID_subject_alt_name, names.constData());
    addExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate.get(), NID_ext_key_usage, "serverAuth");
    // X509_sign returns the signature's length, hence the test against zero. X509_set_pubkey
    // returns 1 on success.
    if (X509_set_pubkey(certificate.get(), key.get()) != 1 ||
        X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0)
        fail("signature");

    const QByteArray keyPem = pem([&key](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    const QByteArray certificatePem =
        pem([&certificate](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()); });
    // If either write throws, the key path is removed, so a lone key file does not make the next
    // call return early.
    try {
        WholeFile keyFile(keyPath, WholeFile::OwnerOnly);
        keyFile.write(keyPem);
        keyFile.commit();
        WholeFile certificateFile(certificatePath, WholeFile::GroupReads);
        certificateFile.write(certificatePem);
        certificateFile.commit();
    } catch (const FileWriteError& e) {
        QFile::remove(keyPath);
        throw CertificateError(std::string("сертификат страницы не записан: ") + e.what());
    }
}

// Only the first certificate in the PEM file is used. A hex digest of ABCD12… becomes AB:CD:12:…,
// which is 32 pairs for SHA-256.
QString certificateFingerprint(const QString& certificatePath) {
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificatePath, QSsl::Pem);
    if (certificates.isEmpty())
        return {};
    const QByteArray digest = certificates.first().digest(QCryptographicHash::Sha256).toHex().toUpper();
    QStringList pairs;
    for (qsizetype i = 0; i < digest.size(); i += 2)
        pairs << QString::fromLatin1(digest.mid(i, 2));
    return pairs.join(QLatin1Char(':'));
}

}  // namespace lavena
