#pragma once

// Turns a picked, pasted or dropped file into an outgoing media message: it
// classifies the file, plans the quality variants from the send quality, the
// media policy, the network type and the measured upload speed, has the
// encoder make them one item at a time (one serial chain for every send and
// every HD-later job), optionally keeps the source for a later HD variant, and
// hands the result to the repository. It also owns the "media_out" and
// "media_sources" folders under the application-support folder. Event loop only.

#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "shell/state/provider.h"
#include "data/media/media_encoder.h"
#include "data/messaging/media_types.h"
#include "data/messaging/session_ports.h"

namespace orlind::app {

class SharedPreferences;

// Larger upload files are refused.
inline constexpr qint64 kMaxMediaBytes = 100'000'000;

// The MIME type of a file name by its extension; "application/octet-stream" for any other.
QString mimeForName(const QString& name);

struct PickedMedia {
  QString path;
  QString name;
  AttachmentKind kind = AttachmentKind::File;  // image, video or file
  QString mimeType;
  qint64 size = 0;  // 0 when the file cannot be read

  static PickedMedia fromPath(const QString& path, std::optional<QString> name = std::nullopt);
};

// One item being prepared: the bubble shown while it encodes reads the progress.
class PreparingSend : public QObject {
  Q_OBJECT
  Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
  Q_PROPERTY(QString name READ name CONSTANT)
 public:
  explicit PreparingSend(PickedMedia media, QObject* parent = nullptr)
      : QObject(parent), _media(std::move(media)), _cancel(std::make_shared<EncodeCancel>()) {}
  double progress() const { return _progress; }
  void setProgress(double p);
  QString name() const { return _media.name; }
  const PickedMedia& media() const { return _media; }
  const std::shared_ptr<EncodeCancel>& cancel() const { return _cancel; }
  Q_INVOKABLE void cancelSend() { _cancel->cancel(); }

 signals:
  void progressChanged();

 private:
  PickedMedia _media;
  std::shared_ptr<EncodeCancel> _cancel;
  double _progress = 0;
};

// The folders of encoded media and of kept sources, and the index of the sources.
class MediaFiles {
 public:
  virtual ~MediaFiles() = default;
  virtual QString outDir() = 0;
  // Copies the file for a later HD variant; none on failure.
  virtual std::optional<QString> keepSource(const QString& path, AttachmentKind kind) = 0;
  virtual std::optional<std::pair<AttachmentKind, QString>> source(const QString& id) = 0;
  virtual void dropSource(const QString& id) = 0;
  // Drops the sources kept longer than 14 days.
  virtual void prune() = 0;
};

class DiskMediaFiles final : public MediaFiles {
 public:
  static constexpr qint64 kKeepMs = 1'209'600'000;
  // `supportDir` empty: the platform's application-support folder. `nowMs` empty: the system clock.
  DiskMediaFiles(std::shared_ptr<SharedPreferences> prefs, QString supportDir = {},
                 std::function<qint64()> nowMs = {});
  QString outDir() override;
  std::optional<QString> keepSource(const QString& path, AttachmentKind kind) override;
  std::optional<std::pair<AttachmentKind, QString>> source(const QString& id) override;
  void dropSource(const QString& id) override;
  void prune() override;
  QString sourcesDir();

 private:
  QString folder(const QString& name);
  std::shared_ptr<SharedPreferences> _prefs;
  QString _support;
  std::function<qint64()> _now;
};

struct SendPlanInputs {
  SendQuality quality = SendQuality::Auto;
  NetworkType network = NetworkType::Wifi;
  MediaPolicy policy;
  LinkSpeed speed = LinkSpeed::Unknown;
};
// The variants to produce, ascending.
std::set<MediaQuality> planVariants(const SendPlanInputs& in);
bool wantsHdLater(const std::set<MediaQuality>& variants, const MediaPolicy& policy);

// How a batch picked together is sent: on a very slow link to the chat, a
// batch that holds a video over 9,999,999 bytes goes at `sd`, its videos as
// the low variant only; otherwise at `auto`.
struct BatchQuality {
  SendQuality quality = SendQuality::Auto;
  bool lowOnlyVideos = false;
};
BatchQuality batchQuality(const std::vector<PickedMedia>& batch, LinkSpeed chatSpeed);

class MediaSender : public QObject {
  Q_OBJECT
 public:
  // `link` tells how fast the upload is, which picks the variants.
  MediaSender(MediaPort& media, ServiceLinkPort& link, MediaEncoder& encoder, MediaFiles& files,
              std::function<MediaPolicy()> policy, std::function<NetworkType()> network,
              QObject* parent = nullptr);
  ~MediaSender() override;

