#pragma once

// Files that come from outside the messenger: what the clipboard holds and
// what is dropped on the conversation. Every source yields `PickedMedia`.
// Pasted pictures and converted drops are written to the app's own private
// temporary folder (0700), never to the shared system one.

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "data/media/media_sender.h"

class QMimeData;

namespace orlind::app {

// The app's private temporary folder, created 0700 on first use.
QString privateTempFolder();

// The files the clipboard lists (those that exist, in order); else its picture
// as "pasted-<ms>.png" in `tempDir`; else nothing.
std::vector<PickedMedia> mediaFromClipboard(const QMimeData& data, const QString& tempDir);

// One dropped file; a ".dib" bitmap becomes a PNG beside it when it converts.
PickedMedia droppedMedia(const QString& path, const QString& name);

// Deletes pasted pictures in `tempDir` older than `maxAge`, and the drop
// folders older than that under "orlind-drop" in `systemTemp` (when given).
// Links are not followed; every error is ignored.
void cleanPastedTemp(const QString& tempDir, qint64 maxAgeS = 7 * 24 * 3600,
                     const QString& systemTemp = QString(),
                     const QDateTime& now = QDateTime::currentDateTimeUtc());

}  // namespace orlind::app
