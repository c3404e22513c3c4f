/*
 * Opens the safety number page in a loaded root view over the demo repository and checks what a
 * person sees and can do there. The page shows the stored code while a fresh one is fetched; the
 * repository subclass can hold that fetch, take the keys away, and turn down or fail a mark. Tests
 * find items by name, click them, wait for an item or a snack bar, and compare texts, locations
 * and saved pictures. Dana is introduced in SetUp, and open() has to come before a test looks for
 * items. One test needs no page and checks the column arithmetic of the digit grid.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "demo_peer.h"
#include "features/safety/peer_trust.h"
#include "features/safety/safety_number.h"
#include "groups/group_root_view.h"

namespace orlind::app {
namespace {

using testing::drain;
const QString kPeer = FakeMessagingRepository::kDemoUserId;

// The demo repository, with a fresh fetch that can be held or made to fail, a
// chat whose keys were never exchanged, and marks and clears that fail.
class SafetyRepo : public FakeMessagingRepository {
 public:
  using FakeMessagingRepository::FakeMessagingRepository;
  // While set, refreshing reads pile up until answerHeld(); reads without refresh are still
  // answered, so the stored code can show.
  bool holdFresh = false;
  std::vector<Reply<SafetyNumber>> heldFresh;
  QSet<QString> noKeys;
  std::optional<VerifiedState> forcedState;
  // Works once: the next mark resets it and gets false without an error, meaning that nothing was
  // marked. `failMark` is tested before it and stays on until cleared.
  bool staleMark = false;
  bool failMark = false;
  void safetyNumber(const QString& peer, bool refresh, Reply<SafetyNumber> done) override {
    if (refresh && holdFresh) return heldFresh.push_back(std::move(done));
    FakeMessagingRepository::safetyNumber(peer, refresh,
                                          [this, peer, done](MessagingResult<SafetyNumber> r) {
                                            // The result is tested before its fields are touched,
                                            // so an error passes through unchanged.
                                            if (r && noKeys.contains(peer)) {
                                              r->available = false;
                                              r->groups.clear();
                                            }
                                            if (r && forcedState) r->state = *forcedState;
                                            done(std::move(r));
                                          });
  }
  void markVerified(const QString& peer, const QByteArray& digest, Reply<bool> done) override {
    if (failMark) return done(std::unexpected(MessagingError::badState("offline")));
    if (std::exchange(staleMark, false)) return done(false);
    FakeMessagingRepository::markVerified(peer, digest, std::move(done));
  }
  void answerHeld(MessagingResult<SafetyNumber> r) {
    // The list is emptied before the replies run, so a reply that starts another held fetch adds
    // to a new list and not to the one being walked.
    for (auto& d : std::exchange(heldFresh, {})) d(r);
  }
};

class SafetyPage : public testing::GroupRootView<SafetyRepo> {
 protected:
  void SetUp() override {
    GroupRootView::SetUp();
    testing::introduceDana(repo());
  }
  void open(const QString& chat = kPeer, bool fromChat = true) {
    // The view is loaded once per test; later calls only move its router.
    if (_loaded) {
      _scope.read(routerProvider).go(safetyNumberLocation(chat, fromChat));
    } else {
      load(safetyNumberLocation(chat, fromChat));
      _loaded = true;
    }
    ASSERT_TRUE(showing("safety-number-page"));
    drain();
  }
  bool _loaded = false;
  bool enabled(const QString& name) {
    QQuickItem* i = shown(name);
    return i && i->isEnabled();
  }
  bool snackSays(const QString& text) {
    return QmlHarness::waitFor([&] {
      QQuickItem* t = shown("snack-bar-text");
      return t && t->property("text").toString() == text;
    });
  }
  QStringList shownGroups() {
    QStringList out;
    // Counts up until a name is missing, so a gap in the numbering would cut the list short.
    for (int i = 0; QQuickItem* g = shown(QStringLiteral("safety-group-%1").arg(i)); ++i) {
      out << g->property("text").toString();
    }
    return out;
  }
  void breakTrust() { testing::breakDanasTrust(repo()); }
};

TEST_F(SafetyPage, OfflineTheStoredCodeShowsWithTheStaleLineAndMarkingWaitsForTheFetch) {
  // Set before the page opens, so that the page's own fetch is caught and it stays in the checking
  // state.
  repo().holdFresh = true;
  open();
  ASSERT_EQ(shownGroups().size(), 12);
  // Twelve groups of five characters make a code of sixty.
  for (const QString& g : shownGroups()) EXPECT_EQ(g.size(), 5) << g.toStdString();
  EXPECT_TRUE(shown("safety-checking"));
  EXPECT_FALSE(shown("safety-stale"));
  EXPECT_FALSE(enabled("safety-mark-verified"));
  EXPECT_TRUE(
      _harness->saveCheckedPng("safety_page_checking", {"safety-digits", "safety-checking"}));

  // The fetch ends in an error, but the stored code is still usable: the stale line appears in
  // place of the failure notice, and marking becomes possible.
  repo().answerHeld(std::unexpected(MessagingError::badState("offline")));
  drain();
  EXPECT_FALSE(shown("safety-checking"));
  EXPECT_TRUE(shown("safety-stale"));
  EXPECT_TRUE(enabled("safety-mark-verified"));
  EXPECT_FALSE(shown("safety-failed"));
  EXPECT_EQ(textOf("safety-devices"), "Your devices: 1 · Theirs: 1");
  EXPECT_TRUE(
      _harness->saveCheckedPng("safety_page_stale", {"safety-stale", "safety-mark-verified"}));
}

TEST_F(SafetyPage, WithoutExchangedKeysThereIsNoCodeButABrokenMarkCanBeCleared) {
  repo().noKeys = {kPeer};
  for (const bool broken : {false, true}) {
    SCOPED_TRACE(broken);
    if (broken) repo().forcedState = VerifiedState::Broken;
    // `broken` also serves as the fromChat flag, so the page is opened in both ways.
    open(kPeer, broken);
    ASSERT_TRUE(showing("safety-unavailable"));
    for (const char* absent :
         {"safety-digits", "safety-copy", "safety-mark-verified", "safety-group-0"}) {
      EXPECT_FALSE(shown(absent)) << absent;
    }
    // A broken mark can be cleared even with no code to compare; an unverified chat has nothing to
    // clear.
    EXPECT_EQ(shown("safety-clear") != nullptr, broken);
    EXPECT_EQ(shown("safety-broken-badge") != nullptr, broken);
    EXPECT_TRUE(shown("safety-explain"));
    if (broken)
      EXPECT_TRUE(_harness->saveCheckedPng("safety_page_no_keys_broken", {"safety-broken-badge"}));
    _scope.read(routerProvider).go("/chats");
    drain();
  }
}

TEST_F(SafetyPage, AChangeOfTheCodeWhileOpenIsAnnouncedAndAnUnchangedOneIsNot) {
  open();
  const QStringList before = shownGroups();
  // The event reports a break although the code is the same, so the page must compare the codes
  // and not announce a change on the event alone.
  MessagingEvent same;
  same.kind = MessagingEvent::Kind::PeerVerificationBroken;
  same.peer = kPeer;
  same.chatId = kPeer;
  emit repo().event(same);
  drain();
  EXPECT_EQ(shownGroups(), before);
  EXPECT_FALSE(shown("snack-bar-text"));
  repo().addPeerDevice(kPeer);
  EXPECT_TRUE(snackSays("The code has just changed. Compare the new one."));
  EXPECT_NE(shownGroups(), before);
  EXPECT_EQ(textOf("safety-devices"), "Your devices: 1 · Theirs: 2");
}

TEST_F(SafetyPage, MarkingChecksTheDigestAndClearingUndoesIt) {
  open();
  auto& family = _scope.read(peerTrustProvider);
  // A second reader of the trust, outside the page, which has to follow both the mark and the
  // clearing.
  PeerTrustValue trust(family, kPeer);
  // The keys changed meanwhile: nothing is marked, the new code comes fresh.
  repo().staleMark = true;
  _harness->click(shown("safety-mark-verified"));
  EXPECT_TRUE(snackSays("The code has just changed. Compare the new one."));
  drain();
  EXPECT_FALSE(shown("safety-verified-badge"));
  EXPECT_TRUE(enabled("safety-mark-verified"));
  // A failure says so and gives the button back.
  repo().failMark = true;
  _harness->click(shown("safety-mark-verified"));
  EXPECT_TRUE(snackSays("Something went wrong on the server. Try again later."));
  EXPECT_TRUE(enabled("safety-mark-verified"));
  repo().failMark = false;
  // Both failures are off by now, so this click reaches the demo repository's own marking.
  _harness->click(shown("safety-mark-verified"));
  ASSERT_TRUE(showing("safety-verified-badge"));
  EXPECT_FALSE(shown("safety-mark-verified"));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return trust.verified(); }));
  EXPECT_TRUE(
      _harness->saveCheckedPng("safety_page_verified", {"safety-verified-badge", "safety-clear"}));
  _harness->click(shown("safety-clear"));
  ASSERT_TRUE(gone("safety-verified-badge"));
  EXPECT_TRUE(shown("safety-mark-verified"));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return trust.state() == "unverified"; }));
}

TEST_F(SafetyPage, TheBrokenBadgeAndCopy) {
  // Trust breaks before the page opens, so the badge comes from the state it loads and not from a
  // change seen while open.
  breakTrust();
  open();
  ASSERT_TRUE(showing("safety-broken-badge"));
  EXPECT_TRUE(shown("safety-mark-verified"));
  EXPECT_TRUE(shown("safety-clear"));
  EXPECT_TRUE(
      _harness->saveCheckedPng("safety_page_broken", {"safety-broken-badge", "safety-digits"}));
  _harness->click(shown("safety-copy"));
  EXPECT_TRUE(snackSays("Code copied"));
  // Single spaces join the groups, so twelve groups of five give 71 characters.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), shownGroups().join(' '));
}

TEST_F(SafetyPage, BackGoesToTheChatOrToTheContactPage) {
  for (const bool fromChat : {true, false}) {
    SCOPED_TRACE(fromChat);
    open(kPeer, fromChat);
    // The first round loads the page directly, with no earlier page to return to, so the
    // destination has to come from the flag in the location.
    _harness->click(shown("safety-back"));
    EXPECT_TRUE(QmlHarness::waitFor([&] {
      return location() == (fromChat ? "/chats/" + kPeer : "/chats/" + kPeer + "/profile");
    })) << location().toStdString();
  }
}

TEST(SafetyDigitColumns, TheMostColumnsThatFit) {
  const qreal w = 50;  // "00000"
  // A column takes the digits' width plus 2, and each gap between columns takes 12. With 50 for
  // the digits, four columns need 4 * 52 + 36 = 244, three need 180 and two need 116; one less
  // than each gives one column fewer. A width of 0 still gives one column.
  struct Case {
    qreal width;
    int columns;
  } cases[] = {
      {4 * (w + 2) + 36, 4},
      {4 * (w + 2) + 35, 3},
      {3 * (w + 2) + 24, 3},
      {3 * (w + 2) + 23, 2},
      {2 * (w + 2) + 12, 2},
      {2 * (w + 2) + 11, 1},
      {0, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(safetyDigitColumns(c.width, w), c.columns) << c.width;
}

TEST_F(SafetyPage, TheGridTakesFourColumnsWhenWideAndFewerWhenNarrow) {
  open();
  const auto rowOf = [&](int i) { return shown(QStringLiteral("safety-group-%1").arg(i))->y(); };
  // Group 3 level with group 0, and group 4 below it, means four columns.
  EXPECT_EQ(rowOf(3), rowOf(0));
  EXPECT_GT(rowOf(4), rowOf(3));
  _harness->window()->resize(230, 760);
  // Group 3 falls below group 2 with three columns or with one, but not with four or two. The
  // layout follows the resize later, hence the wait.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return rowOf(3) > rowOf(2); }));
  EXPECT_TRUE(_harness->saveCheckedPng("safety_page_narrow", {"safety-digits"}));
}

}  // namespace
}  // namespace orlind::app
