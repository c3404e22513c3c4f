#pragma once

// Opens the avatar crop page above every screen for whoever asks, in C++ or
// QML, and hands the page's answer back: the PNG of the chosen square, or
// none when the person cancelled. It also opens the photo-source sheet that
// the photo pickers show before it. The root view's AvatarCropHost draws what
// is asked here; one crop and one sheet are open at a time, and a newer ask
// answers the older one with none. Every ask is answered exactly once, on the
// UI thread, so a waiting step never hangs: with none when the asker's
// context object is gone (which also closes its page); callers that touch
// their context check it themselves.

#include <QByteArray>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <vector>

#include "shell/property_watch.h"
#include "shell/record_list.h"
#include "shell/state/provider.h"
#include "features/profile/avatar_crop_math.h"

namespace orlind::app {

// A row of the photo-source sheet: the key its choice answers with, and the
// catalogue key of its text.
struct PhotoSheetRow {
  QString key;
  QString text;
};

class AvatarCropHost : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  // The crop being shown: 0 while none is.
  Q_PROPERTY(int serial READ serial NOTIFY serialChanged)
  Q_PROPERTY(QByteArray bytes READ bytes NOTIFY bytesChanged)
  Q_PROPERTY(int side READ side NOTIFY sideChanged)
  // The sheet being shown: 0 while none is.
  Q_PROPERTY(int sheetSerial READ sheetSerial NOTIFY sheetChanged)
  // Its rows: roles key, text.
  Q_PROPERTY(orlind::app::RecordListModel* sheetRows READ sheetRows CONSTANT)

 public:
  using CropDone = std::function<void(std::optional<QByteArray> png)>;
  // The chosen row's key, empty when the sheet was dismissed.
  using SheetDone = std::function<void(QString key)>;

  explicit AvatarCropHost(QObject* parent = nullptr);
  ~AvatarCropHost() override;

  // Asks for a square of `bytes` of at most `side` pixels. A context that is
  // already gone gets none at once.
  void crop(QObject* context, const QByteArray& bytes, int side, CropDone done);
  // The same for QML: `done` is called with the PNG bytes (an ArrayBuffer) or
  // undefined, while `context` (the asking page) lives.
  Q_INVOKABLE void cropAvatar(const QByteArray& bytes, int side, QObject* context,
                              const QJSValue& done);
  void askSheet(QObject* context, std::vector<PhotoSheetRow> rows, SheetDone done);

  int serial() const { return _crop.serial; }
  QByteArray bytes() const { return _crop.bytes; }
  int side() const { return _crop.side; }
  int sheetSerial() const { return _sheet.serial; }
  RecordList<PhotoSheetRow>* sheetRows() { return &_sheetRows; }

  // The page's answer for crop `serial`: PNG bytes, or anything else for none.
  Q_INVOKABLE void finish(int serial, const QVariant& png);
  // The sheet's answer for sheet `serial`: a row key, or empty when dismissed.
  Q_INVOKABLE void sheetChosen(int serial, const QString& key);

 signals:
  // A crop was asked for or answered; each property also has its own signal.
  void cropChanged();
  void serialChanged();
  void bytesChanged();
  void sideChanged();
  void sheetChanged();

 private:
  struct Ask {
    int serial = 0;
    QByteArray bytes{};
    int side = kCropDefaultSide;
    QPointer<QObject> context{};
    QMetaObject::Connection gone{};
  };
  void answerCrop(std::optional<QByteArray> png);
  void answerSheet(const QString& key);

  int _next = 0;
  Ask _crop;
  CropDone _cropDone;
  Ask _sheet;
  RecordList<PhotoSheetRow> _sheetRows{
      {{"key", &PhotoSheetRow::key}, {"text", &PhotoSheetRow::text}}, this};
  SheetDone _sheetDone;
  PropertyWatch _watch{this};
};

extern const Provider<AvatarCropHost> avatarCropHostProvider;

// Opens the crop page through the app's host: the PNG, or none when cancelled
// or when `context` is gone.
void cropAvatar(ProviderScope& scope, QObject* context, const QByteArray& bytes,
                AvatarCropHost::CropDone done, int side = kCropDefaultSide);

// Makes the crop host and the photo pickers built on it, which QML reaches
// through AppState.
void makeAvatarCropHolders(ProviderScope& scope);

}  // namespace orlind::app
