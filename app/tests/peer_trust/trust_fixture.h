#pragma once

// The peer trust tests' fixture: a signed-in profile ("u1") and a scope whose
// repository is the demo one on a manual clock, with seams for a trust read
// that answers late, fails or gives a set state, and for failing acceptances
// and deletions. Questions are recorded and answered through TrustDialogs;
// the start-up log goes to the fixture's folder.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "chats/chat_test_support.h"
#include "harness/demo_scope.h"
#include "shell/shared_preferences.h"
#include "shell/startup_log.h"
#include "demo/fake_messaging_repository.h"
#include "data/messaging/messaging_providers.h"
#include "data/router.h"
#include "features/safety/peer_trust.h"
#include "harness/test_profile.h"

namespace orlind::app::testing {

inline const QString kPeer = FakeMessagingRepository::kDemoUserId;

class TrustRepo : public FakeMessagingRepository {
 public:
  using FakeMessagingRepository::FakeMessagingRepository;
  enum class Read { Real, Silent, Fail };
  Read read = Read::Real;
  QHash<QString, VerifiedState> states;  // set states, else the demo's
  int reads = 0;
  std::vector<Reply<VerifiedState>> held;  // silent reads, to answer late
  bool failAccept = false;
  std::vector<std::pair<QString, bool>> accepts;
  QSet<QString> failDelete;
  QStringList deleted;

  void peerTrust(const QString& peer, Reply<VerifiedState> done) override {
    ++reads;
    if (read == Read::Silent) return held.push_back(std::move(done));
    if (read == Read::Fail) return done(std::unexpected(MessagingError::badState("offline")));
    if (states.contains(peer)) return done(states.value(peer));
    FakeMessagingRepository::peerTrust(peer, std::move(done));
  }
  void acceptBroken(const QString& peer, bool accept, DoneReply done) override {
    accepts.emplace_back(peer, accept);
    if (failAccept)
      return done(std::unexpected(MessagingError{MessagingError::Kind::Closed, "closed", {}}));
    FakeMessagingRepository::acceptBroken(peer, accept, std::move(done));
  }
  void deleteMessage(const QString& id, bool forEveryone, DoneReply done) override {
    deleted << id;
    if (failDelete.contains(id)) return done(std::unexpected(MessagingError::badState("gone")));
    FakeMessagingRepository::deleteMessage(id, forEveryone, std::move(done));
  }
};

class TrustFixture : public ::testing::Test {
 protected:
  struct Question {
    QString kind;
    QString name;
  };

  void SetUp() override {
    ASSERT_TRUE(_logDir.isValid());
    qputenv("LOCALAPPDATA", QFile::encodeName(_logDir.path()));
    _prefs = orlind::testing::signedInProfile(_dir, _scope);
    _scope.overrideWith<MessagingRepositoryHolder>(
        messagingRepositoryProvider, [this](ProviderScope&) {
          return std::make_unique<MessagingRepositoryHolder>(
              [this] { return std::make_unique<TrustRepo>(_clock); });
        });
    _scope.overrideWith<MessagingClockHolder>(messagingClockProvider, [this](ProviderScope&) {
      return std::make_unique<MessagingClockHolder>(_clock);
    });
    _dialogs = std::make_unique<TrustDialogs>(&_scope.read(routerProvider));
    QObject::connect(_dialogs.get(), &TrustDialogs::asked,
                     [this](const QString& kind, const QString& name) {
                       questions.push_back({kind, name});
                     });
  }
  void TearDown() override {
    _dialogs.reset();
    _scope.disposeAll();
    SharedPreferences::resetForTests();
    qunsetenv("LOCALAPPDATA");
  }

  TrustRepo& repo() {
    return static_cast<TrustRepo&>(_scope.read(messagingRepositoryProvider).repository());
  }
  LastKnownTrust& lastKnown() { return _scope.read(lastKnownTrustProvider); }
  BrokenAccepted& accepted() { return _scope.read(brokenAcceptedProvider); }
  QString location() { return _scope.read(routerProvider).location(); }
  void step(int ms = FakeMessagingRepository::kStepMs) {
    drain();
    _clock->advance(ms);
    drain();
  }
  // The start-up log's lines written so far, without their time stamps.
  QStringList logLines() const {
    QFile f(startupLogPath());
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
      out << line.section(' ', 1);
    }
    return out;
  }
  // A one-to-one chat with a peer of that name on the chat list, and its trust.
  void peerNamed(const QString& id, const QString& name, VerifiedState state) {
    repo().receive(id, "hello");
    repo().setPeerName(id, name);
    repo().states[id] = state;
    _scope.read(chatListProvider).refresh();
    step();
  }

  QTemporaryDir _dir;
  QTemporaryDir _logDir;
  std::shared_ptr<SharedPreferences> _prefs;
  std::shared_ptr<ManualSimulationClock> _clock =
      std::make_shared<ManualSimulationClock>(QDateTime::fromMSecsSinceEpoch(1'800'000'000'000));
  orlind::testing::DemoScope _scope;
  std::unique_ptr<TrustDialogs> _dialogs;
  std::vector<Question> questions;
};

}  // namespace orlind::app::testing
