#pragma once

#include <QString>
#include <stdexcept>

namespace lavena {

class CertificateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The page's certificate and key beside lavena.ini, unless [web] cert and [web] key name the owner's own.
QString defaultWebCertificatePath(const QString& appDir);
QString defaultWebKeyPath(const QString& appDir);

// Makes a self-signed certificate for the page (an EC P-256 key, SHA-256, valid for ten years, for
// this machine's name, localhost and 127.0.0.1) with OpenSSL: the key readable by its owner alone
// (0600), the certificate by the owner's group too. Replaces neither file when one exists; throws
// CertificateError when they cannot be made.
void makeWebCertificate(const QString& certificatePath, const QString& keyPath);

// The certificate's SHA-256 fingerprint as browsers show it ("AB:CD:…"); empty when it cannot be read.
QString certificateFingerprint(const QString& certificatePath);

}  // namespace lavena
