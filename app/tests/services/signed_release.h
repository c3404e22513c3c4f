#pragma once
// Release manifests signed with a key made by the test, for the update screens' states.
#include <sodium.h>

#include <QByteArray>
#include <QString>

namespace orlind::app::testing {

struct SignedReleases {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES]{};
  unsigned char sk[crypto_sign_SECRETKEYBYTES]{};
  SignedReleases() {
    if (sodium_init() < 0) abort();
    crypto_sign_keypair(pk, sk);
  }
  QString key() const {
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(pk), sizeof pk).toBase64());
  }
  // The signed document of a payload (its JSON text).
  QString sign(const QByteArray& payload) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(payload.constData()),
                         static_cast<unsigned long long>(payload.size()), sk);
    return QStringLiteral("{\"payload\":\"%1\",\"signature\":\"%2\"}")
        .arg(QString::fromLatin1(payload.toBase64()),
             QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(sig), sizeof sig).toBase64()));
  }
};

}  // namespace orlind::app::testing
