#pragma once
// The service's voicemail: voice messages that callers left while the secretary could not
// take the call. "/v1/pstn/voicemail" lists them, ".../<id>/audio" gives one message's audio
// and DELETE ".../<id>" removes it; every request carries the device token as a bearer
// credential. Servers are tried in order: one that cannot be reached is closed at once and
// the next one is tried; the first that answers decides, whatever its status. A body is read
// with at most 20 s between its chunks and refused with 413 once it passes 12 MiB, which
// also ends the walk. Everything answers later, on the event loop.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orlind::app {
class ModelTransport;
}

namespace orlind::app::secretary {

inline constexpr qint64 kVoicemailMaxBytes = 12 * 1024 * 1024;

struct VoicemailEntry {
  QString id;                   // 32 lower-case hexadecimal characters
  std::optional<QString> from;  // "+" and 6 to 15 digits
  QDateTime receivedAt;         // UTC
  int durationMs = 0;           // 0 when the service gave none
  QString mime;                 // "audio/mpeg" or "audio/wav"
  bool operator==(const VoicemailEntry&) const = default;
};

// A request that got an answer other than the one wanted (`http`, with its status), or none
// at all (`failed`: no server could be reached, a bad id, ...).
struct VoicemailError {
  enum class Kind { http, failed };
  Kind kind = Kind::failed;
  int status = 0;
  QString detail;
  static VoicemailError http(int status) { return {Kind::http, status, {}}; }
  static VoicemailError failed(QString why) { return {Kind::failed, 0, std::move(why)}; }
  // "VoicemailHttpError(<status>)" for an HTTP error, else the failure's own text.
  QString text() const;
};

template <class T>
using VoicemailResult = std::expected<T, VoicemailError>;
template <class T>
using VoicemailReply = std::function<void(VoicemailResult<T>)>;

bool isVoicemailId(const QString& id);

// The entries of a list answer that can be delivered, in the service's order: objects with
// a valid id and a readable "received_at", at most 12 MiB. Anything else gives none.
std::vector<VoicemailEntry> parseVoicemailList(const QByteArray& body);

// The duration in milliseconds and a 64-level waveform (0..255) of a 16-bit PCM or 8-bit
// mu-law WAV file; (0, 64 zeros) for anything it cannot read.
std::pair<int, std::vector<int>> wavInfo(const QByteArray& bytes);

class VoicemailApi {
 public:
  virtual ~VoicemailApi() = default;
  virtual void list(VoicemailReply<std::vector<VoicemailEntry>> done) = 0;
  virtual void audio(const QString& id, VoicemailReply<QByteArray> done) = 0;
  // 200, 204 and 404 all count as removed.
  virtual void remove(const QString& id, VoicemailReply<void> done) = 0;
};

class HttpVoicemailApi final : public VoicemailApi {
 public:
  using Transports = std::function<std::shared_ptr<ModelTransport>()>;
  // `transports` makes one transport a request (tests pass their own); default: the app's.
  HttpVoicemailApi(QStringList servers, QString token,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20),
                   Transports transports = {});

  void list(VoicemailReply<std::vector<VoicemailEntry>> done) override;
  void audio(const QString& id, VoicemailReply<QByteArray> done) override;
  void remove(const QString& id, VoicemailReply<void> done) override;

  using Answer = std::pair<int, QByteArray>;
  void call(const QByteArray& method, const QString& path, VoicemailReply<Answer> done);

 private:
  QStringList _servers;
  QString _token;
  std::chrono::milliseconds _timeout;
  Transports _transports;
};

}  // namespace orlind::app::secretary
