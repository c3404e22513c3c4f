#include "data/messaging/messenger_opening.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <limits>

#include "bridge/core_loader.h"
#include "data/account/link_provision.h"
#include "data/account/server_urls.h"
#include "data/messaging/core_conversions.h"
#include "data/messaging/core_messaging_repository.h"
#include "shell/deployment_config.h"
#include "shell/profile.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "shell/startup_log.h"

namespace orlind::app {
namespace {

namespace gen = orlind::app::bridge;
constexpr int kStoreKeyBytes = 32;
constexpr int kLockedRetryMs = 1000;

using Handle = std::shared_ptr<gen::Messenger>;

QObject* appContext() {
  return QCoreApplication::instance();
}

MessagingError failed(const QString& text) {
  return {MessagingError::Kind::Failed, text, {}};
}

void fail(const MessengerOpening& out, MessagingError e) {
  out.complete(std::unexpected(gen::CallError<MessagingError>(std::move(e))));
}

QString keychainGone() {
  return QStringLiteral("the keychain is gone");
}

// Refusals that mean the keychain answering is not the one that holds this account's chats.
MessagingError notThisKeychain(const QString& text) {
  return MessagingError::noAccount(text);
}

bool wrongStoreKey(const gen::CallError<gen::MessengerError>& e) {
  const auto* m = std::get_if<gen::MessengerError>(&e);
  return m && m->kind == gen::MessengerErrorKind::wrongStoreKey;
}

void backgroundTasks(const Handle& m, const OpeningInputs& in) {
  m->adoptEarlierProfiles().then(appContext(), [](const auto& r) {
    if (!r) {
      startupLog(QStringLiteral("adopt earlier registration: ") +
                 core_forms::error(r.error(), false).message);
      return;
    }
    const QList<std::uint32_t>& counts = *r;
    const std::uint32_t chats = counts.size() > 0 ? counts[0] : 0;
    const std::uint32_t messages = counts.size() > 1 ? counts[1] : 0;
    if (messages > 0) {
      startupLog(QStringLiteral("adopted earlier registration: %1 chats, %2 messages")
                     .arg(chats)
                     .arg(messages));
    }
  });
  refreshServerList(in.prefs, in.serverUrl).then(appContext(), [m](const auto& r) {
    if (!r) {
      startupLog(QStringLiteral("server list: ") + gen::errorText(r.error()));
      return;
    }
    if (!*r) return;
    if (const auto set = m->setFallbackUrls(**r); !set)
      startupLog(QStringLiteral("server list: ") + gen::errorText(set.error()));
  });
}

// A restore asked for at registration starts once the messenger is open; its
// mark stays until the start succeeded, so a failure is tried at the next opening.
void pendingRestore(const Handle& m, const OpeningInputs& in, std::function<void()> next) {
  const QString key = restorePendingKey(in.account.userId, in.account.deviceId);
  if (in.prefs->getBool(key) != std::optional<bool>(true)) return next();
  m->startRestore().then(appContext(), [prefs = in.prefs, key, next](const auto& r) {
    if (r) {
      prefs->remove(key);
    } else {
      startupLog(QStringLiteral("restore: ") + core_forms::error(r.error(), false).message);
    }
    next();
  });
}

void importProvision(const Handle& m, const QString& userId) {
  auto provision = takePendingProvisionFor(userId);
  if (!provision) return;
  m->importProvision(*provision).then(appContext(), [](const auto& r) {
    if (!r)
      startupLog(QStringLiteral("import provision failed: ") +
                 core_forms::error(r.error(), false).message);
  });
}

QString accountRecord(const Account& a) {
  return a.userId + QLatin1Char(' ') + QString::number(a.deviceId);
}

// The keychain that opened the account's store holds its token and key: it says so, for the
// next start that finds another account signed in. The opening goes on once it is written (or
// could not be: that start then finds no record, as before there was one).
void recordAccount(const OpeningInputs& in, const std::optional<QString>& recorded,
                   std::function<void()> next) {
  if (!in.storage || recorded == accountRecord(in.account)) return next();
  in.storage->keychain().write(keychainAccountEntry(in.profile), accountRecord(in.account),
                               appContext(), [next](const KeychainResult& w) {
                                 if (!w.ok)
                                   startupLog(QStringLiteral("keychain account: ") + w.error);
                                 next();
                               });
}

void openWithKey(const OpeningInputs& in, const QString& token, const QStringList& fallbacks,
                 const QString& dataDir, const QByteArray& key, std::optional<QString> recorded,
                 const MessengerOpening& out) {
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
  afterEarlierCloses([c, in, out, recorded] {
    gen::Messenger::open(c).then(appContext(), [in, out, recorded](const auto& r) {
      // The store stays as it is: the keychain that made it may answer at the next start.
      if (!r && wrongStoreKey(r.error()))
        return fail(out, notThisKeychain(QStringLiteral(
                             "the keychain holds another store key than the store here")));
      if (!r) return fail(out, core_forms::error(r.error(), false));
      const Handle m = *r;
      recordAccount(in, recorded, [m, in, out] {
        importProvision(m, in.account.userId);
        pendingRestore(m, in, [m, in, out] {
          backgroundTasks(m, in);
          out.complete(m);
        });
      });
    });
  });
}

using EntryResult = SecureResult<std::optional<QString>>;
using StoreKeyDone = std::function<void(std::expected<QByteArray, MessagingError>)>;

// A store of any registration: the databases the core names "orlind-…" (or, before, "vexon-…").
bool holdsStore(const QString& folder) {
  if (folder.isEmpty()) return false;
  const QStringList found = QDir(folder).entryList(
      {QStringLiteral("orlind-*.db"), QStringLiteral("vexon-*.db")}, QDir::Files | QDir::Hidden);
  return !found.isEmpty();
}

// With no key in the keychain: whether making one would leave the stores here behind.
bool storeKeyMissing(const StoreKeyPlace& place) {
  if (!holdsStore(place.dataDir)) return false;
  return !(place.prefs && place.prefs->getBool(QString::fromLatin1(kFreshStoreKeyAllowed)) ==
                              std::optional<bool>(true));
}

// The key from the store key's entry `r`: the stored one, or a new one written to `entry`
// when there is none yet. A new key is made only for a folder without a store, or after the
// person chose to go on without the keyring that holds the key of the stores kept there (the
// preference kFreshStoreKeyAllowed, forgotten once a key is there); a store whose key is in
// another keyring is never shadowed by a new key unasked.
void storeKeyFrom(EntryResult r, Keychain& keychain, const QString& entry,
                  const StoreKeyPlace& place, StoreKeyDone done) {
  if (!r) return done(std::unexpected(failed(QStringLiteral("store key: ") + r.error().message)));
  if (*r) {
    const auto decoded = QByteArray::fromBase64Encoding(r->value().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kStoreKeyBytes) {
      return done(
          std::unexpected(failed(QStringLiteral("store key: the stored key is not valid"))));
    }
    if (place.prefs) place.prefs->remove(QString::fromLatin1(kFreshStoreKeyAllowed));
    return done(decoded.decoded);
  }
  if (storeKeyMissing(place)) {
    return done(std::unexpected(
        notThisKeychain(QStringLiteral("the keychain holds no key for the store here"))));
  }
  QByteArray key(kStoreKeyBytes, Qt::Uninitialized);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), kStoreKeyBytes / 4);
  keychain.write(entry, QString::fromLatin1(key.toBase64()), appContext(),
                 [key, done, prefs = place.prefs](const KeychainResult& w) {
                   if (!w.ok)
                     return done(std::unexpected(failed(QStringLiteral("store key: ") + w.error)));
                   if (prefs) prefs->remove(QString::fromLatin1(kFreshStoreKeyAllowed));
                   done(key);
                 });
}

