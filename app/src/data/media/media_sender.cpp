/*
 * Turns picked files into outgoing messages: it chooses which quality variants to make, has the
 * encoder write them, hands the result to the repository and cleans up what no message holds.
 * Encodes of one MediaSender run one at a time through its job queue, while files sent as they are
 * skip that queue. When a message goes out without HD, a copy of its source can be kept on disk,
 * indexed in the preferences, until the HD version is asked for or the copy grows too old. The
 * holder classes at the end rebuild the sender and its event connections whenever the messaging
 * session changes.
 */
#include "data/media/media_sender.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "shell/startup_log.h"
#include "data/media/media_settings.h"
#include "data/messaging/session_ports.h"
#include "data/messaging/messenger_opening.h"

namespace orlind::app {

namespace {

const QString kSourcesKey = QStringLiteral("media_sources");

// Both separators count on every platform, so "C:\a\b.jpg" gives "b.jpg" on Linux too. Without a
// separator the cut is -1 and the whole string comes back; a trailing separator gives an empty
// name, which plainName() then refuses.
QString lastSegment(const QString& path) {
  const qsizetype cut =
      std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(cut + 1);
}

// A display name travels to the peer and may become a file name there: it
// must be one plain name, not a path.
bool plainName(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  for (const QChar c : name)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20) return false;
  return true;
}

// A missing file counts as 0 bytes, so a size limit checked with this does not trip on it.
qint64 fileSize(const QString& path) {
  const QFileInfo f(path);
  return f.exists() ? f.size() : 0;
}

// `keep` is the person's own file. A variant map can hold that very path when nothing was encoded,
// and cleaning up must not delete it.
void removeAll(const std::map<MediaQuality, QString>& variants, const QString& keep) {
  for (const auto& [_, p] : variants)
    if (p != keep) QFile::remove(p);
}

}  // namespace

