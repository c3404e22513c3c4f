/*
 * Downloads a package into a part file, checks its size and SHA-256 against the manifest, and
 * renames it to its final name only when both match. Run drives this as a chain of callbacks:
 * nextSource picks a source, fetch and receive append to the part file, and afterFetch verifies it
 * or returns to nextSource. The length of the part file on disk is the resume position, so a later
 * source, pass or program start continues from it. Each Run answers through finish, which lets
 * only the first result out.
 */
#include "updates/package_downloader.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

namespace orlind::app {
namespace {

constexpr qint64 kHashPiece = 1024 * 1024;
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

void later(std::function<void()> f, std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
  QTimer::singleShot(wait, std::move(f));
}

// Hashes one piece per turn of the event loop so that a large file does not block it; a 300 MiB
// file takes 300 reading turns. The posted lambda owns the object between turns, which is why step
// is handed its own shared pointer.
struct Hashing {
  QFile file;
  QCryptographicHash hash{QCryptographicHash::Sha256};
  std::function<void(std::optional<QString>)> done;

  void step(std::shared_ptr<Hashing> self) {
    const QByteArray piece = file.read(kHashPiece);
    // An empty read means either the end of the file or a read error, and only the file's error
    // state tells them apart.
    if (piece.isEmpty()) {
      const bool failed = file.error() != QFileDevice::NoError;
      file.close();
      done(failed ? std::nullopt : std::optional<QString>(QString::fromLatin1(hash.result().toHex())));
      return;
    }
    hash.addData(piece);
    later([self] { self->step(self); });
  }
};

enum class Fetched { done, failed, cancelled };

// One download: the passes over the sources, each fetch appending to the part file.
class Run : public std::enable_shared_from_this<Run> {
 public:
  ReleaseManifest manifest;
  QStringList sources;
  QString target, part;
  DownloadProgress progress;
  std::function<void(DownloadResult)> done;
  ApkDownloader::MakeTransport make;
  DownloadTimings timings;

  // A target left by an earlier download is used again without any request if size and hash match.
  // Progress then jumps straight to the full size, and the callback can still cancel there. Any
  // other target is deleted before the sources are tried.
  void start() {
    if (QFileInfo::exists(target)) {
      if (QFileInfo(target).size() == manifest.size) {
        auto self = shared_from_this();
        sha256OfFile(target, [self](std::optional<QString> sha) {
          if (sha && *sha == self->manifest.sha256) {
            if (!self->report(self->manifest.size, self->manifest.size)) return;
            self->finish(self->target);
            return;
          }
          self->dropTargetAndRun();
        });
        return;
      }
      dropTargetAndRun();
      return;
    }
    nextSource();
  }

 private:
  void dropTargetAndRun() {
    if (!QFile::remove(target)) {
      finish(std::unexpected(DownloadFileError{QStringLiteral("cannot delete ") + target}));
      return;
    }
    nextSource();
  }

  // On a refusal this has already finished the run as cancelled, so the caller only has to stop.
  bool report(qint64 received, qint64 total) {
    if (!progress || progress(received, total)) return true;
    finish(std::unexpected(UpdateDownloadException{UpdateDownloadException::Kind::cancelled}));
    return false;
  }

  // The callback is moved out before it is called, so a second finish does nothing. That happens
  // when progress refuses at the start of a fetch: report finishes the run, then afterFetch does
  // so again.
  void finish(DownloadResult result) {
    if (!done) return;
    std::exchange(done, {})(std::move(result));
  }

  // Goes through all sources, pauses, and starts over until the passes are used up. With two
  // sources and three passes that is up to six fetches with two pauses between the passes.
  void nextSource() {
    if (_index >= sources.size()) {
      _index = 0;
      if (++_pass >= timings.passes) {
        // One complete file with a wrong hash in any pass makes the final error corrupt, even if
        // the later fetches failed on the network.
        finish(std::unexpected(UpdateDownloadException{
            _corruptSeen ? UpdateDownloadException::Kind::corrupt : UpdateDownloadException::Kind::network}));
        return;
      }
      auto self = shared_from_this();
      later([self] { self->nextSource(); }, timings.pause);
      return;
    }
    const QString source = sources[_index++];
    auto self = shared_from_this();
    fetch(source, [self](Fetched outcome) { self->afterFetch(outcome); });
  }

