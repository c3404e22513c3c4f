#include "data/messaging/messenger_opening.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <exception>
#include <limits>

#include "bridge/core_loader.h"
#include "core/deployment_config.h"
#include "core/profile.h"
#include "core/server_urls.h"
#include "core/settings.h"
#include "core/shared_preferences.h"
#include "core/startup_log.h"
#include "data/devices/link_api.h"
#include "data/messaging/core_conversions.h"

namespace orlind::app {
namespace {

namespace gen = orlind::app::bridge;
constexpr int kStoreKeyBytes = 32;
constexpr int kLockedRetryMs = 1000;

using Handle = std::shared_ptr<gen::Messenger>;

QObject* appContext() { return QCoreApplication::instance(); }

MessagingError failed(const QString& text) { return {MessagingError::Kind::Failed, text, {}}; }

void fail(const MessengerOpening& out, MessagingError e) {
  out.complete(std::unexpected(gen::CallError<MessagingError>(std::move(e))));
}

QString keychainGone() { return QStringLiteral("the keychain is gone"); }

void backgroundTasks(const Handle& m, const OpeningInputs& in) {
  try {
    m->adoptEarlierProfiles().then(appContext(), [](const auto& r) {
      if (!r) {
        startupLog(QStringLiteral("adopt earlier registration: ") + core_forms::error(r.error(), false).message);
        return;
      }
      const QList<std::uint32_t>& counts = *r;
      const std::uint32_t chats = counts.size() > 0 ? counts[0] : 0;
      const std::uint32_t messages = counts.size() > 1 ? counts[1] : 0;
      if (messages > 0) {
        startupLog(QStringLiteral("adopted earlier registration: %1 chats, %2 messages").arg(chats).arg(messages));
      }
    });
  } catch (const std::exception& e) {
    startupLog(QStringLiteral("adopt earlier registration: ") + QString::fromUtf8(e.what()));
  }
  refreshServerList(in.prefs, in.serverUrl).then(appContext(), [m](const auto& r) {
    if (!r) {
      startupLog(QStringLiteral("server list: ") + gen::errorText(r.error()));
      return;
    }
    if (!*r) return;
    try {
      (void)m->setFallbackUrls(**r);
    } catch (const std::exception& e) {
      startupLog(QStringLiteral("server list: ") + QString::fromUtf8(e.what()));
    }
  });
}

// A restore asked for at registration starts once the messenger is open; its
// mark stays until the start succeeded, so a failure is tried at the next opening.
void pendingRestore(const Handle& m, const OpeningInputs& in, std::function<void()> next) {
  const QString key = restorePendingKey(in.account.userId, in.account.deviceId);
  if (in.prefs->getBool(key) != std::optional<bool>(true)) return next();
  try {
    m->startRestore().then(appContext(), [prefs = in.prefs, key, next](const auto& r) {
      if (r) {
        prefs->remove(key);
      } else {
        startupLog(QStringLiteral("restore: ") + core_forms::error(r.error(), false).message);
      }
      next();
    });
  } catch (const std::exception& e) {
    startupLog(QStringLiteral("restore: ") + QString::fromUtf8(e.what()));
    next();
  }
}

void importProvision(const Handle& m, const QString& userId) {
  auto provision = takePendingProvisionFor(userId);
  if (!provision) return;
  try {
    m->importProvision(*provision).then(appContext(), [](const auto& r) {
      if (!r) startupLog(QStringLiteral("import provision failed: ") + core_forms::error(r.error(), false).message);
    });
  } catch (const std::exception& e) {
    startupLog(QStringLiteral("import provision failed: ") + QString::fromUtf8(e.what()));
  }
}

void openWithKey(const OpeningInputs& in, const QString& token, const QStringList& fallbacks,
                 const QString& dataDir, const QByteArray& key, const MessengerOpening& out) {
  if (in.account.deviceId < 0 || in.account.deviceId > std::numeric_limits<std::uint32_t>::max()) {
    return fail(out, MessagingError::badState(QStringLiteral("invalid device id")));
  }
  gen::MessengerConfig c;
  c.dataDir = dataDir;
  c.serverUrl = in.serverUrl;
  c.fallbackUrls = fallbacks;
  c.userId = in.account.userId;
  c.deviceId = static_cast<std::uint32_t>(in.account.deviceId);
  c.deviceToken = token;
  c.storeKey = key;
  c.phone = in.account.phone;
  // The bridge writes the build's own signing key and version over these.
  c.signingKey = QString::fromLatin1(deployment::kSigningKey);
  c.appVersion = QString::fromLatin1(deployment::kAppVersion);
  afterEarlierCloses([c, in, out] {
    try {
      gen::Messenger::open(c).then(appContext(), [in, out](const auto& r) {
        if (!r) return fail(out, core_forms::error(r.error(), false));
        const Handle m = *r;
        importProvision(m, in.account.userId);
        pendingRestore(m, in, [m, in, out] {
          backgroundTasks(m, in);
          out.complete(m);
        });
      });
    } catch (const std::exception& e) {
      fail(out, failed(QString::fromUtf8(e.what())));
    }
  });
}

void openMessenger(const OpeningInputs& in, const QString& token, const QStringList& fallbacks,
                   const MessengerOpening& out) {
  bridge::ensureCore().then(appContext(), [in, token, fallbacks, out](const auto& loaded) {
    if (!loaded) return fail(out, failed(gen::errorText(loaded.error())));
    const QString dataDir = messengerDataFolder(in.supportFolder, in.profile);
    if (!QDir().mkpath(dataDir)) {
      return fail(out, failed(QStringLiteral("cannot create the data folder")));
    }
    QFile::setPermissions(dataDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!in.storage) return fail(out, failed(keychainGone()));
    readStoreKey(in.storage->keychain(), in.profile.isEmpty() ? QString() : "." + in.profile, in.clock,
                 [in, token, fallbacks, dataDir, out](std::expected<QByteArray, MessagingError> key) {
                   if (!key) return fail(out, key.error());
                   openWithKey(in, token, fallbacks, dataDir, *key, out);
                 });
  });
}

}  // namespace

void readWhenUnlocked(std::function<void(SecureReply<std::optional<QString>>)> read,
                      std::shared_ptr<SimulationClock> clock,
                      SecureReply<std::optional<QString>> done) {
  read([read, clock, done](SecureResult<std::optional<QString>> r) {
    if (!r && r.error().message.contains(QLatin1String("-25308"))) {
      clock->schedule(kLockedRetryMs, [read, clock, done] { readWhenUnlocked(read, clock, done); });
      return;
    }
    done(std::move(r));
  });
}

void readStoreKey(Keychain& keychain, const QString& suffix, std::shared_ptr<SimulationClock> clock,
                  std::function<void(std::expected<QByteArray, MessagingError>)> done) {
  const QString entry = QStringLiteral("store_key") + suffix;
  auto* context = appContext();
  auto read = [&keychain, entry, context](SecureReply<std::optional<QString>> got) {
    keychain.read(entry, context, [got](const KeychainResult& r) {
      if (!r.ok) return got(std::unexpected(SecureStorageError::of(r)));
      got(r.value.isEmpty() ? std::optional<QString>() : std::optional<QString>(r.value));
    });
  };
  readWhenUnlocked(read, std::move(clock), [&keychain, entry, context, done](SecureResult<std::optional<QString>> r) {
    if (!r) return done(std::unexpected(failed(QStringLiteral("store key: ") + r.error().message)));
    if (*r) {
      const auto decoded = QByteArray::fromBase64Encoding(r->value().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
      if (!decoded || decoded.decoded.size() != kStoreKeyBytes) {
        return done(std::unexpected(failed(QStringLiteral("store key: the stored key is not valid"))));
      }
      return done(decoded.decoded);
    }
    QByteArray key(kStoreKeyBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), kStoreKeyBytes / 4);
    keychain.write(entry, QString::fromLatin1(key.toBase64()), context, [key, done](const KeychainResult& w) {
      if (!w.ok) return done(std::unexpected(failed(QStringLiteral("store key: ") + w.error)));
      done(key);
    });
  });
}

QString applicationSupportFolder() {
  const QByteArray xdg = qgetenv("XDG_DATA_HOME");
  const QString base = xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : QString::fromLocal8Bit(xdg);
  return base + QStringLiteral("/orlind");
}

QString messengerDataFolder(const QString& support, const QString& profile) {
  return profile.isEmpty() ? support : support + QStringLiteral("/profile-") + profile;
}

OpeningInputs appOpeningInputs(const Account& account, const QString& serverUrl,
                               std::shared_ptr<SharedPreferences> prefs, TokenStore& tokens,
                               SecureStorage& storage, std::shared_ptr<SimulationClock> clock) {
  OpeningInputs in;
  in.account = account;
  in.serverUrl = serverUrl;
  in.prefs = std::move(prefs);
  in.tokens = &tokens;
  in.storage = &storage;
  in.supportFolder = applicationSupportFolder();
  in.profile = appProfile();
  in.clock = std::move(clock);
  return in;
}

MessengerOpening openMessengerFor(OpeningInputs in) {
  MessengerOpening out;
  // Whatever stops the opening (the core, the keychain, the store, the service) is in the log.
  out.then(appContext(), [](const MessengerOpening::Result& r) {
    if (!r) startupLog(QStringLiteral("messaging: opening failed (%1)").arg(gen::errorText(r.error())));
  });
  if (!in.tokens) {
    fail(out, failed(keychainGone()));
    return out;
  }
  QPointer<TokenStore> tokens = in.tokens;
  auto read = [tokens](SecureReply<std::optional<QString>> got) {
    if (!tokens) return got(std::unexpected(SecureStorageError{keychainGone()}));
    tokens->read(std::move(got));
  };
  readWhenUnlocked(read, in.clock, [in, out](SecureResult<std::optional<QString>> token) {
    if (!token) return fail(out, failed(QStringLiteral("device token: ") + token.error().message));
    if (!*token) return fail(out, MessagingError::badState(QStringLiteral("no device token")));
    applyServerHints(*in.prefs);
    const QStringList fallbacks = fallbackServerUrls(*in.prefs, in.serverUrl);
    openMessenger(in, **token, fallbacks, out);
  });
  return out;
}

}  // namespace orlind::app