  // `item` must stay alive until `done` runs (the caller owns the bubble).
  void send(const QString& chatId, const PickedMedia& media, std::optional<QString> caption,
            SendQuality quality, bool lowOnly, PreparingSend* item,
            std::optional<QString> replyToId, MediaReply<ChatMessage> done);
  std::set<MediaQuality> plan(const PickedMedia& media, SendQuality quality) const;
  // Deletes the encoded files kept for a message with a timer, and its kept source.
  void forget(const QString& messageId);
  // Makes and adds the HD variant that the core asks for.
  void onHdWanted(const QString& messageId, const QString& sourceId);
  // Encodes still queued or running, HD-later jobs included.
  int pendingJobs() const { return int(_jobs.size()) + (_running ? 1 : 0); }

 private:
  using Job = std::function<void(std::function<void()> finished)>;
  void serial(Job job);
  void next();
  void encodeImage(const PickedMedia& media, const std::set<MediaQuality>& plan,
                   MediaReply<OutgoingMedia> done);
  void encodeVideo(const PickedMedia& media, const std::set<MediaQuality>& plan,
                   std::shared_ptr<EncodeCancel> cancel, QPointer<PreparingSend> item,
                   MediaReply<OutgoingMedia> done);
  void sendOriginal(const QString& chatId, const PickedMedia& media, std::optional<QString> caption,
                    std::optional<QString> replyToId, MediaReply<ChatMessage> done);

  struct Sent {
    QStringList paths;
    std::optional<QString> sourceId;
  };

  MediaPort& _media;
  ServiceLinkPort& _link;
  MediaEncoder& _encoder;
  MediaFiles& _files;
  std::function<MediaPolicy()> _policy;
  std::function<NetworkType()> _network;
  std::deque<Job> _jobs;
  bool _running = false;
  std::map<QString, Sent> _sent;
};

// The sender over the current session: rebuilt when the session is replaced.
// A removed message's encoded files are forgotten.
class MediaSenderHolder : public QObject {
  Q_OBJECT
 public:
  MediaSenderHolder(MessagingSession& session, SessionPort<MediaPort>& media,
                    SessionPort<ServiceLinkPort>& link, MediaEncoder& encoder, MediaFiles& files,
                    std::function<MediaPolicy()> policy, std::function<NetworkType()> network,
                    QObject* parent = nullptr);
  MediaSender& sender() const { return *_sender; }

 private:
  void build();
  MessagingSession& _session;
  SessionPort<MediaPort>& _media;
  SessionPort<ServiceLinkPort>& _link;
  MediaEncoder& _encoder;
  MediaFiles& _files;
  std::function<MediaPolicy()> _policy;
  std::function<NetworkType()> _network;
  std::unique_ptr<MediaSender> _sender;
};

// Owns the disk media files; prunes old kept sources once when created.
class MediaFilesHolder : public QObject {
  Q_OBJECT
 public:
  explicit MediaFilesHolder(std::unique_ptr<MediaFiles> files, QObject* parent = nullptr)
      : QObject(parent), _files(std::move(files)) {}
  MediaFiles& files() const { return *_files; }

 private:
  std::unique_ptr<MediaFiles> _files;
};

// Listens to the session's events and hands each HD-variant request to the sender.
class HdLater : public QObject {
  Q_OBJECT
 public:
  HdLater(MessagingSession& session, MediaSenderHolder& senders, QObject* parent = nullptr);

 private:
  void subscribe();
  MessagingSession& _session;
  MediaSenderHolder& _senders;
  QMetaObject::Connection _sub;
};

extern const Provider<MediaFilesHolder> mediaFilesProvider;
extern const Provider<MediaSenderHolder> mediaSenderProvider;
extern const Provider<HdLater> hdLaterProvider;

}  // namespace orlind::app