// One keychain entry, an empty one read as none.
void readEntry(Keychain& keychain, const QString& entry, SecureReply<std::optional<QString>> got) {
  keychain.read(entry, appContext(), [got](const KeychainResult& r) {
    if (!r.ok) return got(std::unexpected(SecureStorageError::of(r)));
    got(r.value.isEmpty() ? std::optional<QString>() : std::optional<QString>(r.value));
  });
}

QString profileSuffixOf(const QString& profile) {
  return profile.isEmpty() ? QString() : "." + profile;
}

QString storeKeyEntry(const QString& profile) {
  return QStringLiteral("store_key") + profileSuffixOf(profile);
}

// The device token, the store key's entry and the core library are asked for at once;
// the steps after them wait for all three and weigh their answers in the order the
// opening always had: the token, the core, the data folder, the keychain, the key.
// Only the key's creation (a keychain write) waits until every earlier step passed.
struct OpeningSteps {
  OpeningInputs in;
  MessengerOpening out;
  std::optional<EntryResult> token;
  std::optional<decltype(gen::ensureCore())::Result> core;
  std::optional<EntryResult> key;
  std::optional<EntryResult> owner;  // the keychain's account record
  QStringList fallbacks;
  bool tokenPassed = false;
  bool folderMade = false;
  bool settled = false;
};

