/*
 * Holds the rules the profile form applies to its photo list, where position 0 is the avatar.
 * Items are compared by key, so the form detects changes by checking the current keys against
 * those saved last.
 */
#include "features/profile/profile_gallery.h"

#include <algorithm>

namespace orlind::app {

QString GalleryItem::key() const {
  if (photo) return photo->id;
  if (prepared) return prepared->path;
  return QStringLiteral("avatar");
}

QStringList galleryKeys(const Gallery& gallery) {
  QStringList keys;
  keys.reserve(gallery.size());
  for (const GalleryItem& item : gallery) keys << item.key();
  return keys;
}

// The lists are compared in order, so moving a photo counts as a change just as adding or deleting
// one does.
bool galleryChanged(const Gallery& gallery, const QStringList& savedKeys) {
  return galleryKeys(gallery) != savedKeys;
}

std::optional<QByteArray> galleryAvatar(const Gallery& gallery,
                                        const std::optional<QByteArray>& loadedAvatar) {
  if (gallery.isEmpty()) return std::nullopt;
  const GalleryItem& first = gallery.first();
  if (first.prepared) return first.prepared->avatar;
  if (first.bytes) return first.bytes;
  // A stored first photo carries no bytes of its own, so the avatar loaded with the profile stands
  // for it.
  return loadedAvatar;
}

std::optional<QByteArray> galleryPlaceholder(const GalleryItem& item,
                                             const std::optional<QString>& avatarPhotoId,
                                             const std::optional<QByteArray>& loadedAvatar) {
  if (item.prepared) return item.prepared->avatar;
  if (item.bytes) return item.bytes;
  // The loaded avatar depicts one particular photo; for other items it would flash the wrong
  // picture.
  if (item.photo && avatarPhotoId && item.photo->id == *avatarPhotoId) return loadedAvatar;
  return std::nullopt;
}

Gallery galleryMoved(const Gallery& gallery, int from, int to) {
  const int n = int(gallery.size());
  if (from <= 0 || from >= n || to <= 0 || to >= n || from == to) return gallery;
  Gallery next = gallery;
  next.move(from, to);
  return next;
}

int dragTarget(int from, int dropped) {
  // Removing the item shifts everything behind it down by one: from 1 dropped at 3 becomes 2,
  // while from 3 dropped at 0 is raised to 1.
  const int target = dropped > from ? dropped - 1 : dropped;
  return std::max(target, 1);
}

QStringList photoMenu(int index, int count) {
  const int last = count - 1;
  QStringList entries{QStringLiteral("view")};
  if (index > 0) entries << QStringLiteral("avatar");
  // Photo 1 gets no "earlier", as that would put it in the avatar's place. Of three photos, index
  // 1 offers view, avatar, later, delete, and index 2 offers view, avatar, earlier, delete.
  if (index > 1) entries << QStringLiteral("earlier");
  if (index > 0 && index < last) entries << QStringLiteral("later");
  entries << QStringLiteral("delete");
  return entries;
}

QString saveFailureKey(const std::optional<ProfileError>& error) {
  if (!error) return QStringLiteral("errServer");
  switch (error->kind) {
    case ProfileErrorKind::network:
      return QStringLiteral("profileOffline");
    case ProfileErrorKind::invalid:
    case ProfileErrorKind::notFound:
      return QStringLiteral("profilePhotoRejected");
    case ProfileErrorKind::notImplemented:
      break;
  }
  return QStringLiteral("errServer");
}

QString limitedName(const QString& text) {
  return text.left(kMaxNameChars);
}

QString limitedAbout(const QString& text) {
  QString out = text;
  // Line breaks go before the cut so that they don't use up the allowed length.
  out.remove(QChar('\r'));
  out.remove(QChar('\n'));
  return out.left(kMaxAboutChars);
}

QString aboutToSend(const QString& text) {
  return text.simplified();
}

}  // namespace orlind::app
