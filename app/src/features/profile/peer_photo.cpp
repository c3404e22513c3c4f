/*
 * Lets a person give a contact a picture or take it away again. Picking runs the group photo
 * picker and passes its result to store(), which removal calls directly with no picture; store()
 * writes through the profile port and then refreshes the views. PeerPhotos wraps both for QML and
 * turns the outcome into a two-argument script call. The scope is held by reference throughout, so
 * it must outlive any pending reply.
 */
#include "features/profile/peer_photo.h"

#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>

#include "shell/state/scope_of.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/session_ports.h"
#include "features/profile/group_photo_picker.h"
#include "features/profile/profile_photo_view.h"

namespace orlind::app {

// The two answers are independent: if the contact shows a photo of their own while a picture given
// by the person is still kept, the result is remove without set. An empty avatar counts like a
// missing one.
PeerPhotoOptions peerPhotoOptions(bool hasOwnPicture, const std::optional<QByteArray>& shownAvatar,
                                  bool shownIsOwnPicture) {
  return {.remove = hasOwnPicture,
          .set = !shownAvatar || shownAvatar->isEmpty() || shownIsOwnPicture};
}

namespace {

// Stores or clears the picture, then has every view that shows it load again.
void store(ProviderScope& scope, QObject* context, const QString& userId,
           const std::optional<QByteArray>& jpeg, std::function<void(Done)> done) {
  QPointer<QObject> screen(context);
  scope.read(profilePortProvider)
      ->setPeerAvatar(userId, jpeg, [&scope, screen, userId, done = std::move(done)](Done r) {
        // The views follow what was stored even when the asking screen is gone.
        if (r) {
          scope.read(chatListProvider).refresh();
          scope.read(contactsProvider).refresh();
          scope.read(userProfileProvider).invalidate(userId);
        }
        if (screen) done(std::move(r));
      });
}

}  // namespace

void pickPeerPhoto(ProviderScope& scope, QObject* context, const QString& userId,
                   PeerPhotoDone done) {
  QPointer<QObject> screen(context);
  pickGroupPhoto(
      scope, context, false,
      [&scope, screen, userId,
       done = std::move(done)](PhotoResult<std::optional<GroupPhotoChoice>> r) {
        // A page closed before the choice is made ends the pick with nothing stored; closed later,
        // the write still completes and only the answer is dropped.
        if (!screen) return;
        if (!r) return done({.snack = r.error().isFormat() ? "photoFailed" : "errServer"});
        // Both an empty result and a choice without a photo count as a cancel, so a pick can never
        // clear the stored picture.
        if (!*r || !(*r)->photo) return done({});
        store(scope, screen, userId, (*r)->photo, [done](Done stored) {
          done(stored ? PeerPhotoOutcome{.stored = true} : PeerPhotoOutcome{.snack = "errServer"});
        });
      });
}

void removePeerPhoto(ProviderScope& scope, QObject* context, const QString& userId,
                     PeerPhotoDone done) {
  store(scope, context, userId, std::nullopt, [done = std::move(done)](Done r) {
    // `done` defaults to an empty function here, and calling that would throw; pickPeerPhoto has
    // no such check and needs a callable one.
    if (done) done(r ? PeerPhotoOutcome{.stored = true} : PeerPhotoOutcome{.snack = "errServer"});
  });
}

void PeerPhotos::answer(QJSValue done, const PeerPhotoOutcome& outcome) {
  // QML may pass undefined or null for the callback, in which case the outcome is dropped.
  if (done.isCallable()) done.call({QJSValue(outcome.stored), QJSValue(outcome.snack)});
}

void PeerPhotos::pick(const QString& chatId, const QJSValue& done, QObject* context) {
  pickPeerPhoto(_scope, context ? context : this, chatId,
                [done](PeerPhotoOutcome o) { answer(done, o); });
}

void PeerPhotos::remove(const QString& chatId, const QJSValue& done, QObject* context) {
  removePeerPhoto(_scope, context ? context : this, chatId,
                  [done](PeerPhotoOutcome o) { answer(done, o); });
}

QVariantMap PeerPhotos::options(bool hasOwnPicture, const QVariant& shownAvatar,
                                bool shownIsOwnPicture) const {
  // An undefined or unconvertible value becomes an empty byte array, which is then passed on as no
  // avatar.
  const QByteArray bytes = shownAvatar.toByteArray();
  const PeerPhotoOptions o = peerPhotoOptions(
      hasOwnPicture, bytes.isEmpty() ? std::nullopt : std::optional(bytes), shownIsOwnPicture);
  return {{"remove", o.remove}, {"set", o.set}};
}

PeerPhotos* PeerPhotos::of(QObject* object) {
  return holderOf(object, peerPhotoProvider);
}

const Provider<PeerPhotos> peerPhotoProvider{
    "peerPhotoProvider", [](ProviderScope& s) { return std::make_unique<PeerPhotos>(s); }};

}  // namespace orlind::app
