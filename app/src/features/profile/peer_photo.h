#pragma once

// A picture of the person's own choosing for a contact, kept by the core for
// this person only: which actions a contact menu offers, picking (source
// sheet, crop page, avatar shrink) and storing one, and removing it. Storing
// refreshes the chat list and marks the contacts and the contact's profile
// stale. Failures become a snack key for the caller to show; nothing is
// stored on failure.

#include <QByteArray>
#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "shell/state/provider.h"

namespace orlind::app {

struct PeerPhotoOptions {
  bool remove = false;  // offer removing the person's picture
  bool set = false;     // offer setting or changing it
  bool operator==(const PeerPhotoOptions&) const = default;
};

// A contact who shows a photo of their own is not given another one; a
// picture the person gave can be changed and removed.
PeerPhotoOptions peerPhotoOptions(bool hasOwnPicture, const std::optional<QByteArray>& shownAvatar,
                                  bool shownIsOwnPicture);

struct PeerPhotoOutcome {
  bool stored = false;  // a picture was stored (pick) or the removal went through
  QString snack{};      // catalogue key to show, empty when there is nothing to say
  bool operator==(const PeerPhotoOutcome&) const = default;
};
using PeerPhotoDone = std::function<void(PeerPhotoOutcome)>;

// Both answer once on the UI thread while `context` lives. A cancel anywhere
// gives {false, ""}; a file that is no picture "photoFailed"; any other
// failure "errServer".
void pickPeerPhoto(ProviderScope& scope, QObject* context, const QString& userId,
                   PeerPhotoDone done);
void removePeerPhoto(ProviderScope& scope, QObject* context, const QString& userId,
                     PeerPhotoDone done = {});

// The same for QML pages, by chat id (a one-to-one chat's id is the peer's
// user id): `done` gets {stored, snack}.
class PeerPhotos : public QObject {
  Q_OBJECT
 public:
  explicit PeerPhotos(ProviderScope& scope, QObject* parent = nullptr)
      : QObject(parent), _scope(scope) {}
  // `context`: the asking page, whose going away drops the answer (the
  // holder itself when not given).
  Q_INVOKABLE void pick(const QString& chatId, const QJSValue& done, QObject* context = nullptr);
  Q_INVOKABLE void remove(const QString& chatId, const QJSValue& done, QObject* context = nullptr);
  // {remove, set}; `shownAvatar` is the avatar's bytes, or empty/undefined for none.
  Q_INVOKABLE QVariantMap options(bool hasOwnPicture, const QVariant& shownAvatar,
                                  bool shownIsOwnPicture) const;

  // For C++ screens that reach the holder through their QML context.
  void pickFor(QObject* context, const QString& userId, PeerPhotoDone done) {
    pickPeerPhoto(_scope, context, userId, std::move(done));
  }
  void removeFor(QObject* context, const QString& userId, PeerPhotoDone done) {
    removePeerPhoto(_scope, context, userId, std::move(done));
  }
  static PeerPhotos* of(QObject* object);

 private:
  static void answer(QJSValue done, const PeerPhotoOutcome& outcome);
  ProviderScope& _scope;
};

// "peerPhotoProvider" in QML.
extern const Provider<PeerPhotos> peerPhotoProvider;

}  // namespace orlind::app
