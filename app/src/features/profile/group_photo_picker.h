#pragma once

// Picks a group's photo (or a contact's own picture) through the avatar
// source: a sheet offers the camera (only where the picker has one), the
// library and, when asked, removing the photo; with neither camera nor
// removal on offer it goes straight to the library. The picked picture is
// cropped on the avatar crop page (512 pixels) and shrunk into an avatar JPEG.
// A dismissed sheet or any cancel is none; the source's errors (the format
// error "not an image") reach the caller.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <optional>
#include <vector>

#include "shell/state/provider.h"
#include "design/avatar_source.h"

namespace orlind::app {

struct GroupPhotoChoice {
  std::optional<QByteArray> photo{};  // the avatar JPEG
  bool remove = false;
  bool operator==(const GroupPhotoChoice&) const = default;
};

struct GroupPhotoSheetRow {
  QString key;
  QString textKey;
  bool operator==(const GroupPhotoSheetRow&) const = default;
};

// The sheet's rows; empty when no sheet is shown (straight to the library).
std::vector<GroupPhotoSheetRow> groupPhotoSheetRows(bool hasCamera, bool allowRemove);

// Answers once on the UI thread while `context` lives.
void pickGroupPhoto(ProviderScope& scope, QObject* context, bool allowRemove,
                    PhotoReply<std::optional<GroupPhotoChoice>> done);

// The picker as the group pages' controllers reach it, through their QML
// context ("groupPhotoPickerProvider").
class GroupPhotoPicker : public QObject {
  Q_OBJECT
 public:
  explicit GroupPhotoPicker(ProviderScope& scope, QObject* parent = nullptr)
      : QObject(parent), _scope(scope) {}
  void pick(QObject* context, bool allowRemove, PhotoReply<std::optional<GroupPhotoChoice>> done) {
    pickGroupPhoto(_scope, context, allowRemove, std::move(done));
  }
  static GroupPhotoPicker* of(QObject* object);

 private:
  ProviderScope& _scope;
};

extern const Provider<GroupPhotoPicker> groupPhotoPickerProvider;

}  // namespace orlind::app
