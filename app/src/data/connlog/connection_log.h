#pragma once

// The connection log: the app's journal of connection-related events.
//
// Any code records an event with `connLog(kind, fields)`. The app-wide
// `ConnectionLogger` cleans the fields, keeps the events not yet sent in
// memory (at most 2000 lines, 1,048,576 size units), mirrors them in a
// JSON-lines file in the application-support folder and keeps the newest 200
// for the technical log (`recentEvents`). Everything runs on the event loop;
// disk writes are synchronous, so they are serialised by construction.
//
// A line's size is its length in UTF-16 code units plus one for its line end.

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "shell/simulation_clock.h"
#include "shell/state/provider.h"

namespace orlind::app {

using ConnLogFields = QList<std::pair<QString, QVariant>>;

// Where the pending lines are mirrored.
class ConnectionLogFile {
 public:
  virtual ~ConnectionLogFile() = default;
  // Appends each line and a line feed; nothing for an empty list.
  virtual std::expected<void, QString> append(const QStringList& lines) = 0;
  // Replaces the file with these lines (through a ".tmp" file and a rename).
  virtual std::expected<void, QString> rewrite(const QStringList& lines) = 0;
  // The file's non-empty lines; none when it does not exist.
  virtual std::expected<QStringList, QString> readLines() = 0;
};

// One file path. The folder is created private (0700), the file 0600.
class IoConnectionLogFile : public ConnectionLogFile {
 public:
  // A longer file is not ours (we keep it near 1 MiB); it is not read.
  static constexpr qint64 kMaxReadBytes = 4 * 1024 * 1024;

  explicit IoConnectionLogFile(QString path) : _path(std::move(path)) {}
  std::expected<void, QString> append(const QStringList& lines) override;
  std::expected<void, QString> rewrite(const QStringList& lines) override;
  std::expected<QStringList, QString> readLines() override;
  const QString& path() const { return _path; }

 private:
  QString _path;
};

// "connlog" + profile suffix + ".jsonl" in the application-support folder,
// which is asked for once, on first use.
class AppSupportConnectionLogFile : public ConnectionLogFile {
 public:
  explicit AppSupportConnectionLogFile(std::function<QString()> supportFolder = {});
  std::expected<void, QString> append(const QStringList& lines) override;
  std::expected<void, QString> rewrite(const QStringList& lines) override;
  std::expected<QStringList, QString> readLines() override;

 private:
  IoConnectionLogFile& file();
  std::function<QString()> _supportFolder;
  std::optional<IoConnectionLogFile> _file;
};

class ConnectionLogger : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxPendingLines = 2000;
  static constexpr qint64 kMaxPendingSize = 1'048'576;
  static constexpr int kRecentLines = 200;
  static constexpr int kDiskDelayMs = 1000;
  static constexpr int kMaxFields = 16;
  static constexpr int kMaxTextCodePoints = 64;
  static constexpr double kNumberLimit = 1e12;

  using Sink = std::function<void(const QString&)>;

  // `sink` receives the logger's own problems ("connlog: ..."); the start-up
  // log when empty.
  ConnectionLogger(std::unique_ptr<ConnectionLogFile> file, std::shared_ptr<SimulationClock> clock,
                   Sink sink = {}, QObject* parent = nullptr);
  ~ConnectionLogger() override;

  // Records one event; never throws.
  void add(const QString& kind, const ConnLogFields& fields = {});
  void add(const QString& kind, const QVariantMap& fields);
  // Loads the file (once), then enables disk writes and writes at once.
  void start();
  // No timer fires afterwards; one last write puts the unwritten lines on disk.
  void stop();

  // The newest lines, oldest first, decoded.
  QList<QJsonObject> recentEvents() const;
  int pendingCount() const { return static_cast<int>(_pending.size()); }
  QStringList pendingLines() const;

  static ConnLogFields cleanFields(const ConnLogFields& fields);
  // {"at":..,"kind":..,<fields>} on one line, no spaces, UTF-8 as it is.
  static QString eventLine(qint64 atMs, const QString& kind, const ConnLogFields& cleaned);
  static qint64 lineSize(const QString& line) { return line.size() + 1; }

 private:
  void trim();
  void scheduleWrite(int delayMs);
  void writeNow();
  void log(const QString& text) const;

  std::unique_ptr<ConnectionLogFile> _file;
  std::shared_ptr<SimulationClock> _clock;
  Sink _sink;
  std::deque<QString> _pending;
  qint64 _pendingSize = 0;
  std::deque<QString> _recent;
  int _unwritten = 0;
  bool _rewriteNeeded = false;
  qint64 _fileSize = 0;
  std::optional<SimulationClock::TimerId> _diskTimer;
  bool _started = false;
  bool _diskEnabled = false;
  bool _stopped = false;
};

// Records an event with the app-wide logger; nothing without one. Never fails.
void connLog(const QString& kind, const QVariantMap& fields = {});
// The logger `connLog` uses (null for none); the provider sets and clears it.
ConnectionLogger* appConnectionLogger();
void setAppConnectionLogger(ConnectionLogger* logger);

extern const Provider<ConnectionLogger> connectionLogProvider;

}  // namespace orlind::app
