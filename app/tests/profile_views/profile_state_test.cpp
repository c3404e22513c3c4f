// The app state behind profile photos: the cover decode width, the photo path
// and profile values, and the prefetch of a peer's main photo, on the demo
// profile repository.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <limits>

#include "chats/chat_test_support.h"
#include "shell/platform/keychain.h"
#include "shell/shared_preferences.h"
#include "data/account/account_notifier.h"
#include "data/account/token_store.h"
#include "data/profiles/profile_providers.h"
#include "features/profile/profile_photo_values.h"
#include "features/profile/profile_photo_view.h"
#include "harness/test_profile.h"
#include "profile_views/view_fixtures.h"

namespace orlind::app {
namespace {

using testing::drain;

// Starts with the stateless helpers for cover width, header avatar and preview blur, then moves on
// to the photo path, profile and prefetch classes. The stateful tests share a fixture whose holder
// builds a counting repository: a test makes a call, lets the queued replies run with drain(), and
// compares what the repository recorded. A check placed before drain() therefore sees the loading
// state, one after it the answer. Rebuilding the holder starts a new repository with empty records
// and the seeded profiles.
constexpr double kInf = std::numeric_limits<double>::infinity();

// A 1200 by 800 photo covering 300 by 300 is scaled by the larger of 300/1200 and 300/800, which
// is 0.375, so it is 450 wide and needs 900 pixels at ratio 2. The tall photo scales by 300/1200
// instead and needs 600. The 400 wide photo would need 900 at ratio 3 but is capped at 400.
TEST(CoverCacheWidth, CoversTheBoxAtTheRatioNeverAboveThePhotosWidth) {
  struct Case {
    double boxW, boxH;
    // The photo's height comes before its width, as in the call below, while the box gives its
    // width first.
    int photoH, photoW;
    double ratio;
    // Empty means that no decode width is given at all, which differs from a width of zero.
    std::optional<int> want;
  };
  const Case cases[] = {
      {300, 300, 800, 1200, 2, 900},  // a wide photo: the height decides
      {300, 300, 0, 0, 2, 600},       // no size: square
      {kInf, 300, 800, 1200, 2, {}},  // unbounded width
      {0, 300, 800, 1200, 2, {}},     // nothing to cover
      {-10, 300, 800, 1200, 2, {}},   {std::nan(""), 300, 800, 1200, 2, {}},
      {300, kInf, 800, 1200, 1, 300},  // unbounded height: the width alone
      {300, 300, 2400, 1200, 2, 600},  // a tall photo: the width decides
      {300, 300, 400, 400, 3, 400},    // never above the photo's own width
      {100.2, 50, 0, 0, 1, 101},       // rounded up
      {300, 300, 800, 0, 2, 600},      // one side missing: square, no cap
  };
  for (const auto& c : cases) {
    EXPECT_EQ(coverCacheWidth(QSizeF(c.boxW, c.boxH), c.photoH, c.photoW, c.ratio), c.want)
        << c.boxW << "x" << c.boxH << " photo " << c.photoW << "x" << c.photoH;
  }
}

// Width alone decides among readable pictures: 192 by 10 fills the header, 191 by 400 does not.
// The 20-byte cut is valid base64 around a broken JPEG, so decoding the URL is not enough to pass.
TEST(HeaderAvatar, OnlyAReadableJpegAtLeast192WideFillsTheHeader) {
  const QByteArray wide = testing::jpeg(512, 300);
  const QString wideUrl = testing::dataUrl(wide);
  struct Case {
    QString url;
    bool fills;
  };
  const Case cases[] = {
      {wideUrl, true},
      {testing::dataUrl(testing::jpeg(191, 400)), false},
      {testing::dataUrl(testing::jpeg(192, 10)), true},
      {testing::dataUrl(wide.left(20)), false},
      {"data:image/jpeg;base64,%%%not base64", false},
      {"data:image/jpeg," + QString::fromLatin1(wide.left(200)), false},  // not base64 at all
      {"data:image/jpeg;base64,", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  ProfileViewTools tools;
  for (const auto& c : cases) {
    // The URL is cut to 40 characters because it carries the whole picture, which would swamp a
    // failure message.
    EXPECT_EQ(tools.avatarFillsHeader(QUrl(c.url)), c.fills) << c.url.left(40).toStdString();
  }
  EXPECT_EQ(dataUrlBytes(QUrl(wideUrl)), wide);
  // The text ";base64," inside an ordinary web address must not be taken for a payload.
  EXPECT_EQ(dataUrlBytes(QUrl("https://example.org/a;base64,AAAA")), QByteArray());
}

// If samples beyond the border counted as black, the corners of the flat picture would come out
// darker than the fill.
TEST(PreviewBlur, EdgesTakeTheNearestPixelSoAFlatPictureStaysFlat) {
  QImage flat(12, 9, QImage::Format_RGB32);
  flat.fill(QColor(200, 60, 60));
  const QImage blurred = gaussianBlurClamped(flat, 3);
  ASSERT_EQ(blurred.size(), flat.size());
  for (const QPoint p : {QPoint(0, 0), QPoint(11, 8), QPoint(6, 0), QPoint(5, 4)}) {
    EXPECT_EQ(QColor(blurred.pixel(p)), QColor(200, 60, 60)) << p.x() << "," << p.y();
  }
  // Black beside white: a smooth step, grey in the middle, the far edges untouched.
  QImage step(40, 1, QImage::Format_RGB32);
  for (int x = 0; x < 40; ++x) step.setPixel(x, 0, x < 20 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  // The step is one pixel high, so vertical samples all clamp to the same row and only horizontal
  // mixing can change a value.
  const QImage soft = gaussianBlurClamped(step, 2);
  EXPECT_EQ(qRed(soft.pixel(0, 0)), 0);
  EXPECT_EQ(qRed(soft.pixel(39, 0)), 255);
  // Pixel 19 is the last black one and pixel 20 the first white one, so both must have moved well
  // towards grey.
  EXPECT_GT(qRed(soft.pixel(19, 0)), 60);
  EXPECT_LT(qRed(soft.pixel(20, 0)), 195);
  // Brightness may never dip from left to right, which rules out ringing around the step.
  for (int x = 1; x < 40; ++x) EXPECT_GE(qRed(soft.pixel(x, 0)), qRed(soft.pixel(x - 1, 0)));
}

// The demo repository, counting profile loads, whose loads can be made to fail.
class CountingProfiles : public FakeProfileRepository {
 public:
  using FakeProfileRepository::FakeProfileRepository;
  // Holds the requested ids in call order, with an empty one for the own profile. Loads that fail
  // are listed too.
  QList<std::optional<QString>> loads;
  // Applies to every load until it is reset, and leaves refreshes and photo fetches alone.
  std::optional<ProfileError> failLoads;
  // The failure is posted through a zero timer, so the reply never runs inside the call, just as
  // callers must expect of a slow load. The error is copied, so resetting failLoads later does not
  // alter a reply already queued, and destroying the repository drops it.
  void profile(const std::optional<QString>& userId, ProfileReply<UserProfile> done) override {
    loads.append(userId);
    if (failLoads) {
      QTimer::singleShot(0, this, [done, e = *failLoads] { done(std::unexpected(e)); });
      return;
    }
    FakeProfileRepository::profile(userId, std::move(done));
  }
  // Only announces a change; a test edits the stored profile first if the reload is to find
  // something new.
  void change(const QString& userId) { emit changes(userId); }
};

// Without a path the photo counts as not yet on the device.
ProfilePhoto photo(const QString& id, std::optional<QString> path = {}) {
  return {.id = id, .width = 640, .height = 480, .thumbnail = {}, .path = std::move(path)};
}

UserProfile person(const QString& id, QList<ProfilePhoto> photos = {}) {
  return {.userId = id, .displayName = "Name of " + id, .photos = std::move(photos)};
}

class ProfileState : public ::testing::Test {
 protected:
  void TearDown() override { SharedPreferences::resetForTests(); }
  // The cast holds because the factory below builds nothing but CountingProfiles. Call this again
  // after a rebuild, since an older reference is not the current repository.
  CountingProfiles& repo() { return static_cast<CountingProfiles&>(_holder.repository()); }
  std::unique_ptr<AccountNotifier> account(bool signedIn) {
    _prefs = signedIn ? orlind::testing::signedInProfile(_dir)
                      : orlind::testing::openTestPreferences(_dir);
    return std::make_unique<AccountNotifier>(_prefs, _tokens);
  }

  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  MemoryKeychain _keychain;
  // Takes _keychain, so it must stay declared after it.
  SecureTokenStore _tokens{_keychain, ""};
  // The factory runs again on a rebuild, so profiles edited by a test return to these two: p1 with
  // photos a and b, p2 with none.
  ProfileRepositoryHolder _holder{[this]() -> std::unique_ptr<ProfileRepository> {
    auto r = std::make_unique<CountingProfiles>("u1");
    r->profiles.insert("p1", person("p1", {photo("a"), photo("b")}));
    r->profiles.insert("p2", person("p2"));
    return r;
  }};
};

TEST_F(ProfileState, APhotoPathIsFetchedOncePerPhotoAndOwnerAndAgainForANewRepository) {
  ProfilePhotoPaths paths(_holder);
  PhotoPathEntry& a = paths.watch(QString("p1"), "a");
  EXPECT_TRUE(a.state().isLoading());
  EXPECT_EQ(&paths.watch(QString("p1"), "a"), &a);
  drain();
  EXPECT_EQ(a.path(), "fake://a");
  paths.watch(QString("p1"), "a");
  PhotoPathEntry& missing = paths.watch(QString("p2"), "a");  // another owner: another entry
  drain();
  // Two owners asked for "a" but one fetch is listed, because the demo repository records only
  // fetches that succeed. It also shows that watching p1's photo again fetched nothing.
  EXPECT_EQ(repo().fetches(), QStringList{"a"});
  // A failed fetch leaves no path, only the error.
  EXPECT_EQ(missing.state().state, AsyncValue<QString>::State::Error);
  EXPECT_EQ(missing.path(), std::nullopt);

  // The new repository's list starts empty, so the single "a" below is a fresh fetch, made without
  // a new watch() call.
  _holder.rebuild();
  drain();
  EXPECT_EQ(repo().fetches(), QStringList{"a"});
  EXPECT_EQ(a.path(), "fake://a");
}

TEST_F(ProfileState, AProfileReloadsOnItsOwnersChangesAndWhenMarkedStale) {
  auto me = account(true);  // "u1"
  UserProfiles profiles(_holder, *me);
  UserProfileEntry& own = profiles.watch(std::nullopt);
  UserProfileEntry& peer = profiles.watch(QString("p1"));
  UserProfileEntry& stranger = profiles.watch(QString("nobody"));
  drain();
  ASSERT_NE(peer.profile(), nullptr);
  EXPECT_EQ(peer.profile()->photos.size(), 2);
  ASSERT_NE(own.profile(), nullptr);
  EXPECT_EQ(own.profile()->userId, "u1");
  // A refused profile is no profile, not an error.
  EXPECT_EQ(stranger.state().state, AsyncValue<std::optional<UserProfile>>::State::Data);
  EXPECT_EQ(stranger.profile(), nullptr);

  struct Case {
    QString changed;
    QList<std::optional<QString>> reloads;
  };
  const Case cases[] = {
      {"u1", {std::nullopt}},  // the own id reloads the own profile
      {"p1", {QString("p1")}},
      {"g:1", {}},
      {"someone", {}},
  };
  for (const auto& c : cases) {
    repo().loads.clear();
    repo().change(c.changed);
    drain();
    // The whole list is compared, so a change must reload its own entry once and leave the other
    // watched ones alone.
    EXPECT_EQ(repo().loads, c.reloads) << c.changed.toStdString();
  }
  repo().loads.clear();
  profiles.invalidate(QString("p1"));
  // Marking an entry nobody watches must not create or load it.
  profiles.invalidate(QString("not-watched"));
  EXPECT_TRUE(peer.state().isLoading());
  EXPECT_TRUE(peer.state().hasValue());  // the old profile stays while it reloads
  drain();
  EXPECT_EQ(repo().loads, (QList<std::optional<QString>>{QString("p1")}));
}

// With no account there is no own id to compare with, so any change might concern the own profile.
// The watched p1 stays out of it.
TEST_F(ProfileState, SignedOutTheOwnProfileReloadsOnEveryChange) {
  auto nobody = account(false);
  UserProfiles profiles(_holder, *nobody);
  profiles.watch(std::nullopt);
  profiles.watch(QString("p1"));
  drain();
  for (const char* changed : {"u1", "p2"}) {
    repo().loads.clear();
    repo().change(changed);
    drain();
    EXPECT_EQ(repo().loads, (QList<std::optional<QString>>{std::nullopt})) << changed;
  }
}

TEST_F(ProfileState, AnOverTakenLoadAndAReplacedRepositoryAnswerIntoNothing) {
  auto me = account(true);
  UserProfiles profiles(_holder, *me);
  UserProfileEntry& peer = profiles.watch(QString("p1"));
  drain();
  repo().profiles["p1"].displayName = "Old";
  profiles.invalidate(QString("p1"));  // answers "Old" later...
  repo().profiles["p1"].displayName = "New";
  profiles.invalidate(QString("p1"));  // ...after this one started
  drain();
  ASSERT_NE(peer.profile(), nullptr);
  EXPECT_EQ(peer.profile()->displayName, "New");

  _holder.rebuild();  // the new repository is listened to, and asked again
  drain();
  // The rename lived in the replaced repository, so the seeded name is back.
  EXPECT_EQ(peer.profile()->displayName, "Name of p1");
  repo().loads.clear();
  repo().change("p1");
  drain();
  // Exactly one load shows that the entry listens to the new repository once, neither missing it
  // nor doubled.
  EXPECT_EQ(repo().loads.size(), 1);
}

// _prefetches is destroyed before the holder it uses. After a test resets it, prefetches() must
// not be called.
class Prefetch : public ProfileState {
 protected:
  Prefetches& prefetches() { return *_prefetches; }
  std::unique_ptr<Prefetches> _prefetches = std::make_unique<Prefetches>(_holder);
};

// These ids are turned away before the repository is reached and are not remembered as requested
// either.
TEST_F(Prefetch, GroupsAndEmptyIdsAskNothing) {
  for (const char* id : {"", "g:", "g:climbers"}) prefetches().prefetch(id);
  drain();
  EXPECT_TRUE(repo().refreshes().isEmpty());
  EXPECT_TRUE(repo().loads.isEmpty());
  EXPECT_TRUE(prefetches().requested().isEmpty());
}

// The main photo is the first in the list, so "a" is fetched and "b" is not. The finished request
// stays remembered, which is why the third call asks nothing.
TEST_F(Prefetch, TwoCallsRefreshOnceAndFetchTheMainPhotoOnly) {
  prefetches().prefetch("p1");
  prefetches().prefetch("p1");
  drain();
  EXPECT_EQ(repo().refreshes(), (QList<std::optional<QString>>{QString("p1")}));
  EXPECT_EQ(repo().fetches(), QStringList{"a"});
  EXPECT_FALSE(prefetches().watching("p1"));
  prefetches().prefetch("p1");
  drain();
  EXPECT_EQ(repo().refreshes().size(), 1);
}

// The refresh still happens, since only the loaded profile tells that the photo has a path.
TEST_F(Prefetch, AMainPhotoAlreadyOnTheDeviceIsNotFetched) {
  repo().profiles.insert("p3", person("p3", {photo("c", "/photos/c.jpg")}));
  prefetches().prefetch("p3");
  drain();
  EXPECT_EQ(repo().refreshes().size(), 1);
  EXPECT_TRUE(repo().fetches().isEmpty());
  EXPECT_FALSE(prefetches().watching("p3"));
}

TEST_F(Prefetch, APeerWithoutPhotosIsFetchedOnTheirNextChangeThenUnwatched) {
  // An unknown user's load is refused as not found, and that keeps the watch going instead of
  // counting as an error.
  for (const char* id : {"p2", "unknown"}) {  // no photos, or not known yet
    prefetches().prefetch(id);
    drain();
    EXPECT_TRUE(prefetches().watching(id)) << id;
  }
  EXPECT_TRUE(repo().fetches().isEmpty());

  repo().change("p1");  // someone else's change
  repo().change("p2");  // still without photos: still watched
  drain();
  EXPECT_TRUE(prefetches().watching("p2"));
  EXPECT_TRUE(repo().fetches().isEmpty());

  repo().profiles["p2"].photos = {photo("new")};
  repo().change("p2");
  repo().change("p2");  // while the first check runs: ignored
  drain();
  EXPECT_EQ(repo().fetches(), QStringList{"new"});
  EXPECT_FALSE(prefetches().watching("p2"));
  EXPECT_TRUE(prefetches().requested().contains("p2"));
  // The watch ended with the fetch, so further changes of p2 lead to nothing.
  repo().change("p2");
  drain();
  EXPECT_EQ(repo().fetches(), QStringList{"new"});
}

TEST_F(Prefetch, AnUnexpectedErrorLetsALaterCallTryAgain) {
  repo().failLoads = ProfileError{ProfileErrorKind::network, "offline"};
  prefetches().prefetch("p1");
  drain();
  EXPECT_FALSE(prefetches().requested().contains("p1"));
  EXPECT_FALSE(prefetches().watching("p1"));
  repo().failLoads.reset();
  prefetches().prefetch("p1");
  drain();
  // The first try counts here as well: its refresh went through before the load failed.
  EXPECT_EQ(repo().refreshes().size(), 2);
  EXPECT_EQ(repo().fetches(), QStringList{"a"});
}

TEST_F(Prefetch, AnErrorWhileWatchingEndsTheWatchAndForgetsThePeer) {
  prefetches().prefetch("p2");
  drain();
  ASSERT_TRUE(prefetches().watching("p2"));
  // Unlike a user who is not found, this error gives up the watch and lets a later prefetch start
  // over.
  repo().failLoads = ProfileError{ProfileErrorKind::invalid, "broken"};
  repo().change("p2");
  drain();
  EXPECT_FALSE(prefetches().watching("p2"));
  EXPECT_FALSE(prefetches().requested().contains("p2"));
}

TEST_F(Prefetch, ANewRepositoryOrTheEndOfTheAppDropsTheWatches) {
  prefetches().prefetch("p2");
  drain();
  ASSERT_TRUE(prefetches().watching("p2"));
  _holder.rebuild();
  // Checked without drain(), so the watches must be gone as soon as rebuild() returns.
  EXPECT_FALSE(prefetches().watching("p2"));
  EXPECT_TRUE(prefetches().requested().isEmpty());

  prefetches().prefetch("p2");
  drain();
  ASSERT_TRUE(prefetches().watching("p2"));
  _prefetches.reset();
  // Added after the prefetcher is gone, so a connection that outlived it would show up as a fetch
  // of "late".
  repo().profiles["p2"].photos = {photo("late")};
  repo().change("p2");
  drain();
  EXPECT_TRUE(repo().fetches().isEmpty());
}

}  // namespace
}  // namespace orlind::app