void advance(const std::shared_ptr<OpeningSteps>& s) {
  if (s->settled || !s->token) return;
  const EntryResult& token = *s->token;
  if (!token) {
    s->settled = true;
    return fail(s->out, failed(QStringLiteral("device token: ") + token.error().message));
  }
  if (!*token) {
    s->settled = true;
    return fail(s->out, MessagingError::noAccount(QStringLiteral("no device token")));
  }
  if (!s->tokenPassed) {
    s->tokenPassed = true;
    applyServerHints(*s->in.prefs);
    s->fallbacks = fallbackServerUrls(*s->in.prefs, s->in.serverUrl);
  }
  // The key's answer comes before the core's verdict (both were asked at once): a keychain
  // without the key of the stores here is not theirs, whatever the core does.
  if (s->in.storage && (!s->key || !s->owner)) return;
  // This keychain holds another account of the profile: one set aside for its keyring comes
  // back (and opens in its own turn) before any key or store of the account signed in now is
  // weighed against it.
  const auto owner = s->owner && *s->owner ? recordedAccount(**s->owner) : std::nullopt;
  if (owner && *owner != std::pair{s->in.account.userId, s->in.account.deviceId} &&
      s->in.returnTo && s->in.returnTo(owner->first, owner->second)) {
    s->settled = true;
    return fail(s->out, notThisKeychain(QStringLiteral(
                            "the keychain holds an account of this profile set aside for it")));
  }
  const QString dataDir = messengerDataFolder(s->in.supportFolder, s->in.profile);
  if (s->key && *s->key && !**s->key && storeKeyMissing({dataDir, s->in.prefs})) {
    s->settled = true;
    return fail(s->out,
                notThisKeychain(QStringLiteral("the keychain holds no key for the store here")));
  }
  if (!s->core) return;
  if (!*s->core) {
    s->settled = true;
    return fail(s->out, failed(gen::errorText(s->core->error())));
  }
  if (!s->folderMade) {
    if (!QDir().mkpath(dataDir)) {
      s->settled = true;
      return fail(s->out, failed(QStringLiteral("cannot create the data folder")));
    }
    QFile::setPermissions(dataDir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    s->folderMade = true;
  }
  if (!s->in.storage) {
    s->settled = true;
    return fail(s->out, failed(keychainGone()));
  }
  if (!s->key) return;
  s->settled = true;
  const QString deviceToken = **token;
  std::optional<QString> recorded = *s->owner ? **s->owner : std::nullopt;
  storeKeyFrom(std::move(*s->key), s->in.storage->keychain(), storeKeyEntry(s->in.profile),
               {dataDir, s->in.prefs},
               [in = s->in, deviceToken, fallbacks = s->fallbacks, dataDir, recorded,
                out = s->out](std::expected<QByteArray, MessagingError> key) {
                 if (!key) return fail(out, key.error());
                 openWithKey(in, deviceToken, fallbacks, dataDir, *key, recorded, out);
               });
}

void startOpening(OpeningInputs in, const MessengerOpening& out) {
  auto steps = std::make_shared<OpeningSteps>();
  steps->in = std::move(in);
  steps->out = out;
  const std::shared_ptr<SimulationClock> clock = steps->in.clock;

  QPointer<TokenStore> tokens = steps->in.tokens;
  auto readToken = [tokens](SecureReply<std::optional<QString>> got) {
    if (!tokens) return got(std::unexpected(SecureStorageError{keychainGone()}));
    tokens->read(std::move(got));
  };
  readWhenUnlocked(readToken, clock, [steps](EntryResult r) {
    steps->token = std::move(r);
    advance(steps);
  });

  if (QPointer<SecureStorage> storage = steps->in.storage) {
    // One keychain entry into `answer` of the steps, waiting out a locked device.
    auto readInto = [&](const QString& entry, std::optional<EntryResult> OpeningSteps::*answer) {
      auto read = [storage, entry](SecureReply<std::optional<QString>> got) {
        if (!storage) return got(std::unexpected(SecureStorageError{keychainGone()}));
        readEntry(storage->keychain(), entry, std::move(got));
      };
      readWhenUnlocked(read, clock, [steps, answer](EntryResult r) {
        (*steps).*answer = std::move(r);
        advance(steps);
      });
    };
    readInto(storeKeyEntry(steps->in.profile), &OpeningSteps::key);
    readInto(keychainAccountEntry(steps->in.profile), &OpeningSteps::owner);
  }

  bridge::ensureCore().then(appContext(), [steps](const auto& loaded) {
    steps->core = loaded;
    advance(steps);
  });
}

}  // namespace

