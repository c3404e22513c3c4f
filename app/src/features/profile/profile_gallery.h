#pragma once

// The own profile's gallery as the profile form edits it: one item per photo,
// the first being the avatar, and the pure rules over it (keys, the avatar
// the form shows and saves, moves, the entries a photo's menu offers). Every
// rule builds a new list; nothing here waits or talks to a service.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "data/profiles/profile_repository.h"
#include "features/profile/profile_photo_tools.h"

namespace orlind::app {

// Exactly one of the three is set.
struct GalleryItem {
  std::optional<QByteArray> bytes{};  // an avatar without a stored photo
  std::optional<ProfilePhoto> photo{};
  std::optional<PreparedPhoto> prepared{};  // made here, not yet uploaded

  static GalleryItem ofBytes(QByteArray b) { return {.bytes = std::move(b)}; }
  static GalleryItem ofPhoto(ProfilePhoto p) { return {.photo = std::move(p)}; }
  static GalleryItem ofPrepared(PreparedPhoto p) { return {.prepared = std::move(p)}; }

  // The stored photo's id, else the prepared file's path, else "avatar".
  QString key() const;
  bool operator==(const GalleryItem&) const = default;
};

using Gallery = QList<GalleryItem>;

inline constexpr int kMaxGalleryPhotos = 10;
inline constexpr int kMaxNameChars = 40;
inline constexpr int kMaxAboutChars = 140;
inline constexpr int kAvatarCropSide = 1280;

QStringList galleryKeys(const Gallery& gallery);
bool galleryChanged(const Gallery& gallery, const QStringList& savedKeys);

// What the form shows and saves as its avatar: the first item's prepared
// avatar, else its bytes, else the avatar loaded with the stored first photo.
std::optional<QByteArray> galleryAvatar(const Gallery& gallery,
                                        const std::optional<QByteArray>& loadedAvatar);

// The sharp stand-in for an item's picture while its file loads.
std::optional<QByteArray> galleryPlaceholder(const GalleryItem& item,
                                             const std::optional<QString>& avatarPhotoId,
                                             const std::optional<QByteArray>& loadedAvatar);

// The gallery after moving `from` to `to`; unchanged unless both lie behind the
// avatar and differ: the first place changes only through cropping.
Gallery galleryMoved(const Gallery& gallery, int from, int to);

// A finished drag from `from` to `dropped` (counted before the removal) as the
// target of a move: never in front of the avatar.
int dragTarget(int from, int dropped);

// The result texts of photo `index`'s menu, in order: "view", "avatar",
// "earlier", "later", "delete".
QStringList photoMenu(int index, int count);

// The one line of text a failed save shows, as a catalogue key.
QString saveFailureKey(const std::optional<ProfileError>& error);

// The name as the field keeps it: at most 40 characters.
QString limitedName(const QString& text);
// The about text as the field keeps it: line breaks removed, at most 140 characters.
QString limitedAbout(const QString& text);
// The about text as it is sent: runs of white space as one blank, trimmed.
QString aboutToSend(const QString& text);

}  // namespace orlind::app
