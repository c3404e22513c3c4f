/*
 * Answers profile requests either from a map in memory or from the core messenger, always through
 * a callback that gets a value or a ProfileError. The in-memory repository works out its result
 * during the call and posts the reply for later. The core one sends every operation through ask(),
 * which waits for the messenger to open, makes the call and converts the answer. Both report
 * changes through announce(), which falls silent once `_disposed` is set. For the core one these
 * come from the messenger's event stream, not from its own operations.
 */
#include "data/profiles/profile_repository.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTimer>

#include "shell/startup_log.h"
#include "data/safety/safety_repository.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app {

namespace {

// The zero timer delivers the reply on a later pass of the event loop, so `done` never runs inside
// the call that asked. If `context` is destroyed first, the reply is dropped.
template <class T>
void replyLater(QObject* context, ProfileReply<T> done, ProfileResult<T> value) {
  QTimer::singleShot(0, context,
                     [done = std::move(done), value = std::move(value)] { done(value); });
}

template <class T>
ProfileResult<T> refused(ProfileErrorKind kind, const char* message) {
  return std::unexpected(ProfileError{kind, QString::fromLatin1(message)});
}

// The first `limit` user-perceived characters of `text`.
QString firstCharacters(const QString& text, int limit) {
  // Counting graphemes keeps the cut from splitting a surrogate pair or a letter from its accent.
  // For "e" with a combining accent followed by "bc", a limit of 2 finds boundaries at 2 and 3 and
  // returns three code units.
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  qsizetype end = 0;
  while (count < limit) {
    const qsizetype next = graphemes.toNextBoundary();
    // No boundary is left, so the text is shorter than the limit and is returned whole.
    if (next < 0) return text;
    end = next;
    ++count;
  }
  return text.left(end);
}

}  // namespace

void ProfileRepository::announce(const QString& userId) {
  if (!_disposed) emit changes(userId);
}

ProfileErrorKind profileErrorKindFor(const bridge::MessengerError& e) {
  using K = bridge::MessengerErrorKind;
  switch (e.kind) {
    case K::network:
    case K::closed:
      return ProfileErrorKind::network;
    case K::notFound:
      return ProfileErrorKind::notFound;
    case K::notAvailable:
      return ProfileErrorKind::notImplemented;
    // Every kind not named above, including one added to the core later, ends up as invalid.
    default:
      return ProfileErrorKind::invalid;
  }
}

ProfileError profileErrorFrom(const bridge::CallError<bridge::MessengerError>& e) {
  if (const auto* m = std::get_if<bridge::MessengerError>(&e))
    return {profileErrorKindFor(*m), m->message};
  // What is left is a failure of the call itself and not an answer of the messenger, so it counts
  // as network.
  return {ProfileErrorKind::network, bridge::errorText(e)};
}

ProfileError profileErrorFromOpening(const bridge::CallError<MessagingError>& e) {
  // A failed opening is network whatever its cause; the cause survives only in the text.
  return {ProfileErrorKind::network, bridge::errorText(e)};
}

UserProfile userProfileFromCore(const bridge::UserProfile& p) {
  UserProfile out{.userId = p.userId,
                  .contactName = p.name,
                  .displayName = p.profileName,
                  .phone = p.phone,
                  .about = p.about,
                  .avatar = p.avatar,
                  .photos = {},
                  .bot = p.isBot,
                  .myAvatar = p.myAvatar,
                  .hasMyAvatar = p.hasMyAvatar};
  for (const auto& ph : p.photos) {
    out.photos.append({.id = ph.photoId,
                       .width = static_cast<int>(ph.width),
                       .height = static_cast<int>(ph.height),
                       .thumbnail = ph.thumbnail,
                       .path = ph.localPath});
  }
  return out;
}

// Sizes are clamped before the cast: a width of -1 would otherwise turn into 4294967295, and is
// sent as 0.
bridge::ProfilePhotoInput photoInputToCore(const ProfilePhotoInput& in) {
  return {.photoId = in.keepId,
          .path = in.path,
          .width = static_cast<std::uint32_t>(std::max(0, in.width)),
          .height = static_cast<std::uint32_t>(std::max(0, in.height)),
          .thumbnail = in.thumbnail};
}

// ---- FakeProfileRepository ------------------------------------------------------

FakeProfileRepository::FakeProfileRepository(QString ownId, QObject* parent, std::uint64_t seed)
    : ProfileRepository(parent), _ownId(std::move(ownId)), _random(seed) {}

// The own profile is stored under the empty key, so asking without an id and asking with the own
// id reach the same entry.
QString FakeProfileRepository::keyOf(const std::optional<QString>& userId) const {
  return !userId || *userId == _ownId ? QString() : *userId;
}