// The account a keychain's record names; none for no record or one of another shape.
std::optional<std::pair<QString, qint64>> recordedAccount(const std::optional<QString>& record) {
  if (!record) return std::nullopt;
  const QStringList f = record->split(QLatin1Char(' '));
  bool ok = false;
  const qint64 device = f.size() == 2 ? f[1].toLongLong(&ok) : 0;
  if (!ok || f[0].isEmpty()) return std::nullopt;
  return std::pair{f[0], device};
}

void readWhenUnlocked(std::function<void(SecureReply<std::optional<QString>>)> read,
                      std::shared_ptr<SimulationClock> clock,
                      SecureReply<std::optional<QString>> done) {
  read([read, clock, done](SecureResult<std::optional<QString>> r) {
    if (!r && r.error().fault == KeychainFault::deviceLocked) {
      clock->schedule(kLockedRetryMs, [read, clock, done] { readWhenUnlocked(read, clock, done); });
      return;
    }
    done(std::move(r));
  });
}

void readStoreKey(Keychain& keychain, const QString& suffix, std::shared_ptr<SimulationClock> clock,
                  std::function<void(std::expected<QByteArray, MessagingError>)> done,
                  StoreKeyPlace place) {
  const QString entry = QStringLiteral("store_key") + suffix;
  auto read = [&keychain, entry](SecureReply<std::optional<QString>> got) {
    readEntry(keychain, entry, std::move(got));
  };
  readWhenUnlocked(read, std::move(clock), [&keychain, entry, done, place](EntryResult r) {
    storeKeyFrom(std::move(r), keychain, entry, place, done);
  });
}

QString keychainAccountEntry(const QString& profile) {
  return QStringLiteral("device_account") + profileSuffixOf(profile);
}

void allowFreshStoreKey(SharedPreferences& prefs) {
  prefs.setBool(QString::fromLatin1(kFreshStoreKeyAllowed), true);
}

QString applicationSupportFolder() {
  const QByteArray xdg = qgetenv("XDG_DATA_HOME");
  const QString base = xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share")
                                     : QString::fromLocal8Bit(xdg);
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
    if (!r)
      startupLog(QStringLiteral("messaging: opening failed (%1)").arg(gen::errorText(r.error())));
  });
  if (!in.tokens) {
    fail(out, failed(keychainGone()));
    return out;
  }
  startOpening(std::move(in), out);
  return out;
}

}  // namespace orlind::app