  void afterFetch(Fetched outcome) {
    if (outcome == Fetched::cancelled) {
      finish(std::unexpected(UpdateDownloadException{UpdateDownloadException::Kind::cancelled}));
      return;
    }
    // A fetch that ended without an error may still have delivered too little, so the size on disk
    // decides, not the outcome alone.
    if (outcome == Fetched::failed || QFileInfo(part).size() != manifest.size) {
      nextSource();  // a short part file stays for the next source to resume
      return;
    }
    auto self = shared_from_this();
    sha256OfFile(part, [self](std::optional<QString> sha) {
      if (sha && *sha == self->manifest.sha256) {
        // QFile::rename does not overwrite an existing file, so an old target has to go first. If
        // it cannot be removed, the rename fails and reports it.
        QFile::remove(self->target);
        if (!QFile::rename(self->part, self->target)) {
          self->finish(std::unexpected(DownloadFileError{QStringLiteral("cannot rename ") + self->part}));
          return;
        }
        self->finish(self->target);
        return;
      }
      // A part file with the wrong hash must be deleted: at its full length the next fetch would
      // skip the request and the same bytes would fail again.
      if (!QFile::remove(self->part)) {
        self->finish(std::unexpected(DownloadFileError{QStringLiteral("cannot delete ") + self->part}));
        return;
      }
      self->_corruptSeen = true;
      self->nextSource();
    });
  }

  // Fetches one source into the part file, resuming from its length.
  void fetch(const QString& source, std::function<void(Fetched)> then) {
    // A part file that does not exist has size 0, which means a fetch from the start.
    qint64 have = QFileInfo(part).size();
    if (have > manifest.size) {
      QFile::remove(part);
      have = 0;
    }
    // The part file is already complete, for example after a stop between the last byte and the
    // rename. No request is needed, and afterFetch checks the hash.
    if (have == manifest.size) {
      later([then] { then(Fetched::done); });
      return;
    }
    auto transport = make();
    ModelRequest request;
    request.method = "GET";
    request.url = QUrl(source);
    // The range starts at the first missing byte: with 1000 bytes on disk, offsets 0 to 999, it
    // reads "bytes=1000-".
    if (have > 0) request.headers.push_back({"range", "bytes=" + QByteArray::number(have) + "-"});
    auto self = shared_from_this();
    transport->send(std::move(request), timings.request, [self, transport, have, then](SendResult result) {
      if (!result) {
        transport->close();
        then(Fetched::failed);
        return;
      }
      self->receive(*result, transport, have, then);
    });
  }

  void receive(ResponsePtr response, std::shared_ptr<ModelTransport> transport, qint64 have,
               std::function<void(Fetched)> then) {
    const int status = response->status();
    // Only a 206 to a range request continues the part file. A 200 carries the whole file even if
    // a range was asked for, so the file is truncated and the count starts again at 0.
    const bool append = status == 206 && have > 0;
    if (!append && status != 200) {
      // Any other status, 206 to a request without a range included.
      response->text(timings.request, [response, transport, then](QString) {
        transport->close();
        then(Fetched::failed);
      });
      return;
    }
    auto file = std::make_shared<QFile>(part);
    if (!file->open(append ? QIODevice::Append : (QIODevice::WriteOnly | QIODevice::Truncate))) {
      response->abort();
      transport->close();
      later([then] { then(Fetched::failed); });
      return;
    }
    file->setPermissions(kOwnerOnly);
    auto received = std::make_shared<qint64>(append ? have : 0);
    auto self = shared_from_this();
    // Ends the fetch once: the file flushed and closed, the connection closed.
    auto held = std::make_shared<ResponsePtr>(response);
    auto end = std::make_shared<std::function<void(Fetched)>>([file, transport, held, then](Fetched f) {
      file->flush();
      file->close();
      transport->close();
      later([held] { held->reset(); });
      then(f);
    });
    // The chunk callback and the end callback can both want to end the fetch. Moving the function
    // out lets the first one through and makes later calls do nothing.
    auto endOnce = [end](Fetched f) {
      if (*end) std::exchange(*end, {})(f);
    };
    if (!report(*received, manifest.size)) {
      response->abort();
      endOnce(Fetched::cancelled);
      return;
    }
    const qint64 size = manifest.size;
    response->stream(
        timings.request,
        [self, file, received, size, endOnce](QByteArrayView bytes) {
          *received += bytes.size();
          if (*received > size) {  // more bytes than announced
            later([endOnce] { endOnce(Fetched::failed); });
            return false;
          }
          // A short write, as on a full disk, fails this fetch.
          if (file->write(bytes.data(), bytes.size()) != bytes.size()) {
            later([endOnce] { endOnce(Fetched::failed); });
            return false;
          }
          // Calls progress directly instead of report, so that the file and the connection are
          // closed before the run finishes through afterFetch.
          if (!self->progress || self->progress(*received, size)) return true;
          later([endOnce] { endOnce(Fetched::cancelled); });
          return false;
        },
        [endOnce](const std::optional<ModelException>& error) {
          endOnce(error ? Fetched::failed : Fetched::done);
        });
  }

