// The profile repository: its demo form's rules for the own about text and
// gallery, the core's records and refusals in the app's form, the core-backed
// form over a messenger without a core, and the watcher that takes the own
// profile from a peer's restore hint.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSignalSpy>

#include "shell/startup_log.h"
#include "demo/fake_messaging_repository.h"
#include "data/messaging/messaging_providers.h"
#include "data/profiles/profile_providers.h"
#include "data/safety/safety_repository.h"
#include "harness/qt_harness.h"
#include "harness/session_scope.h"
#include "messaging/fake_messenger.h"
#include "profiles_safety/reply_wait.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
using testing::answerOf;
using Photos = QList<ProfilePhotoInput>;
using ProfileAnswer = ProfileResult<UserProfile>;

// Follows a profile from the core's records and errors through the demo and core-backed
// repositories to the watcher that restores the own one. Operations answer through callbacks, and
// answerOf turns each answer into a value to compare. The watcher tests also depend on a manual
// clock: delayed work waits until the test advances it, while queued replies need the event loop
// to run, so both have to be driven in turn. The avatar bytes are compared but never decoded, so
// they need not be a real picture.
const QByteArray kAvatar("jpeg");

// ---- conversions --------------------------------------------------------------

TEST(ProfileErrors, MessengerErrorsByKindNeverByMessage) {
  using M = bridge::MessengerErrorKind;
  using P = ProfileErrorKind;
  struct Case {
    M kind;
    const char* message;
    P want;
  };
  // Kinds are merged on the way: closed becomes network and server becomes invalid, so callers of
  // the repository cannot tell those pairs apart except by the message.
  const Case cases[] = {
      {M::network, "down", P::network},
      {M::closed, "messenger is closed", P::network},
      {M::notFound, "no such user", P::notFound},
      {M::invalid, "photo too big", P::invalid},
      {M::server, "500", P::invalid},
      {M::notAvailable, "not available yet: fetch_profile_photo", P::notImplemented},
      // The kind decides, never the text.
      {M::invalid, "set_my_profile_photos is not implemented", P::invalid},
      {M::server, "not available yet: fetch_profile_photo", P::invalid},
      {M::notFound, "not implemented", P::notFound},
  };
  for (const auto& c : cases) {
    // The message passes through unchanged, while the numeric code has no place in the app's
    // error.
    EXPECT_EQ(profileErrorFrom(bridge::MessengerError{c.kind, 0, c.message}),
              (ProfileError{c.want, c.message}))
        << c.message;
  }
  // A core failure has no messenger kind to map, so it counts as network, as does a messenger that
  // was closed while opening.
  EXPECT_EQ(profileErrorFrom(bridge::CoreFailure{"bad answer", {}}),
            (ProfileError{P::network, "bad answer"}));
  EXPECT_EQ(profileErrorFromOpening(MessagingError{MessagingError::Kind::Closed, "closed", {}}),
            (ProfileError{P::network, "closed"}));
}

// The core's name is what the contact list calls the user and becomes contactName, while
// profileName becomes displayName. The two times, 123 on the photo and 99 on the profile, have no
// counterpart and are dropped. Differing values in the fields make a swapped pair show up.
TEST(ProfileRecords, TheCoresProfileAndPhotoInputsFieldByField) {
  bridge::UserProfile core{.userId = "u1",
                           .name = "Ann (work)",
                           .profileName = "Ann",
                           .phone = "+15550001",
                           .about = "hi",
                           .avatar = kAvatar,
                           .photos = {{"p1", 640, 480, QByteArray("t"), "/tmp/p1.jpg", 123}},
                           .profileAtMs = 99,
                           .isBot = true,
                           .myAvatar = false,
                           .hasMyAvatar = true};
  EXPECT_EQ(userProfileFromCore(core),
            (UserProfile{.userId = "u1",
                         .contactName = "Ann (work)",
                         .displayName = "Ann",
                         .phone = "+15550001",
                         .about = "hi",
                         .avatar = kAvatar,
                         .photos = {{"p1", 640, 480, QByteArray("t"), "/tmp/p1.jpg"}},
                         .bot = true,
                         .myAvatar = false,
                         .hasMyAvatar = true}));
  // An input either keeps a photo by id or brings a file, and the side not used must reach the
  // core as absent, not as an empty string.
  EXPECT_EQ(photoInputToCore({.keepId = "p1", .width = 10, .height = 20}),
            (bridge::ProfilePhotoInput{"p1", std::nullopt, 10, 20, std::nullopt}));
  // A negative width becomes 0 instead of being passed on, while the valid height of 5 is kept.
  EXPECT_EQ(
      photoInputToCore({.path = "/a.jpg", .width = -1, .height = 5, .thumbnail = QByteArray("t")}),
      (bridge::ProfilePhotoInput{std::nullopt, "/a.jpg", 0, 5, QByteArray("t")}));
}

