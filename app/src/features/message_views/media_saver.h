#pragma once

// Copies of attachments saved into the person's Downloads folder, and the
// viewers' runs of several saves.

#include <QString>
#include <vector>

#include "data/messaging/message_models.h"

namespace orlind::app {

enum class SaveOutcome { Saved, Failed, Cancelled, Denied };

struct SaveItem {
  AttachmentKind kind = AttachmentKind::File;
  QString name;  // the file name to save under
  QString path;  // the local file
};

// A file name that cannot leave the folder or trip the file system: path
// separators, reserved and control characters become "_"; an empty name, "."
// or ".." becomes "file".
QString cleanSaveName(const QString& name);
// `name` in `folder`, or with " (1)", " (2)" ... before its extension while
// something of that name exists there.
QString uniqueSavePath(const QString& folder, const QString& name);

// The platform's downloads folder, else "Downloads" under USERPROFILE or HOME,
// else the temporary folder.
QString defaultDownloadsFolder();

class MediaSaver {
 public:
  // An empty folder means the default one.
  explicit MediaSaver(QString folder = {}) : _folder(std::move(folder)) {}
  // Copies `path` into the folder (made when missing) under a clean, free name.
  virtual ~MediaSaver() = default;
  virtual SaveOutcome save(const QString& path, const QString& name);
  QString lastSavedPath() const { return _lastSavedPath; }

 private:
  QString _folder;
  QString _lastSavedPath;
};

struct SaveRun {
  int saved = 0;
  SaveOutcome last = SaveOutcome::Failed;  // an empty run counts as failed
  QString lastSavedPath;
};
// Saves the items one after another; a denied or cancelled one ends the run,
// a failed one does not.
SaveRun saveItems(MediaSaver& saver, const std::vector<SaveItem>& items);
// The snack a run ends with: "savedToDownloads", "saveToGalleryDenied",
// "saveToGalleryFailed", or "" for none (cancelled).
QString saveRunSnackKey(const SaveRun& run);

}  // namespace orlind::app