UserProfile FakeProfileRepository::own() const {
  // Until something is saved, the own profile is a blank one with just the id. That is why
  // lookup() never fails for it, while an unknown peer gives notFound.
  if (profiles.contains(QString())) return profiles[QString()];
  UserProfile blank;
  blank.userId = _ownId;
  return blank;
}

ProfileResult<UserProfile> FakeProfileRepository::lookup(
    const std::optional<QString>& userId) const {
  const QString key = keyOf(userId);
  if (profiles.contains(key)) return profiles[key];
  if (!key.isEmpty()) return refused<UserProfile>(ProfileErrorKind::notFound, "unknown user");
  return own();
}

QString FakeProfileRepository::freshId() {
  QByteArray bytes(16, Qt::Uninitialized);
  // Sixteen bytes become 32 hex digits. The generator is seeded in the constructor, so the same
  // seed gives the same ids in the same order.
  for (auto& b : bytes) b = static_cast<char>(_random() & 0xff);
  return QString::fromLatin1(bytes.toHex());
}

void FakeProfileRepository::profile(const std::optional<QString>& userId,
                                    ProfileReply<UserProfile> done) {
  replyLater(this, done, lookup(userId));
}

void FakeProfileRepository::refresh(const std::optional<QString>& userId,
                                    ProfileReply<ProfileDone> done) {
  _refreshes.append(userId);
  replyLater(this, done, {ProfileDone{}});
}

void FakeProfileRepository::setAbout(const QString& text, ProfileReply<ProfileDone> done) {
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  // Whitespace is collapsed and trimmed before the cut, so runs of spaces do not use up the limit:
  // "  a \n b " counts as the three characters "a b".
  const QString about =
      firstCharacters(QString(text).replace(spaces, QStringLiteral(" ")).trimmed(), kMaxAboutChars);
  UserProfile me = own();
  me.about = about.isEmpty() ? std::nullopt : std::optional(about);
  profiles.insert(QString(), me);
  announce(_ownId);
  replyLater(this, done, {ProfileDone{}});
}

void FakeProfileRepository::setMyPhotos(const QList<ProfilePhotoInput>& photos,
                                        const std::optional<QByteArray>& avatar,
                                        ProfileReply<UserProfile> done) {
  if (photos.size() > kMaxPhotos)
    return replyLater(this, done,
                      refused<UserProfile>(ProfileErrorKind::invalid, "too many photos"));
  // An empty list needs no avatar: it clears the gallery and, further down, the avatar as well.
  if (!photos.isEmpty() && (!avatar || avatar->isEmpty())) {
    return replyLater(this, done,
                      refused<UserProfile>(ProfileErrorKind::invalid, "avatar required"));
  }
  // Works on a copy that is stored only after the loop, so a refusal at the third photo leaves the
  // saved profile as it was.
  UserProfile me = own();
  QList<ProfilePhoto> gallery;
  for (const auto& in : photos) {
    // Exactly one of the two must be set; the comparison catches both and neither in one test.
    if (in.keepId.has_value() == in.path.has_value()) {
      return replyLater(this, done,
                        refused<UserProfile>(ProfileErrorKind::invalid, "keep or file"));
    }
    if (in.path) {
      // A thumbnail over the limit is left out, but the photo itself is still accepted.
      const bool smallThumb = in.thumbnail && in.thumbnail->size() <= kMaxThumbnailBytes;
      gallery.append({.id = freshId(),
                      .width = in.width,
                      .height = in.height,
                      .thumbnail = smallThumb ? in.thumbnail : std::nullopt,
                      .path = in.path});
      continue;
    }
    // A kept photo must be in the present gallery. It is copied with its id and takes its place in
    // the order of `photos`.
    const auto kept = std::find_if(me.photos.begin(), me.photos.end(),
                                   [&](const ProfilePhoto& p) { return p.id == *in.keepId; });
    if (kept == me.photos.end())
      return replyLater(this, done,
                        refused<UserProfile>(ProfileErrorKind::notFound, "no such photo"));
    gallery.append(*kept);
  }
  me.avatar = gallery.isEmpty() ? std::nullopt : avatar;
  me.photos = gallery;
  profiles.insert(QString(), me);
  // The change signal goes out during this call, so listeners hear of it before the caller gets
  // its reply.
  announce(_ownId);
  replyLater(this, done, {me});
}