// ---- the demo ------------------------------------------------------------------

struct Demo {
  // The first argument is the own user id, which the change signal carries and the blank own
  // profile shows.
  FakeProfileRepository repo{"me", nullptr, 7};
  ProfileAnswer mine() {
    return answerOf<ProfileAnswer>([&](auto done) { repo.profile(std::nullopt, done); });
  }
  // The avatar defaults to a valid one, so a test that is not about avatars passes the avatar
  // check.
  ProfileAnswer photos(const Photos& in, std::optional<QByteArray> avatar = kAvatar) {
    return answerOf<ProfileAnswer>([&](auto done) { repo.setMyPhotos(in, avatar, done); });
  }
  // Success is expected for any text: what is too long or blank is cut or cleared, not refused.
  void about(const QString& text) {
    EXPECT_TRUE(answerOf<ProfileResult<ProfileDone>>([&](auto done) {
                  repo.setAbout(text, done);
                }).has_value());
  }
};

// Runs of whitespace become one space and the ends are trimmed, so text of whitespace alone is
// stored as none. Length counts characters as a reader sees them: 141 accented letters are 282
// code points and are cut to 140 letters, or 280 code points, without splitting a letter from its
// accent.
TEST(FakeProfiles, AboutTextIsOneLineOfAtMost140Characters) {
  const QString accented = QString::fromUtf8("e\u0301");  // one character of two code points
  struct Case {
    QString text;
    std::optional<QString> stored;
  };
  const Case cases[] = {
      {"  two\n\n  \t words  ", "two words"},
      {" \n\t ", std::nullopt},
      {"", std::nullopt},
      {QString(200, 'x'), QString(140, 'x')},
      {accented.repeated(141), accented.repeated(140)},
  };
  for (const auto& c : cases) {
    // A new repository for each row keeps the earlier text and its signal out of the counts.
    Demo d;
    QSignalSpy changes(&d.repo, &ProfileRepository::changes);
    d.about(c.text);
    EXPECT_EQ(d.mine()->about, c.stored) << c.text.toStdString();
    // Announced once even where nothing was stored before and nothing is stored now.
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).toString(), "me");
  }
}

TEST(FakeProfiles, OwnAndOtherProfiles) {
  Demo d;
  // Oneself before any edit: a blank profile, by none or by the own id.
  const UserProfile blank{.userId = "me"};
  EXPECT_EQ(*d.mine(), blank);
  EXPECT_EQ(*answerOf<ProfileAnswer>([&](auto done) { d.repo.profile(QString("me"), done); }),
            blank);
  EXPECT_TRUE(d.repo.profiles.isEmpty());  // the blank profile is not stored

  // Another user who is not stored is refused, whereas the own profile answers blank.
  const auto unknown =
      answerOf<ProfileAnswer>([&](auto done) { d.repo.profile(QString("u2"), done); });
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), (ProfileError{ProfileErrorKind::notFound, "unknown user"}));
  d.repo.profiles["u2"] = {.userId = "u2", .displayName = "Bo"};
  EXPECT_EQ(
      answerOf<ProfileAnswer>([&](auto done) { d.repo.profile(QString("u2"), done); })->displayName,
      "Bo");

  answerOf<ProfileResult<ProfileDone>>([&](auto done) { d.repo.refresh(QString("u2"), done); });
  answerOf<ProfileResult<ProfileDone>>([&](auto done) { d.repo.refresh(std::nullopt, done); });
  // Refreshes are recorded as asked, so the own profile stays an empty id and is not resolved to
  // "me".
  EXPECT_EQ(d.repo.refreshes(), (QList<std::optional<QString>>{QString("u2"), std::nullopt}));
}

