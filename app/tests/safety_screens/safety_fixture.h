#pragma once

// The safety screens' fixture: the root view, signed in, on the demo
// repositories, with a safety repository whose calls can be made to fail,
// to throw or to wait, that counts previews, and whose report blocks are
// silent (no change announced), as the service's can be.

#include <gtest/gtest.h>

#include <QSet>
#include <QTimer>
#include <stdexcept>

#include "data/messaging/session_ports.h"
#include "features/safety/safety_screens.h"
#include "groups/group_root_view.h"
#include "l10n_catalogue.h"

namespace orlind::app::testing {

class TestSafety : public FakeSafetyRepository {
 public:
  using FakeSafetyRepository::FakeSafetyRepository;
  std::optional<SafetyError> fail;
  std::optional<SafetyError> failList;
  bool throwOnBlock = false;
  // Replies of sends and deletions wait for `release` while set.
  bool hold = false;
  std::function<void()> release;
  int previews = 0;
  int blockCalls = 0;
  int deletionCalls = 0;
  QList<ReportRequest> reports;
  QSet<QString> quietlyBlocked;

  bool isBlocked(const QString& id) const override {
    return quietlyBlocked.contains(id) || FakeSafetyRepository::isBlocked(id);
  }
  void blocked(SafetyReply<QList<BlockedContact>> done) override {
    if (failList) return later([done, e = *failList] { done(std::unexpected(e)); });
    if (hold) return void(release = [this, done] { FakeSafetyRepository::blocked(done); });
    FakeSafetyRepository::blocked(done);
  }
  void refreshBlocked(SafetyReply<QList<BlockedContact>> done) override {
    if (failList || hold) return later([done] { done(std::unexpected(SafetyError{})); });
    FakeSafetyRepository::refreshBlocked(done);
  }
  void setBlocked(const QString& id, bool on, SafetyReply<QList<BlockedContact>> done) override {
    ++blockCalls;
    if (throwOnBlock) throw std::runtime_error("the repository broke");
    if (fail) return later([done, e = *fail] { done(std::unexpected(e)); });
    FakeSafetyRepository::setBlocked(id, on, done);
  }
  void reportPreview(const ReportRequest& r, SafetyReply<QList<ReportPreviewItem>> done) override {
    ++previews;
    FakeSafetyRepository::reportPreview(r, done);
  }
  void sendReport(const ReportRequest& r, SafetyReply<QString> done) override {
    reports << r;
    auto finish = [this, r, done, e = fail] {
      if (e) return done(std::unexpected(*e));
      if (const auto t = r.target(); r.block && t) quietlyBlocked.insert(*t);
      done(QStringLiteral("report-1"));
    };
    if (hold) return void(release = finish);
    later(finish);
  }
  void deleteAccount(SafetyReply<SafetyDone> done) override {
    ++deletionCalls;
    auto finish = [done, e = fail] {
      if (e) return done(std::unexpected(*e));
      done(SafetyDone{});
    };
    if (hold) return void(release = finish);
    later(finish);
  }

 private:
  void later(std::function<void()> f) { QTimer::singleShot(0, this, std::move(f)); }
};

// A prompt that answers as the test says, for a screen that stays shown.
class BlockPromptForTests {
 public:
  using Ask = std::function<void(std::function<void(std::optional<bool>)>)>;
  BlockPromptForTests(const L10n& l10n, Ask ask) : _l10n(&l10n), _ask(std::move(ask)) {}
  BlockPrompt get() const {
    return {.ask = [ask = _ask](const QString&, auto reply) { ask(std::move(reply)); },
            .shown = [] { return true; },
            .l10n = [l = _l10n]() -> const L10n& { return *l; }};
  }

 private:
  const L10n* _l10n;
  Ask _ask;
};

class SafetyScreens : public GroupRootView<FakeMessagingRepository> {
 protected:
  QString prepare() override {
    _scope.overrideWith<SafetyRepositoryHolder>(safetyRepositoryProvider, [this](ProviderScope& s) {
      auto& messages = s.read(messagesPortProvider);
      return std::make_unique<SafetyRepositoryHolder>([this, &messages] {
        auto r = std::make_unique<TestSafety>(&*messages);
        // A rebuilt repository behaves as the one it replaces was told to.
        if (_safety) {
          r->fail = _safety->fail;
          r->failList = _safety->failList;
          r->hold = _safety->hold;
        }
        _safety = r.get();
        return r;
      });
    });
    return {};
  }
  SafetyScreenServices& services() { return _scope.read(safetyScreenServicesProvider); }
  TestSafety& safety() { return *_safety; }
  const L10n& en() {
    static const auto e = lookupL10nOrEnglish(L10nLocale(QStringLiteral("en")));
    return *e;
  }
  // Loads the root view on a chat's page.
  void openChat(const QString& chatId) {
    load("/chats/" + chatId);
    ASSERT_TRUE(showing("chat-page")) << chatId.toStdString();
  }
  bool enabled(const QString& name) {
    QQuickItem* i = shown(name);
    return i && i->isEnabled();
  }
  QString snack() { return services().snackText(); }
  void settle() {
    for (int i = 0; i < 4; ++i) drain();
  }
  TestSafety* _safety = nullptr;
};

}  // namespace orlind::app::testing