void FakeProfileRepository::fetchPhoto(const std::optional<QString>& userId, const QString& photoId,
                                       ProfileReply<QString> done) {
  const auto p = lookup(userId);
  if (!p) return replyLater(this, done, ProfileResult<QString>(std::unexpected(p.error())));
  const bool has = std::any_of(p->photos.begin(), p->photos.end(),
                               [&](const ProfilePhoto& ph) { return ph.id == photoId; });
  if (!has)
    return replyLater(this, done, refused<QString>(ProfileErrorKind::notFound, "no such photo"));
  // Only a fetch that succeeds is recorded; an unknown user or photo has already returned.
  _fetches.append(photoId);
  replyLater(this, done, {photoPaths.value(photoId, "fake://" + photoId)});
}

void FakeProfileRepository::dispose() {
  // This silences announce() only; requests are still answered afterwards.
  _disposed = true;
}

// ---- CoreProfileRepository ------------------------------------------------------

CoreProfileRepository::CoreProfileRepository(MessengerOpening ready, QObject* parent)
    : ProfileRepository(parent), _ready(std::move(ready)) {
  _ready.then(this, [this](const MessengerOpening::Result& r) {
    if (!r || !*r || _disposed) return;  // each operation reports the failed opening itself
    _events = (*r)->events();
    _events->listen(
        this,
        [this](const bridge::MessengerEvent& e) {
          // Events that concern no peer's profile give no value here and are passed over.
          if (const auto peer = peerChangedBy(e)) announce(*peer);
        },
        [](const bridge::StreamEnd& end) {
          // A stream that ends without an error is a normal close and is not logged.
          if (!end.error) return;
          std::visit([](const auto& err) { startupLog("profile events: " + err.message); },
                     *end.error);
        });
  });
}

CoreProfileRepository::~CoreProfileRepository() {
  dispose();
}

void CoreProfileRepository::dispose() {
  if (_disposed) return;
  // Set before the stream is cancelled and also when there is none yet: an opening that completes
  // later sees the flag and does not subscribe.
  _disposed = true;
  if (_events) _events->cancel();
  _events.reset();
}

// `call` starts the request on the open messenger and `convert` turns its answer into T. A failed
// opening, an absent messenger and a failed call each end in one error reply. Requests made before
// the messenger is open wait on `_ready`. Both functions are copied into the callbacks, so what
// they capture must be held by value.
template <class T, class Call, class Convert>
void CoreProfileRepository::ask(ProfileReply<T> done, Call call, Convert convert) {
  _ready.then(this, [this, done, call, convert](const MessengerOpening::Result& r) {
    if (!r) return done(std::unexpected(profileErrorFromOpening(r.error())));
    if (!*r) return done(std::unexpected(ProfileError{ProfileErrorKind::network, "no messenger"}));
    call(**r).then(this, [done, convert](const auto& answer) {
      if (!answer) return done(std::unexpected(profileErrorFrom(answer.error())));
      done(convert(*answer));
    });
  });
}

namespace {
// kDone drops the answer when only success matters; kSame hands it on unchanged, as for a photo's
// path.
constexpr auto kDone = [](const auto&) { return ProfileDone{}; };
constexpr auto kSame = [](const auto& v) { return v; };
}  // namespace

void CoreProfileRepository::profile(const std::optional<QString>& userId,
                                    ProfileReply<UserProfile> done) {
  ask<UserProfile>(
      done, [userId](const bridge::Messenger& m) { return m.userProfile(userId); },
      userProfileFromCore);
}

void CoreProfileRepository::refresh(const std::optional<QString>& userId,
                                    ProfileReply<ProfileDone> done) {
  ask<ProfileDone>(
      done, [userId](const bridge::Messenger& m) { return m.refreshProfile(userId); }, kDone);
}

// The text goes to the core as given; the collapsing and cutting of the in-memory repository is
// not done here.
void CoreProfileRepository::setAbout(const QString& text, ProfileReply<ProfileDone> done) {
  ask<ProfileDone>(
      done, [text](const bridge::Messenger& m) { return m.setMyAbout(text); }, kDone);
}

void CoreProfileRepository::setMyPhotos(const QList<ProfilePhotoInput>& photos,
                                        const std::optional<QByteArray>& avatar,
                                        ProfileReply<UserProfile> done) {
  // Converted up front, so the request does not depend on the caller's list. The number of photos
  // and the avatar are not checked here.
  QList<bridge::ProfilePhotoInput> inputs;
  for (const auto& p : photos) inputs.append(photoInputToCore(p));
  ask<UserProfile>(
      done,
      [inputs, avatar](const bridge::Messenger& m) { return m.setMyProfilePhotos(inputs, avatar); },
      userProfileFromCore);
}

void CoreProfileRepository::fetchPhoto(const std::optional<QString>& userId, const QString& photoId,
                                       ProfileReply<QString> done) {
  ask<QString>(
      done,
      [userId, photoId](const bridge::Messenger& m) {
        return m.fetchProfilePhoto(userId, photoId);
      },
      kSame);
}

}  // namespace orlind::app