TEST(FakeProfiles, GalleryChecksFailWithoutStoringAnything) {
  struct Case {
    const char* what;
    Photos in;
    std::optional<QByteArray> avatar;
    ProfileError error;
  };
  // Each of the eleven is valid by itself, so only their number can be the reason for the refusal.
  const Photos eleven(11, ProfilePhotoInput{.path = "/p.jpg"});
  // The last two rows put a valid photo first, so a fault in the second input must also discard
  // the first: a gallery is stored whole or not at all. An empty avatar is refused just like a
  // missing one.
  const Case cases[] = {
      {"eleven, even with an avatar",
       eleven,
       kAvatar,
       {ProfileErrorKind::invalid, "too many photos"}},
      {"no avatar",
       {{.path = "/p.jpg"}},
       std::nullopt,
       {ProfileErrorKind::invalid, "avatar required"}},
      {"empty avatar",
       {{.path = "/p.jpg"}},
       QByteArray(),
       {ProfileErrorKind::invalid, "avatar required"}},
      {"both",
       {{.keepId = "a", .path = "/p.jpg"}},
       kAvatar,
       {ProfileErrorKind::invalid, "keep or file"}},
      {"neither", {{.path = "/p.jpg"}, {}}, kAvatar, {ProfileErrorKind::invalid, "keep or file"}},
      {"unknown kept photo",
       {{.path = "/p.jpg"}, {.keepId = "nope"}},
       kAvatar,
       {ProfileErrorKind::notFound, "no such photo"}},
  };
  for (const auto& c : cases) {
    Demo d;
    // Set before the spy exists, so the change it announces is not counted below.
    d.about("kept");
    QSignalSpy changes(&d.repo, &ProfileRepository::changes);
    const auto r = d.photos(c.in, c.avatar);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    EXPECT_TRUE(d.mine()->photos.isEmpty()) << c.what;
    EXPECT_EQ(changes.size(), 0) << c.what;
  }
}

TEST(FakeProfiles, AGalleryKeepsPhotosAddsNewOnesAndAnEmptyOneDropsTheAvatar) {
  Demo d;
  d.about("kept");
  // The thumbnail limit includes 512 bytes. One byte more loses the thumbnail, but the photo
  // itself is still accepted.
  const auto first =
      d.photos({{.path = "/a.jpg", .width = 10, .height = 20, .thumbnail = QByteArray(512, 't')},
                {.path = "/b.jpg", .width = 1, .height = 1, .thumbnail = QByteArray(513, 't')}});
  ASSERT_TRUE(first.has_value()) << first.error().message.toStdString();
  ASSERT_EQ(first->photos.size(), 2);
  const ProfilePhoto a = first->photos[0];
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(a.id).hasMatch()) << a.id.toStdString();
  EXPECT_NE(a.id, first->photos[1].id);
  EXPECT_EQ(a.thumbnail, QByteArray(512, 't'));
  EXPECT_EQ(first->photos[1].thumbnail, std::nullopt);  // over 512 bytes
  EXPECT_EQ(a.path, "/a.jpg");
  EXPECT_EQ(std::tie(a.width, a.height), std::make_tuple(10, 20));
  EXPECT_EQ(first->avatar, kAvatar);
  EXPECT_EQ(first->about, "kept");
  // The answer to the save is the same profile that a later load returns.
  EXPECT_EQ(*d.mine(), *first);

  // Kept by id, in the new order.
  const auto second = d.photos({{.path = "/c.jpg"}, {.keepId = a.id}}, QByteArray("new"));
  ASSERT_TRUE(second.has_value());
  ASSERT_EQ(second->photos.size(), 2);
  // The input named only the id, yet the photo comes back with its size, thumbnail and path. Its
  // place follows the new list, and b, which was not named, is gone.
  EXPECT_EQ(second->photos[1], a);
  EXPECT_EQ(second->avatar, QByteArray("new"));

  const auto fetched = answerOf<ProfileResult<QString>>(
      [&](auto done) { d.repo.fetchPhoto(std::nullopt, a.id, done); });
  // The demo makes the path from the id, even though this photo was added with a path of its own.
  EXPECT_EQ(fetched, "fake://" + a.id);
  const auto missing = answerOf<ProfileResult<QString>>(
      [&](auto done) { d.repo.fetchPhoto(std::nullopt, "nope", done); });
  EXPECT_EQ(missing, ProfileResult<QString>(std::unexpected(
                         ProfileError{ProfileErrorKind::notFound, "no such photo"})));
  // The refused fetch of "nope" is not recorded.
  EXPECT_EQ(d.repo.fetches(), QStringList{a.id});

  // Removing all photos needs no avatar, unlike a gallery with photos, and takes the old avatar
  // away. The about text is not part of the gallery and stays.
  const auto cleared = d.photos({}, std::nullopt);
  ASSERT_TRUE(cleared.has_value());
  EXPECT_TRUE(cleared->photos.isEmpty());
  EXPECT_EQ(cleared->avatar, std::nullopt);
  EXPECT_EQ(cleared->about, "kept");
}