// Looks only at the text after the last dot, in lower case: "Trip.JPG" gives "jpg" and so
// image/jpeg. A name with no dot, a trailing dot or an unlisted extension gets the generic binary
// type. The table is built once, on the first call.
QString mimeForName(const QString& name) {
  static const std::map<QString, QString> table = [] {
    std::map<QString, QString> t;
    const auto add = [&t](std::initializer_list<const char*> exts, const char* mime) {
      for (const char* e : exts) t[QLatin1String(e)] = QLatin1String(mime);
    };
    add({"jpg", "jpeg"}, "image/jpeg");
    add({"png"}, "image/png");
    add({"gif"}, "image/gif");
    add({"webp"}, "image/webp");
    add({"bmp"}, "image/bmp");
    add({"heic"}, "image/heic");
    add({"heif"}, "image/heif");
    add({"svg"}, "image/svg+xml");
    add({"mp4", "m4v"}, "video/mp4");
    add({"mov"}, "video/quicktime");
    add({"webm"}, "video/webm");
    add({"mkv"}, "video/x-matroska");
    add({"3gp"}, "video/3gpp");
    add({"avi"}, "video/x-msvideo");
    add({"ogg", "oga", "opus"}, "audio/ogg");
    add({"m4a", "aac"}, "audio/mp4");
    add({"mp3"}, "audio/mpeg");
    add({"wav"}, "audio/wav");
    add({"pdf"}, "application/pdf");
    add({"txt"}, "text/plain");
    add({"zip"}, "application/zip");
    add({"doc"}, "application/msword");
    add({"docx"}, "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    add({"xls"}, "application/vnd.ms-excel");
    add({"xlsx"}, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    return t;
  }();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
  const auto it = table.find(ext);
  return it == table.end() ? QStringLiteral("application/octet-stream") : it->second;
}

PickedMedia PickedMedia::fromPath(const QString& path, std::optional<QString> name) {
  PickedMedia m;
  m.path = path;
  // A given name wins over the path's own, and the type and kind below follow from it, not from
  // the file's content. The path "/a/clip.mp4" with the name "clip" therefore becomes a File, not
  // a Video.
  m.name = name.value_or(lastSegment(path));
  m.mimeType = mimeForName(m.name);
  // SVG has an image type but is sent as a plain file, so it never enters the image encode.
  if (m.mimeType.startsWith(QLatin1String("image/")) && !m.mimeType.contains(QLatin1String("svg")))
    m.kind = AttachmentKind::Image;
  else if (m.mimeType.startsWith(QLatin1String("video/")))
    m.kind = AttachmentKind::Video;
  else
    m.kind = AttachmentKind::File;
  const QFileInfo f(path);
  // A folder or a missing path gets size 0 here; sendOriginal() tests for a real file itself.
  m.size = f.isFile() ? f.size() : 0;
  return m;
}

void PreparingSend::setProgress(double p) {
  // Stored before the signal, so a slot that reads the progress back sees the new value.
  _progress = p;
  emit progressChanged();
}

// ---- plan ---------------------------------------------------------------------------

std::set<MediaQuality> planVariants(const SendPlanInputs& in) {
  using Q = MediaQuality;
  // A mobile or roaming link counts as metered only while the policy saves traffic; with that
  // setting off it is treated like any other link.
  const bool metered = (in.network == NetworkType::Mobile || in.network == NetworkType::Roaming) &&
                       in.policy.saveTraffic;
  const bool verySlow = in.speed == LinkSpeed::VerySlow;
  const bool slow = in.speed == LinkSpeed::Slow;
  switch (in.quality) {
    case SendQuality::Original:
      return {Q::Original};
    case SendQuality::Hd:
      return {Q::Standard, Q::Hd};
    case SendQuality::Sd:
      // An explicit SD choice gives one variant and ignores the policy: Low on a slow or very slow
      // link, else Standard.
      return verySlow || slow ? std::set{Q::Low} : std::set{Q::Standard};
    case SendQuality::Auto:
      break;
  }
  // From here on the choice is Auto, and the order of the tests decides. An HD policy on an
  // unmetered link wins even when the link is very slow, because it is tested before the speed.
  // With an automatic policy, an unmetered fast link gives Standard and Hd, the same link metered
  // gives Standard alone, and a slow one gives Low and Standard.
  if (in.policy.sendQuality == SendQuality::Hd && !metered) return {Q::Standard, Q::Hd};
  if (verySlow) return {Q::Low};
  if (slow) return {Q::Low, Q::Standard};
  if (!metered && in.policy.sendQuality != SendQuality::Sd && in.speed == LinkSpeed::Fast)
    return {Q::Standard, Q::Hd};
  return {Q::Standard};
}

// True when the policy allows it and the plan holds neither Hd nor Original: {Low} and {Standard}
// qualify, {Standard, Hd} does not. send() keeps a copy of the source on this answer.
bool wantsHdLater(const std::set<MediaQuality>& v, const MediaPolicy& policy) {
  return policy.hdLaterOnWifi && !v.count(MediaQuality::Hd) && !v.count(MediaQuality::Original);
}

// One video of 10,000,000 bytes or more in the batch is enough, but only when the chat's link is
// very slow; large photos and files do not count. Otherwise the default BatchQuality comes back.
BatchQuality batchQuality(const std::vector<PickedMedia>& batch, LinkSpeed chatSpeed) {
  const bool bigVideo = std::any_of(batch.begin(), batch.end(), [](const PickedMedia& m) {
    return m.kind == AttachmentKind::Video && m.size > 9'999'999;
  });
  if (chatSpeed == LinkSpeed::VerySlow && bigVideo) return {SendQuality::Sd, true};
  return {};
}

// ---- media files --------------------------------------------------------------------

DiskMediaFiles::DiskMediaFiles(std::shared_ptr<SharedPreferences> prefs, QString supportDir,
                               std::function<qint64()> nowMs)
    : _prefs(std::move(prefs)), _support(std::move(supportDir)), _now(std::move(nowMs)) {
  // The clock can be passed in. It stamps kept sources and sets the cutoff in prune(), so both
  // must use the same one, in milliseconds.
  if (!_now) _now = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

// The support folder is looked up on first use and then remembered. The folder is limited to its
// owner again on each call, so one that already existed with wider rights is narrowed too. The
// path is returned even when it could not be created, so a caller that depends on the folder has
// to test for it, as keepSource() does.
QString DiskMediaFiles::folder(const QString& name) {
  if (_support.isEmpty()) _support = applicationSupportFolder();
  const QString dir = _support + QLatin1Char('/') + name;
  if (QDir().mkpath(dir))
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return dir;
}

QString DiskMediaFiles::outDir() {
  return folder(QStringLiteral("media_out"));
}
QString DiskMediaFiles::sourcesDir() {
  return folder(QStringLiteral("media_sources"));
}

namespace {

// A missing, broken or non-object value reads as an empty index, so the next write starts a new
// one.
QJsonObject readIndex(const SharedPreferences& p) {
  const auto text = p.getString(kSourcesKey);
  if (!text) return {};
  const QJsonDocument d = QJsonDocument::fromJson(text->toUtf8());
  return d.isObject() ? d.object() : QJsonObject();
}

void writeIndex(SharedPreferences& p, const QJsonObject& index) {
  p.setString(kSourcesKey, QString::fromUtf8(QJsonDocument(index).toJson(QJsonDocument::Compact)));
}

}  // namespace

// Copies the source into the sources folder and then records it in the index under a new id. The
// order matters: an entry is written only once its copy exists. An empty result means no copy was
// made, and send() then sends the message without a source id.
std::optional<QString> DiskMediaFiles::keepSource(const QString& path, AttachmentKind kind) {
  const QString name = lastSegment(path);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  QString ext = dot < 0 ? QStringLiteral("bin") : name.mid(dot + 1);
  static const QRegularExpression plainExt(QStringLiteral("^[A-Za-z0-9]{1,16}$"));
  // The extension becomes part of a path, so only 1 to 16 ASCII letters or digits are taken over:
  // "clip.mp4" gives "src42.mp4" for the stamp 42, and "clip.m p4" gives "src42.bin".
  if (!plainExt.match(ext).hasMatch()) ext = QStringLiteral("bin");
  const qint64 us = uniqueMicros();
  const QString dir = sourcesDir();
  const QString copy = dir + QStringLiteral("/src%1.").arg(us) + ext;
  if (!QFileInfo(dir).isDir() || !QFile::copy(path, copy)) {
    startupLog(QStringLiteral("keepSource failed: cannot copy ") + name);
    return std::nullopt;
  }
  // QFile::copy carries the source's permissions over, so they are narrowed to the owner
  // afterwards.
  QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const QString id = QStringLiteral("src%1").arg(us);
  QJsonObject index = readIndex(*_prefs);
  index.insert(id, QJsonObject{{"path", copy}, {"kind", attachmentKindName(kind)}, {"at", _now()}});
  writeIndex(*_prefs, index);
  return id;
}

// Checks the entry and the file behind it, since the file may be gone while its entry is still
// there. An unknown kind name reads as File.
std::optional<std::pair<AttachmentKind, QString>> DiskMediaFiles::source(const QString& id) {
  const QJsonValue v = readIndex(*_prefs).value(id);
  if (!v.isObject()) return std::nullopt;
  const QJsonObject o = v.toObject();
  if (!o.value("path").isString()) return std::nullopt;
  const QString path = o.value("path").toString();
  if (!QFileInfo(path).isFile()) return std::nullopt;
  const auto kind = attachmentKindFromName(o.value("kind").toString());
  return std::make_pair(kind.value_or(AttachmentKind::File), path);
}

void DiskMediaFiles::dropSource(const QString& id) {
  QJsonObject index = readIndex(*_prefs);
  const QJsonValue v = index.take(id);
  // The entry goes first and goes in any case, even when the checks below leave the file alone. An
  // unknown id ends at the next line, because take() then gives an undefined value.
  writeIndex(*_prefs, index);
  if (!v.isObject()) return;
  const QString path = v.toObject().value("path").toString();
  // Only a copy of ours is deleted: a plain file right inside the sources folder.
  const QFileInfo f(path);
  if (path.isEmpty() || f.isSymLink() || !f.isFile()) return;
  // Canonical paths are compared so that a different spelling of the folder, or a link on the way
  // to it, still matches. The path comes from stored text, and one that leads elsewhere must not
  // be deleted.
  if (QFileInfo(f.absolutePath()).canonicalFilePath() !=
      QFileInfo(sourcesDir()).canonicalFilePath())
    return;
  QFile::remove(path);
}

void DiskMediaFiles::prune() {
  const qint64 cutoff = _now() - kKeepMs;
  // This is a copy of the index. dropSource() reads and writes the stored one on each call, so the
  // loop is not disturbed by the removals.
  const QJsonObject index = readIndex(*_prefs);
  for (auto it = index.begin(); it != index.end(); ++it) {
    const QJsonValue at = it->toObject().value("at");
    // Only a whole number counts as a time. A missing, textual or fractional stamp becomes 0,
    // which lies before any present-day cutoff, so entries without a usable age are dropped as
    // well.
    const qint64 when =
        at.isDouble() && at.toDouble() == double(at.toInteger()) ? at.toInteger() : 0;
    if (when < cutoff) dropSource(it.key());
  }
}

// ---- sender -------------------------------------------------------------------------

MediaSender::MediaSender(MediaPort& media, ServiceLinkPort& link, MediaEncoder& encoder, MediaFiles& files,
                         std::function<MediaPolicy()> policy, std::function<NetworkType()> network,
                         QObject* parent)
    : QObject(parent),
      _media(media),
      _link(link),
      _encoder(encoder),
      _files(files),
      _policy(std::move(policy)),
      _network(std::move(network)) {}

MediaSender::~MediaSender() = default;

// The network, policy and upload speed are read at the moment of the call, so each send is planned
// for the conditions it meets. A video whose plan contains Low is cut down to Low alone: on a slow
// link a photo gets {Low, Standard}, but a video is encoded only once.
std::set<MediaQuality> MediaSender::plan(const PickedMedia& media, SendQuality quality) const {
  if (media.kind == AttachmentKind::File) return {MediaQuality::Original};
  auto p = planVariants({quality, _network(), _policy(), _link.uploadSpeed()});
  if (media.kind == AttachmentKind::Video && p.count(MediaQuality::Low)) return {MediaQuality::Low};
  return p;
}

// Starts the job at once when the queue is idle; otherwise next() reaches it after the earlier
// ones, first in, first out. Each job must call the function it is given when its encode ends, or
// everything behind it waits forever.
void MediaSender::serial(Job job) {
  _jobs.push_back(std::move(job));
  if (!_running) next();
}

void MediaSender::next() {
  if (_jobs.empty()) {
    _running = false;
    return;
  }
  _running = true;
  Job job = std::move(_jobs.front());
  _jobs.pop_front();
  // A job finishes once; the chain then goes on, whatever became of it.
  auto once = std::make_shared<bool>(false);
  // The job may finish after the sender is destroyed, so its callback holds a QPointer and then
  // does nothing.
  QPointer<MediaSender> self(this);
  job([self, once] {
    if (*once || !self) return;
    *once = true;
    // The next job starts from the event loop, not inside the call that finished this one. A run
    // of jobs that end at once therefore does not nest deeper and deeper, and the finishing job
    // can complete its own work first.
    QMetaObject::invokeMethod(
        self,
        [self] {
          if (self) self->next();
        },
        Qt::QueuedConnection);
  });
}

// Refuses a bad name, passes files and originals straight on, and queues the rest for encoding.
// `done` gets the stored message or the error. The plan is fixed here, before the job waits, so a
// later change of network does not alter it. `item` may be null or may vanish during the encode:
// its cancel flag is shared and its progress goes through a QPointer.
void MediaSender::send(const QString& chatId, const PickedMedia& media,
                       std::optional<QString> caption, SendQuality quality, bool lowOnly,
                       PreparingSend* item, std::optional<QString> replyToId,
                       MediaReply<ChatMessage> done) {
  if (!plainName(media.name)) {
    done(std::unexpected(MediaError{
        MediaError::Kind::BadName, QStringLiteral("the file name is not a plain name"), {}}));
    return;
  }
  if (caption) {
    caption = caption->trimmed();
    // A caption of nothing but spaces is sent as no caption.
    if (caption->isEmpty()) caption.reset();
  }
  if (quality == SendQuality::Original || media.kind == AttachmentKind::File) {
    return sendOriginal(chatId, media, caption, replyToId, std::move(done));
  }
  const std::set<MediaQuality> planned =
      lowOnly ? std::set{MediaQuality::Low} : plan(media, quality);
  QPointer<PreparingSend> bubble(item);
  const auto cancel = item ? item->cancel() : std::make_shared<EncodeCancel>();
  QPointer<MediaSender> self(this);
  auto afterEncode = [self, chatId, media, caption, quality, replyToId, planned, cancel,
                      done](MediaResult<OutgoingMedia> r) mutable {
    if (!self) return;
    // Catches a cancel that came while the encode was finishing. For images it is the only check
    // after the start, because encodeImage() is not given the flag. The files just written belong
    // to no message yet and are removed.
    if (r && cancel->cancelled()) {
      removeAll(r->variants, media.path);
      r = std::unexpected(MediaError::cancelled());
    }
    if (!r) return done(std::unexpected(r.error()));
    std::optional<QString> sourceId;
    // The copy has to be made before the message is sent, because its id goes along with the
    // message. The policy is read again here, so a setting changed during the encode counts.
    if (wantsHdLater(planned, self->_policy()))
      sourceId = self->_files.keepSource(media.path, media.kind);
    OutgoingMedia out = *r;
    self->_media.sendMedia(chatId, out, caption, quality, replyToId, sourceId, SendOptions{},
                          guarded<ChatMessage>(self, [self, out, media, sourceId,
                                                      done](MessagingResult<ChatMessage> m) {
                            if (!m) {
                              // Refused: no message holds the encoded copies or the kept source.
                              removeAll(out.variants, media.path);
                              if (sourceId && self) self->_files.dropSource(*sourceId);
                              MediaError e = MediaError::failed(m.error().message);
                              e.send = m.error();
                              return done(std::unexpected(std::move(e)));
                            }
                            // Only messages with a timer are recorded. forget() uses the record to
                            // delete their encoded files and kept source; for other messages it
                            // finds nothing and leaves the files alone. The person's own file is
                            // left out of the list.
                            if (m->expiresInS > 0) {
                              Sent rec;
                              for (const auto& [_, p] : out.variants)
                                if (p != media.path) rec.paths << p;
                              rec.sourceId = sourceId;
                              self->_sent[m->id] = rec;
                            }
                            done(*m);
                          }));
  };
  serial(
      [self, media, planned, cancel, bubble, afterEncode](std::function<void()> finished) mutable {
        if (!self) return finished();
        // A cancelled item still waits for its turn, but then ends without an encode. finished()
        // must be called here too, or the queue would stop.
        if (cancel->cancelled()) {
          finished();
          return afterEncode(std::unexpected(MediaError::cancelled()));
        }
        auto whenEncoded = [finished, afterEncode](MediaResult<OutgoingMedia> r) mutable {
          // The queue is released when the encode ends, not when the repository answers, so a slow
          // send does not hold up the next encode. Since next() runs from the event loop,
          // afterEncode() is still entered before the next job starts.
          finished();
          afterEncode(std::move(r));
        };
        if (media.kind == AttachmentKind::Image)
          self->encodeImage(media, planned, std::move(whenEncoded));
        else
          self->encodeVideo(media, planned, cancel, bubble, std::move(whenEncoded));
      });
}

// Sends the person's own file without a copy or an encode. It does not wait in the queue, so it
// can reach the repository ahead of encodes asked for earlier. A file of exactly kMaxMediaBytes
// passes.
void MediaSender::sendOriginal(const QString& chatId, const PickedMedia& media,
                               std::optional<QString> caption, std::optional<QString> replyToId,
                               MediaReply<ChatMessage> done) {
  if (media.size > kMaxMediaBytes) return done(std::unexpected(MediaError::tooLarge()));
  if (!QFileInfo(media.path).isFile())
    return done(std::unexpected(MediaError::failed(QStringLiteral("the file cannot be read"))));
  OutgoingMedia out;
  // A photo or video sent as an original also travels as a File: it keeps its own type and name
  // but gets no dimensions or thumbnail.
  out.kind = AttachmentKind::File;
  out.mimeType = media.mimeType;
  out.variants = {{MediaQuality::Original, media.path}};
  out.fileName = media.name;
  _media.sendMedia(chatId, out, caption, SendQuality::Original, replyToId, std::nullopt,
                  SendOptions{}, guarded<ChatMessage>(this, [done](MessagingResult<ChatMessage> m) {
                    if (m) return done(*m);
                    MediaError e = MediaError::failed(m.error().message);
                    e.send = m.error();
                    done(std::unexpected(std::move(e)));
                  }));
}

void MediaSender::encodeImage(const PickedMedia& media, const std::set<MediaQuality>& plan,
                              MediaReply<OutgoingMedia> done) {
  _encoder.encodeImage(media.path, std::vector(plan.begin(), plan.end()), _files.outDir(),
                       [media, done](MediaResult<EncodedImage> r) {
                         if (!r) return done(std::unexpected(r.error()));
                         OutgoingMedia out;
                         out.kind = AttachmentKind::Image;
                         // The encoder writes JPEG whatever the source was, so the type is set
                         // here and not taken from the picked file, while the file name stays as
                         // picked.
                         out.mimeType = QStringLiteral("image/jpeg");
                         out.variants = r->paths;
                         out.fileName = media.name;
                         // A size below 1 is treated as unknown, and the message's width and
                         // height stay unset.
                         if (r->width >= 1 && r->height >= 1) {
                           out.width = r->width;
                           out.height = r->height;
                         }
                         if (!r->thumbnail.isEmpty()) out.thumbnail = r->thumbnail;
                         done(out);
                       });
}

// Probes the video first, for its size, length and thumbnail, then encodes the planned variants in
// a chain. `out` is shared by the steps and collects one path per variant; it reaches `done` only
// after the last one. The first failure ends the chain.
void MediaSender::encodeVideo(const PickedMedia& media, const std::set<MediaQuality>& plan,
                              std::shared_ptr<EncodeCancel> cancel, QPointer<PreparingSend> item,
                              MediaReply<OutgoingMedia> done) {
  QPointer<MediaSender> self(this);
  _encoder.probeVideo(media.path,
                      [self, media, plan, cancel, item, done](MediaResult<VideoInfo> info) {
                        if (!self) return;
                        if (!info) return done(std::unexpected(info.error()));
                        auto out = std::make_shared<OutgoingMedia>();
                        out->kind = AttachmentKind::Video;
                        out->fileName = media.name;
                        if (info->width >= 1 && info->height >= 1) {
                          out->width = info->width;
                          out->height = info->height;
                        }
                        out->durationMs = info->durationMs;
                        out->thumbnail = info->thumbnail;
                        if (plan.count(MediaQuality::Original)) {
                          if (info->fileSize > kMaxMediaBytes || media.size > kMaxMediaBytes)
                            return done(std::unexpected(MediaError::tooLarge()));
                          out->mimeType = media.mimeType;
                          out->variants = {{MediaQuality::Original, media.path}};
                          return done(*out);
                        }
                        out->mimeType = QStringLiteral("video/mp4");
                        const std::vector<MediaQuality> order(plan.begin(), plan.end());
                        const QString dir = self->_files.outDir();
                        // One variant after the other; each reports its share of the progress.
                        auto step = std::make_shared<std::function<void(size_t)>>();
                        *step = [self, media, order, dir, cancel, item, out, done,
                                 weak = std::weak_ptr(step)](size_t i) {
                          // The function holds only a weak pointer to itself, since a strong one
                          // would form a cycle and never be freed. The strong one taken here goes
                          // into the reply below and keeps the chain alive until the next step.
                          auto again = weak.lock();
                          if (!self || !again) return;
                          if (i == order.size()) return done(*out);
                          const QString path = dir + QStringLiteral("/vid%1-").arg(uniqueMicros()) +
                                               mediaQualityName(order[i]) + QStringLiteral(".mp4");
                          const double n = double(order.size());
                          self->_encoder.encodeVideo(
                              media.path, order[i], path, cancel,
                              [item, i, n](double p) {
                                // Each variant fills an equal share of the bar. With two variants,
                                // half of the second one gives (1 + 0.5) / 2 = 0.75.
                                if (item) item->setProgress((double(i) + p) / n);
                              },
                              [again, out, order, i, done, media](MediaResult<QString> r) {
                                // The size is known only after the encode, so a file above the
                                // limit is deleted here and then handled like any other failure.
                                if (r && fileSize(*r) > kMaxMediaBytes) {
                                  QFile::remove(*r);
                                  r = std::unexpected(MediaError::tooLarge());
                                }
                                if (!r) {
                                  // The variants finished earlier are removed as well: the message
                                  // is sent with all of its planned variants or not at all.
                                  removeAll(out->variants, media.path);
                                  return done(std::unexpected(r.error()));
                                }
                                out->variants[order[i]] = *r;
                                (*again)(i + 1);
                              });
                        };
                        // The steps live on in the encoder's pending reply, which holds them.
                        (*step)(0);
                      });
}

// Called when a message is removed. The record is taken out before the files are deleted, so a
// second call for the same id does nothing, and neither does one for a message that was never
// recorded.
void MediaSender::forget(const QString& messageId) {
  const auto it = _sent.find(messageId);
  if (it == _sent.end()) return;
  const Sent rec = it->second;
  _sent.erase(it);
  for (const QString& p : rec.paths)
    if (QFileInfo::exists(p)) QFile::remove(p);
  if (rec.sourceId) _files.dropSource(*rec.sourceId);
}

// Makes the HD version from the kept source and adds it to a message already sent. It shares the
// queue with normal sends and so waits behind them. An id whose entry or copy is gone ends
// quietly. The source is dropped only once the repository has accepted the variant; after a failed
// encode it stays for another ask.
void MediaSender::onHdWanted(const QString& messageId, const QString& sourceId) {
  const auto src = _files.source(sourceId);
  if (!src) return;
  const auto [kind, path] = *src;
  QPointer<MediaSender> self(this);
  auto add = [self, messageId, sourceId](MediaResult<QString> r) {
    if (!self) return;
    if (!r) return startupLog(QStringLiteral("HD later failed: ") + r.error().message);
    self->_media.addHdVariant(
        messageId, *r, guardedDone(self, [self, sourceId, hd = *r](Done d) {
          if (!d) {
            // Refused: the message never holds this copy; the source stays for another ask.
            QFile::remove(hd);
            return startupLog(QStringLiteral("HD later failed: ") + d.error().message);
          }
          self->_files.dropSource(sourceId);
        }));
  };
  serial([self, kind, path, add](std::function<void()> finished) mutable {
    if (!self) return finished();
    // As in send(), the queue goes on as soon as the encode ends, before the repository is asked.
    auto whenDone = [finished, add](MediaResult<QString> r) mutable {
      finished();
      add(std::move(r));
    };
    if (kind == AttachmentKind::Image) {
      self->_encoder.encodeImage(
          path, {MediaQuality::Hd}, self->_files.outDir(),
          [whenDone](MediaResult<EncodedImage> r) mutable {
            if (!r) return whenDone(std::unexpected(r.error()));
            const auto it = r->paths.find(MediaQuality::Hd);
            if (it == r->paths.end())
              return whenDone(std::unexpected(MediaError::failed(QStringLiteral("no HD image"))));
            whenDone(it->second);
          });
    } else {
      const QString out =
          self->_files.outDir() + QStringLiteral("/vid%1-hd.mp4").arg(uniqueMicros());
      // The cancel flag is a fresh one that nobody else holds, so this encode is not stopped
      // through it.
      self->_encoder.encodeVideo(path, MediaQuality::Hd, out, std::make_shared<EncodeCancel>(), {},
                                 whenDone);
    }
  });
}

// ---- providers ----------------------------------------------------------------------

MediaSenderHolder::MediaSenderHolder(MessagingSession& session, SessionPort<MediaPort>& media,
                                     SessionPort<ServiceLinkPort>& link, MediaEncoder& encoder,
                                     MediaFiles& files, std::function<MediaPolicy()> policy,
                                     std::function<NetworkType()> network, QObject* parent)
    : QObject(parent),
      _session(session),
      _media(media),
      _link(link),
      _encoder(encoder),
      _files(files),
      _policy(std::move(policy)),
      _network(std::move(network)) {
  build();
  connect(&_session, &MessagingSession::changed, this, &MediaSenderHolder::build);
}

// Runs once at construction and again at each session change, because a sender is bound to the
// ports of its session. Replacing it destroys the old one, whose pending callbacks then find a
// null QPointer, and the new one starts with an empty queue.
void MediaSenderHolder::build() {
  _sender = std::make_unique<MediaSender>(*_media, *_link, _encoder, _files, _policy, _network);
  // A message that left (its timer ran out, or it was deleted) takes its encoded files along.
  connect(&_session.events(), &MessagingEvents::event, _sender.get(),
          [s = _sender.get()](const MessagingEvent& e) {
            if (e.kind == MessagingEvent::Kind::MessageRemoved) s->forget(e.messageId);
          });
}

HdLater::HdLater(MessagingSession& session, MediaSenderHolder& senders, QObject* parent)
    : QObject(parent), _session(session), _senders(senders) {
  subscribe();
  connect(&_session, &MessagingSession::changed, this, &HdLater::subscribe);
}

void HdLater::subscribe() {
  // The events object may be the same one after a change, and a second connection to it would
  // start each HD encode twice. On the first call there is nothing to disconnect, which does no
  // harm.
  disconnect(_sub);
  _sub = connect(&_session.events(), &MessagingEvents::event, this,
                 [this](const MessagingEvent& e) {
                   if (e.kind == MessagingEvent::Kind::HdVariantWanted)
                     _senders.sender().onHdWanted(e.messageId, e.sourceId);
                 });
}

const Provider<MediaFilesHolder> mediaFilesProvider{
    "mediaFilesProvider", [](ProviderScope& s) {
      auto files = std::make_unique<DiskMediaFiles>(preferencesOf(s));
      // Old sources are cleared once, when the provider is built, before anyone can ask for one.
      files->prune();
      return std::make_unique<MediaFilesHolder>(std::move(files));
    }};

const Provider<MediaSenderHolder> mediaSenderProvider{
    "mediaSenderProvider", [](ProviderScope& s) {
      // The two sources are captured by reference and asked again for each plan, so a changed
      // setting or network counts from the next send on, without a new sender.
      auto& policy = s.read(mediaPolicyProvider);
      auto& network = s.read(networkTypeProvider);
      return std::make_unique<MediaSenderHolder>(
          s.read(messagingSessionProvider), s.read(mediaPortProvider),
          s.read(serviceLinkPortProvider), s.read(mediaEncoderProvider),
          s.read(mediaFilesProvider).files(), [&policy] { return policy.policy(); },
          [&network] { return network.type(); });
    }};

const Provider<HdLater> hdLaterProvider{"hdLaterProvider", [](ProviderScope& s) {
                                          return std::make_unique<HdLater>(
                                              s.read(messagingSessionProvider),
                                              s.read(mediaSenderProvider));
                                        }};

}  // namespace orlind::app
