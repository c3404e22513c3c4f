/*
 * Holds at most one open crop and one open photo sheet, and gives each asker its answer through a
 * callback. An ask gets a serial from a counter that both kinds share, and the page hands that
 * serial back with its result, so a late answer to a replaced ask is ignored. Serial 0 means
 * nothing is open. A new ask, or the end of the asking object, first closes the open one with an
 * empty answer.
 */
#include "features/profile/avatar_crop_host.h"

#include <QQmlEngine>

#include "features/profile/avatar_crop_page.h"
#include "features/profile/avatar_crop_view.h"
#include "features/profile/group_photo_picker.h"
#include "features/profile/peer_photo.h"

namespace orlind::app {

AvatarCropHost::AvatarCropHost(QObject* parent) : QObject(parent) { _watch.look(); }

AvatarCropHost::~AvatarCropHost() {
  // The lambdas use members that are destroyed before the QObject base would drop these
  // connections.
  disconnect(_crop.gone);
  disconnect(_sheet.gone);
}

void AvatarCropHost::crop(QObject* context, const QByteArray& bytes, int side, CropDone done) {
  if (!context) {
    if (done) done(std::nullopt);
    return;
  }
  if (_crop.serial) answerCrop(std::nullopt);
  _crop = Ask{.serial = ++_next, .bytes = bytes, .side = side, .context = context};
  _cropDone = std::move(done);
  const int serial = _crop.serial;
  _crop.gone = connect(context, &QObject::destroyed, this, [this, serial] {
    if (_crop.serial != serial) return;
    // The asker is gone: the page closes with none, which the asker's own
    // guard drops.
    answerCrop(std::nullopt);
  });
  _watch.signalChanges();
  emit cropChanged();
}

void AvatarCropHost::cropAvatar(const QByteArray& bytes, int side, QObject* context,
                                const QJSValue& done) {
  QPointer<QObject> page(context);
  crop(context, bytes, side > 0 ? side : kCropDefaultSide,
       [page, done](std::optional<QByteArray> png) {
         // The script callback runs only while the asking page exists and has an engine. A crop
         // without a result passes undefined.
         QJSEngine* engine = page ? qjsEngine(page) : nullptr;
         if (!engine || !done.isCallable()) return;
         QJSValue callback = done;
         callback.call({png ? engine->toScriptValue(*png) : QJSValue()});
       });
}

void AvatarCropHost::finish(int serial, const QVariant& png) {
  if (serial == 0 || serial != _crop.serial) return;
  // Only a non-empty byte array counts as a picture; any other value closes the crop with none.
  if (png.metaType() == QMetaType::fromType<QByteArray>() && !png.toByteArray().isEmpty()) {
    answerCrop(png.toByteArray());
  } else {
    answerCrop(std::nullopt);
  }
}

void AvatarCropHost::answerCrop(std::optional<QByteArray> png) {
  disconnect(_crop.gone);
  // The callback is moved out and the state cleared before it is called, so it can start a new
  // crop without that being wiped afterwards.
  CropDone done = std::move(_cropDone);
  _cropDone = nullptr;
  _crop = Ask{};
  _watch.signalChanges();
  emit cropChanged();
  if (done) done(std::move(png));
}

void AvatarCropHost::askSheet(QObject* context, std::vector<PhotoSheetRow> rows, SheetDone done) {
  if (!context) {
    if (done) done(QString());
    return;
  }
  if (_sheet.serial) answerSheet(QString());
  _sheet = Ask{.serial = ++_next, .context = context};
  _sheetRows.setRows(std::move(rows));
  _sheetDone = std::move(done);
  const int serial = _sheet.serial;
  _sheet.gone = connect(context, &QObject::destroyed, this, [this, serial] {
    if (_sheet.serial != serial) return;
    answerSheet(QString());
  });
  _watch.signalChanges();
}

void AvatarCropHost::sheetChosen(int serial, const QString& key) {
  if (serial == 0 || serial != _sheet.serial) return;
  // Only a row that was offered counts; anything else is a dismissal.
  for (const PhotoSheetRow& row : _sheetRows.rows()) {
    // Passes the caller's key, not row.key, because answerSheet empties the rows before it uses
    // the key. Returning at once also ends the loop over those rows.
    if (row.key == key) return answerSheet(key);
  }
  answerSheet(QString());
}

void AvatarCropHost::answerSheet(const QString& key) {
  disconnect(_sheet.gone);
  SheetDone done = std::move(_sheetDone);
  _sheetDone = nullptr;
  _sheet = Ask{};
  _sheetRows.setRows({});
  _watch.signalChanges();
  if (done) done(key);
}

const Provider<AvatarCropHost> avatarCropHostProvider{
    "avatarCropHostProvider", [](ProviderScope&) { return std::make_unique<AvatarCropHost>(); }};

void cropAvatar(ProviderScope& scope, QObject* context, const QByteArray& bytes,
                AvatarCropHost::CropDone done, int side) {
  scope.read(avatarCropHostProvider).crop(context, bytes, side, std::move(done));
}

// The results are dropped: the reads are made only so that the three holders exist in this scope.
void makeAvatarCropHolders(ProviderScope& scope) {
  scope.read(avatarCropHostProvider);
  scope.read(groupPhotoPickerProvider);
  scope.read(peerPhotoProvider);
}

}  // namespace orlind::app
