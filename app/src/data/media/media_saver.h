#pragma once

// Copies received media into the person's Downloads folder under a name that
// overwrites nothing: the wanted name cleaned of path and reserved characters,
// then " (1)", " (2)"... before the extension while the name is taken.

#include <QObject>
#include <QString>

#include "core/state/provider.h"

namespace orlind::app {

enum class SaveOutcome { Saved, Cancelled, Denied, Failed };

// The wanted name as one plain file name; "file" when nothing is left.
QString cleanSaveName(const QString& wanted);
// The first free path for the cleaned name inside `folder`.
QString uniqueSavePath(const QString& folder, const QString& wanted);
// The platform's Downloads folder, else "Downloads" under USERPROFILE or HOME,
// else the system temporary folder; created when missing. Empty when it cannot be.
QString downloadsFolder();

class MediaSaver : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~MediaSaver() override = default;
  virtual SaveOutcome save(const QString& sourcePath, const QString& wantedName) = 0;
};

class PlatformMediaSaver final : public MediaSaver {
  Q_OBJECT
 public:
  // `folder` empty: the Downloads folder.
  explicit PlatformMediaSaver(QString folder = {}, QObject* parent = nullptr)
      : MediaSaver(parent), _folder(std::move(folder)) {}
  SaveOutcome save(const QString& sourcePath, const QString& wantedName) override;
  QString lastSaved() const { return _lastSaved; }

 private:
  QString _folder;
  QString _lastSaved;
};

extern const Provider<MediaSaver> mediaSaverProvider;

}  // namespace orlind::app
