/*
 * Turns one request for a group photo into a choice: a new picture, removal, or nothing.
 * pickGroupPhoto() asks through a sheet if there is more than the library to offer, then
 * pickFrom() runs the avatar source with a crop step that leads to the crop page. Sheet and crop
 * page belong to the same host, read from the provider scope.
 */
#include "features/profile/group_photo_picker.h"

#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QVariantMap>

#include "shell/state/scope_of.h"
#include "features/profile/avatar_crop_host.h"
#include "features/profile/avatar_tools.h"

namespace orlind::app {

// Camera and removal together give three rows, removal alone gives gallery and remove, and neither
// gives no rows, since a sheet with a single choice would ask nothing.
std::vector<GroupPhotoSheetRow> groupPhotoSheetRows(bool hasCamera, bool allowRemove) {
  if (!hasCamera && !allowRemove) return {};
  std::vector<GroupPhotoSheetRow> rows;
  if (hasCamera) rows.push_back({"group-photo-camera", "photoCamera"});
  rows.push_back({"group-photo-gallery", "photoGallery"});
  if (allowRemove) rows.push_back({"group-photo-remove", "photoRemove"});
  return rows;
}

namespace {

void pickFrom(ProviderScope& scope, QObject* context, bool camera,
              PhotoReply<std::optional<GroupPhotoChoice>> done) {
  QPointer<AvatarCropHost> host = &scope.read(avatarCropHostProvider);
  QPointer<QObject> screen(context);
  CropStep crop = [host, screen](const QByteArray& picked,
                                 std::function<void(std::optional<QByteArray>)> cropped) {
    // The asking screen went away meanwhile: nothing to crop for.
    if (!host || !screen) return cropped(std::nullopt);
    host->crop(screen, picked, kCropDefaultSide, std::move(cropped));
  };
  // Three outcomes are kept apart: an error is passed on, an empty result means cancelled, and
  // bytes become the photo.
  scope.read(avatarSourceProvider)
      .pick(camera, std::move(crop), context,
            [done = std::move(done)](PhotoResult<std::optional<QByteArray>> r) {
              if (!r) return done(std::unexpected(r.error()));
              if (!*r) return done(std::optional<GroupPhotoChoice>());
              done(GroupPhotoChoice{.photo = std::move(**r)});
            });
}

}  // namespace

void pickGroupPhoto(ProviderScope& scope, QObject* context, bool allowRemove,
                    PhotoReply<std::optional<GroupPhotoChoice>> done) {
  // Without a context there is nobody to answer, so `done` is not called.
  if (!context) return;
  const auto rows = groupPhotoSheetRows(scope.read(avatarSourceProvider).hasCamera(), allowRemove);
  if (rows.empty()) return pickFrom(scope, context, false, std::move(done));
  std::vector<PhotoSheetRow> offered;
  for (const GroupPhotoSheetRow& row : rows) offered.push_back({row.key, row.textKey});
  QPointer<QObject> screen(context);
  scope.read(avatarCropHostProvider)
      .askSheet(context, std::move(offered),
                [&scope, screen, done = std::move(done)](const QString& key) mutable {
                  if (!screen) return;
                  if (key == "group-photo-remove") return done(GroupPhotoChoice{.remove = true});
                  if (key.isEmpty()) return done(std::optional<GroupPhotoChoice>());
                  // Any key other than the camera's leads to the library. The scope was captured
                  // by reference and has to outlive the open sheet.
                  pickFrom(scope, screen, key == "group-photo-camera", std::move(done));
                });
}

GroupPhotoPicker* GroupPhotoPicker::of(QObject* object) {
  return holderOf(object, groupPhotoPickerProvider);
}

const Provider<GroupPhotoPicker> groupPhotoPickerProvider{
    "groupPhotoPickerProvider",
    [](ProviderScope& s) { return std::make_unique<GroupPhotoPicker>(s); }};

}  // namespace orlind::app
