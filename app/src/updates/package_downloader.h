#pragma once

// The update package downloader. It tries every download source in turn, in up
// to three passes, resumes a partial file with a range request, and hands back
// a file only when its size and SHA-256 equal those of the signed manifest; a
// package is therefore never opened or run before that check. Files go into a
// folder private to the user (0700), checked to be a real folder of this user
// and not a link. Everything answers later on the event loop; callers run one
// download at a time.
//
// The partial file ("<name>.part") is the downloader's only state: it survives
// failures and restarts, and the next download of the same release resumes it.

#include <QString>
#include <QStringList>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <variant>

#include "data/model/model_transport.h"
#include "updates/release_manifest.h"

namespace orlind::app {

struct UpdateDownloadException {
  enum class Kind {
    network,    // no source delivered a complete file
    corrupt,    // a file of the announced size had another SHA-256
    cancelled,  // the progress callback stopped it
  };
  Kind kind = Kind::network;
  // The kind's name ("network", "corrupt", "cancelled"), as the logs carry it.
  QString code() const;
  QString toString() const { return QStringLiteral("UpdateDownloadException(") + code() + QLatin1Char(')'); }
  bool operator==(const UpdateDownloadException&) const = default;
};

// A file-system step outside the fetch failed (the folder, a delete, the rename).
struct DownloadFileError {
  QString text;
};

using DownloadError = std::variant<UpdateDownloadException, DownloadFileError>;
using DownloadResult = std::expected<QString, DownloadError>;
// (bytes received, total bytes); false stops the download as "cancelled".
using DownloadProgress = std::function<bool(qint64 received, qint64 total)>;

struct DownloadTimings {
  // Connection, response head, and the longest silence between two chunks.
  std::chrono::milliseconds request = std::chrono::seconds(20);
  int passes = 3;
  std::chrono::milliseconds pause = std::chrono::seconds(2);
};

// Makes a folder and its parents, then keeps it private: it must be a real
// folder of this user (not a link), and is set to 0700.
std::expected<void, QString> ensurePrivateFolder(const QString& path);

// The folder updates are downloaded into: "updates" in the user's own cache
// folder (never a shared temporary folder).
QString updateFolder();

// SHA-256 of a file as 64 lower-case hexadecimal digits, read in pieces across
// turns of the event loop; nothing when the file cannot be read.
void sha256OfFile(const QString& path, std::function<void(std::optional<QString>)> done);

class ApkDownloader {
 public:
  using MakeTransport = std::function<std::shared_ptr<ModelTransport>()>;
  explicit ApkDownloader(MakeTransport make = newModelTransport, DownloadTimings timings = {});

  // "OrlindSetup-<version>-<build>.exe" for a release whose url ends in ".exe",
  // else "orlind-<version>-<build>.apk".
  static QString fileName(const ReleaseManifest& manifest);

  void download(const ReleaseManifest& manifest, const QStringList& sources, const QString& folder,
                DownloadProgress progress, std::function<void(DownloadResult)> done);

 private:
  MakeTransport _make;
  DownloadTimings _timings;
};

}  // namespace orlind::app