// ---- over a messenger -------------------------------------------------------------

class ProfileMessenger : public bridge::testing::FakeMessenger {
 public:
  // Echoes the requested id, or "self" for the own profile, so a test can tell that the id went
  // through. The log entry shows "-" when no id was given.
  bridge::Pending<bridge::UserProfile, bridge::MessengerError> userProfile(
      const std::optional<QString>& id) const override {
    calls << "userProfile " + id.value_or("-");
    return bridge::Pending<bridge::UserProfile, bridge::MessengerError>::ready(
        bridge::UserProfile{.userId = id.value_or("self"), .profileName = "Ann"});
  }
  // Keeps the converted arguments before refusing, so one call can check both what reached the
  // messenger and how its refusal comes back.
  bridge::Pending<bridge::UserProfile, bridge::MessengerError> setMyProfilePhotos(
      const QList<bridge::ProfilePhotoInput>& in,
      const std::optional<QByteArray>& avatar) const override {
    photos = in;
    this->avatar = avatar;
    return unfaked<bridge::Pending<bridge::UserProfile, bridge::MessengerError>>(
        "setMyProfilePhotos");
  }
  // Mutable because the overrides that fill them are const.
  mutable QList<bridge::ProfilePhotoInput> photos;
  mutable std::optional<QByteArray> avatar;
};

TEST(CoreProfiles, CallsTheMessengerAndConvertsItsAnswersAndRefusals) {
  auto m = std::make_shared<ProfileMessenger>();
  // The repository shares ownership of the messenger, so the test can still read m's records after
  // each call.
  CoreProfileRepository repo(MessengerOpening::ready(std::shared_ptr<bridge::Messenger>(m)));
  const auto got = answerOf<ProfileAnswer>([&](auto done) { repo.profile(QString("u2"), done); });
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->userId, "u2");
  EXPECT_EQ(got->displayName, "Ann");
  EXPECT_TRUE(m->calls.contains("userProfile u2"));

  const auto set = answerOf<ProfileAnswer>([&](auto done) {
    repo.setMyPhotos({{.keepId = "p1"}, {.path = "/n.jpg", .width = 3}}, kAvatar, done);
  });
  // Sizes left out of the input arrive as 0.
  EXPECT_EQ(m->photos,
            (QList<bridge::ProfilePhotoInput>{{"p1", {}, 0, 0, {}}, {{}, "/n.jpg", 3, 0, {}}}));
  EXPECT_EQ(m->avatar, kAvatar);
  ASSERT_FALSE(set.has_value());  // the fake's refusal, as the repository's error
  EXPECT_EQ(set.error(),
            (ProfileError{ProfileErrorKind::invalid, "setMyProfilePhotos is not faked"}));

  const auto fetched = answerOf<ProfileResult<QString>>(
      [&](auto done) { repo.fetchPhoto(std::nullopt, "p1", done); });
  // ProfileMessenger does not override this call, so the base fake logs its name and refuses it.
  EXPECT_TRUE(m->calls.contains("fetchProfilePhoto"));
  EXPECT_FALSE(fetched.has_value());

  // A messenger that never opened fails every operation with the opening's error.
  CoreProfileRepository closed(
      MessengerOpening::ready(std::unexpected(bridge::CallError<MessagingError>(
          MessagingError{MessagingError::Kind::Failed, "no key", {}}))));
  const auto failed =
      answerOf<ProfileResult<ProfileDone>>([&](auto done) { closed.setAbout("x", done); });
  // The opening's Failed kind turns into network here, with its message kept.
  EXPECT_EQ(failed.error(), (ProfileError{ProfileErrorKind::network, "no key"}));
}

TEST(ProfileChanges, AUsersChatChangeNamesThemAGroupsDoesNot) {
  using K = bridge::MessengerEventKind;
  const auto event = [](K kind, std::optional<QString> chat) {
    bridge::MessengerEvent e;
    e.kind = kind;
    e.chatId = std::move(chat);
    return e;
  };
  // Only a chat change that carries a user's id names a peer. The "g:" prefix marks a group, a
  // change without an id names nobody, and a new message says nothing about the profile.
  EXPECT_EQ(peerChangedBy(event(K::chatChanged, "u1")), "u1");
  EXPECT_EQ(peerChangedBy(event(K::chatChanged, "g:" + QString(32, 'a'))), std::nullopt);
  EXPECT_EQ(peerChangedBy(event(K::chatChanged, std::nullopt)), std::nullopt);
  EXPECT_EQ(peerChangedBy(event(K::messageAdded, "u1")), std::nullopt);
}