  int _pass = 0;
  qsizetype _index = 0;
  bool _corruptSeen = false;
};

}  // namespace

QString UpdateDownloadException::code() const {
  static constexpr const char* kCodes[] = {"network", "corrupt", "cancelled"};  // by Kind
  return QString::fromLatin1(kCodes[static_cast<int>(kind)]);
}

// The link test comes before mkpath, which would accept a link to an existing folder, and is
// repeated on the result. Permissions are changed last, once the folder is known to belong to this
// user.
std::expected<void, QString> ensurePrivateFolder(const QString& path) {
  const QFileInfo before(path);
  if (before.isSymLink()) return std::unexpected(QStringLiteral("not a real folder: ") + path);
  if (!QDir().mkpath(path)) return std::unexpected(QStringLiteral("cannot create ") + path);
  const QFileInfo info(path);
  if (info.isSymLink() || !info.isDir()) return std::unexpected(QStringLiteral("not a real folder: ") + path);
  if (info.ownerId() != ::getuid()) return std::unexpected(QStringLiteral("folder of another user: ") + path);
  if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
    return std::unexpected(QStringLiteral("cannot make private: ") + path);
  return {};
}

QString updateFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/updates");
}

// The answer is posted even when the file cannot be opened, so done never runs before this
// function returns.
void sha256OfFile(const QString& path, std::function<void(std::optional<QString>)> done) {
  auto h = std::make_shared<Hashing>();
  h->file.setFileName(path);
  h->done = std::move(done);
  if (!h->file.open(QIODevice::ReadOnly)) {
    later([h] { h->done(std::nullopt); });
    return;
  }
  later([h] { h->step(h); });
}

ApkDownloader::ApkDownloader(MakeTransport make, DownloadTimings timings)
    : _make(std::move(make)), _timings(timings) {}

// Version 1.4.2 with build 57 gives "orlind-1.4.2-57.apk". The part file's name derives from this,
// so a release with another version or build does not resume it.
QString ApkDownloader::fileName(const ReleaseManifest& m) {
  const QString tail = m.version + QLatin1Char('-') + QString::number(m.build);
  if (m.url.endsWith(QLatin1String(".exe"))) return QStringLiteral("OrlindSetup-") + tail + QStringLiteral(".exe");
  return QStringLiteral("orlind-") + tail + QStringLiteral(".apk");
}

// Copies all it needs into the Run, which its own callbacks keep alive, so a running download does
// not depend on this object.
void ApkDownloader::download(const ReleaseManifest& manifest, const QStringList& sources, const QString& folder,
                             DownloadProgress progress, std::function<void(DownloadResult)> done) {
  if (auto made = ensurePrivateFolder(folder); !made) {
    const QString why = made.error();
    later([done, why] { done(std::unexpected(DownloadFileError{why})); });
    return;
  }
  auto run = std::make_shared<Run>();
  run->manifest = manifest;
  run->sources = sources;
  run->target = folder + QLatin1Char('/') + fileName(manifest);
  // The part file sits beside the target, so the final rename stays within one folder.
  run->part = run->target + QStringLiteral(".part");
  run->progress = std::move(progress);
  run->done = std::move(done);
  run->make = _make;
  run->timings = _timings;
  run->start();
}

}  // namespace orlind::app