// ---- the restore watcher ------------------------------------------------------------

struct Restore {
  // One clock drives both the demo repository and the watcher. The order of these members matters:
  // the factory reads the clock, the ports are built on the holder, and the watcher comes last so
  // that it is destroyed before what it uses.
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  MessagingRepositoryHolder repos{
      [this] { return std::make_unique<FakeMessagingRepository>(clock); }};
  orlind::testing::SessionScope ports{repos};
  std::optional<Profile> hint;
  // Counts requests when they are made, before the hint is delivered.
  int asked = 0;
  std::unique_ptr<ProfileRestoreWatcher> watcher;

  // Separate from construction, so that a test can set the hint or save an own profile before the
  // watcher first looks.
  void start() {
    watcher = std::make_unique<ProfileRestoreWatcher>(
        ports.session(), ports.port(profilePortProvider), clock,
        [this](const std::optional<MessengerOpening>&, QObject* context, Reply<std::optional<Profile>> done) {
          ++asked;
          // Answers from the event loop, reading the hint only then, and not at all if the context
          // is gone by that time.
          QMetaObject::invokeMethod(
              context, [this, done] { done(hint); }, Qt::QueuedConnection);
        });
  }
  // A failed read looks the same as having no profile.
  std::optional<Profile> own() {
    return answerOf<MessagingResult<std::optional<Profile>>>(
               [&](auto done) { ports.port(profilePortProvider)->myProfile(done); })
        .value_or(std::nullopt);
  }
  void chatChanged() {
    MessagingEvent e;
    e.kind = MessagingEvent::Kind::ChatChanged;
    emit repos.repository().event(e);
  }
  // Lets the queued replies run, and the demo's 400 ms save.
  void settle(int ms = 0) {
    // Each round runs the event loop and then moves the clock, because a reply can start a timer
    // whose end queues another reply. settle(800) makes four steps of 201 ms, 804 in all, so the
    // rounding never falls short.
    for (int i = 0; i < 4; ++i) {
      // The condition never holds, so this simply keeps the event loop running for its full
      // millisecond.
      QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(1));
      clock->advance(ms / 4 + 1);
    }
  }
};

TEST(ProfileRestore, ABlankHintIsNeverSavedANamedOneOnceAfterTheDelay) {
  Restore r;
  r.hint = Profile{"  \t ", kAvatar};
  r.start();
  r.settle();
  // The first check comes from start() itself, without any chat change or delay. The blank name
  // leaves the watcher waiting for a better hint.
  EXPECT_EQ(r.asked, 1);
  EXPECT_FALSE(r.watcher->done());
  EXPECT_EQ(r.own(), std::nullopt);

  r.hint = Profile{"  Ann  ", kAvatar};
  r.chatChanged();
  r.chatChanged();  // one check for a burst
  // One millisecond short of the delay nothing may be asked yet. The next advance completes it,
  // and the two changes together lead to a single request.
  r.clock->advance(ProfileRestoreWatcher::kDelayMs - 1);
  EXPECT_EQ(r.asked, 1);
  r.clock->advance(1);
  // Leaves the clock enough time for the demo repository's delayed save to finish.
  r.settle(FakeMessagingRepository::kStepMs * 2);
  EXPECT_EQ(r.asked, 2);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return r.watcher->done(); }));
  // The name is saved without its surrounding spaces.
  EXPECT_EQ(r.own(), (Profile{"Ann", kAvatar}));

  r.chatChanged();
  r.clock->advance(ProfileRestoreWatcher::kDelayMs * 2);
  r.settle();
  EXPECT_EQ(r.asked, 2);  // done: nothing more
}

TEST(ProfileRestore, AnExistingOwnProfileEndsTheWatchWithoutAskingForAHint) {
  Restore r;
  // The clock has to move inside this call, because the save answers only after a step of it and
  // answerOf is waiting for that answer.
  answerOf<Done>([&](auto done) {
    r.ports.port(profilePortProvider)->setMyProfile(Profile{"Me", std::nullopt}, done);
    r.clock->advance(FakeMessagingRepository::kStepMs);
  });
  r.start();
  EXPECT_TRUE(QmlHarness::waitFor([&] { return r.watcher->done(); }));
  // Even a later chat change must not bring a request once an own profile has been found.
  r.chatChanged();
  r.clock->advance(ProfileRestoreWatcher::kDelayMs);
  r.settle();
  EXPECT_EQ(r.asked, 0);
}

}  // namespace
}  // namespace orlind::app
