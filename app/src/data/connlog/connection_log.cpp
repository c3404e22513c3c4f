/*
 * Turns events into single JSON lines, holds a bounded queue of them in memory and mirrors that
 * queue to disk. An event goes from connLog through add, which cleans its fields and freezes them
 * as text, into _pending and _recent; trim then holds the queue to its limits and scheduleWrite
 * decides when writeNow runs. writeNow appends the newest lines, counted by _unwritten, or
 * replaces the whole file with _pending. Disk writes begin once start has loaded the old lines
 * ahead of the new ones, and stop saves what still waits.
 */
#include "data/connlog/connection_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QMetaType>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <unistd.h>

#include "shell/profile.h"
#include "shell/startup_log.h"
#include "data/messaging/session_ports.h"
#include "data/messaging/messaging_clock.h"
#include "data/messaging/messenger_opening.h"

namespace orlind::app {

namespace {

constexpr QFileDevice::Permissions kFilePerms = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Permissions are narrowed just for a folder created here; an existing one keeps its own, and so
// do the parents that mkpath creates on the way.
std::expected<void, QString> makeFolder(const QString& path) {
  const QString folder = QFileInfo(path).absolutePath();
  if (QFileInfo(folder).isDir()) return {};
  if (!QDir().mkpath(folder)) return std::unexpected(QStringLiteral("cannot create the folder"));
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return {};
}

// An empty list writes zero bytes and succeeds, which lets rewrite leave an empty file.
std::expected<void, QString> writeLines(QFile& f, const QStringList& lines) {
  QByteArray bytes;
  for (const QString& line : lines) {
    bytes += line.toUtf8();
    bytes += '\n';
  }
  if (f.write(bytes) != bytes.size() || !f.flush()) return std::unexpected(f.errorString());
  // flush hands the bytes to the operating system; fsync waits until it has written them out, so
  // rewrite renames the temporary file after its content is on disk.
  if (::fsync(f.handle()) != 0) return std::unexpected(QStringLiteral("cannot flush to disk"));
  return {};
}

bool isIntegerType(int id) {
  switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
      return true;
    default:
      return false;
  }
}

bool isControl(char16_t c) { return c < 0x20 || c == 0x7F; }

// Control runs become one space; trimmed; at most 64 code points.
QString cleanText(const QString& in) {
  // For example, "a\r\n\tb" becomes "a b": the first control character of a run adds the space and
  // the rest add nothing.
  QString out;
  out.reserve(in.size());
  bool inRun = false;
  for (QChar ch : in) {
    if (isControl(ch.unicode())) {
      if (!inRun) out += QLatin1Char(' ');
      inRun = true;
    } else {
      out += ch;
      inRun = false;
    }
  }
  // Trimming before the count keeps outer spaces from using up the 64 code points.
  out = out.trimmed();
  int units = 0;
  int points = 0;
  while (units < out.size() && points < ConnectionLogger::kMaxTextCodePoints) {
    // A surrogate pair counts as one code point and is not split: 70 emoji of two units each are
    // cut to 128 units. A lone surrogate counts as one too.
    const bool pair = out.at(units).isHighSurrogate() && units + 1 < out.size() &&
                      out.at(units + 1).isLowSurrogate();
    units += pair ? 2 : 1;
    ++points;
  }
  // The cut can land just behind a space, hence the second trim.
  if (units < out.size()) out = out.left(units).trimmed();
  return out;
}

QString textForm(const QVariant& v) {
  if (v.metaType().flags() & QMetaType::IsEnumeration) {
    // Registered enumerations convert to their member name.
    const QString name = v.toString();
    if (!name.isEmpty()) return name;
    return QString::number(v.toLongLong());
  }
  // Handled before the general conversion, because QVariant gives an empty string for a list that
  // does not have exactly one entry.
  if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QLatin1Char(','));
  if (v.canConvert<QString>()) {
    const QString s = v.toString();
    // An empty result from a type other than QString says nothing about the value, so it goes on
    // to the JSON form, as maps and lists do.
    if (!s.isEmpty() || v.typeId() == QMetaType::QString) return s;
  }
  const QJsonValue j = QJsonValue::fromVariant(v);
  if (j.isArray()) return QString::fromUtf8(QJsonDocument(j.toArray()).toJson(QJsonDocument::Compact));
  if (j.isObject()) return QString::fromUtf8(QJsonDocument(j.toObject()).toJson(QJsonDocument::Compact));
  return v.toString();
}

// Accepts 1 to 24 characters, a lower-case letter first, then lower-case letters, digits or
// underscores: "after_s" passes, "2ms" and "Ms" do not.
bool keyAllowed(const QString& key) {
  if (key.isEmpty() || key.size() > 24) return false;
  const char16_t first = key.at(0).unicode();
  if (first < u'a' || first > u'z') return false;
  for (QChar ch : key) {
    const char16_t c = ch.unicode();
    if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_')) return false;
  }
  return true;
}

void appendJsonString(QString& out, const QString& s) {
  out += QLatin1Char('"');
  for (QChar ch : s) {
    const char16_t c = ch.unicode();
    switch (c) {
      case u'"': out += QLatin1String("\\\""); break;
      case u'\\': out += QLatin1String("\\\\"); break;
      case u'\n': out += QLatin1String("\\n"); break;
      case u'\r': out += QLatin1String("\\r"); break;
      case u'\t': out += QLatin1String("\\t"); break;
      default:
        if (c < 0x20) {
          out += QStringLiteral("\\u%1").arg(static_cast<int>(c), 4, 16, QLatin1Char('0'));
        } else {
          out += ch;
        }
    }
  }
  out += QLatin1Char('"');
}

// Expects a finite value, which cleanFields ensures, since JSON has no form for NaN or infinity. 5
// is written as 5.0, while 0.1 takes the shortest text that reads back as the same double.
void appendReal(QString& out, double d) {
  char buf[64];
  if (d == std::trunc(d) && std::fabs(d) <= ConnectionLogger::kNumberLimit) {
    // Whole reals keep their decimal point, so they read back as reals.
    std::snprintf(buf, sizeof buf, "%.1f", d);
    out += QLatin1String(buf);
    return;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  out += QLatin1String(buf, static_cast<int>(r.ptr - buf));
}

}  // namespace

// ---- the file ----

std::expected<void, QString> IoConnectionLogFile::append(const QStringList& lines) {
  if (lines.isEmpty()) return {};
  if (auto made = makeFolder(_path); !made) return made;
  QFile f(_path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append, kFilePerms)) return std::unexpected(f.errorString());
  // The mode given to open applies when the file is created; this call also narrows a file that
  // was already there.
  f.setPermissions(kFilePerms);
  return writeLines(f, lines);
}

std::expected<void, QString> IoConnectionLogFile::rewrite(const QStringList& lines) {
  if (auto made = makeFolder(_path); !made) return made;
  const QString tmp = _path + QStringLiteral(".tmp");
  // A left-over (or planted) temporary file is removed, never written through.
  QFile::remove(tmp);
  QFile f(tmp);
  // NewOnly makes the open fail if the path exists again after the removal above.
  if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, kFilePerms)) return std::unexpected(f.errorString());
  auto written = writeLines(f, lines);
  f.close();
  if (!written) {
    QFile::remove(tmp);
    return written;
  }
  // std::rename replaces an existing target, which QFile::rename refuses to do. Until it succeeds,
  // the old log stays in place untouched.
  if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(_path).constData()) != 0) {
    QFile::remove(tmp);
    return std::unexpected(QStringLiteral("cannot replace the log file"));
  }
  return {};
}

std::expected<QStringList, QString> IoConnectionLogFile::readLines() {
  QFileInfo info(_path);
  if (!info.exists()) return QStringList{};
  // This limit counts bytes, the logger's own counts UTF-16 units. A unit takes at most 3 bytes in
  // UTF-8, so a log of 1,048,576 units needs at most 3,145,728 bytes and stays below the 4,194,304
  // allowed here.
  if (info.size() > kMaxReadBytes) return std::unexpected(QStringLiteral("file too large"));
  QFile f(_path);
  if (!f.open(QIODevice::ReadOnly)) return std::unexpected(f.errorString());
  // Asking for one byte more than the limit reveals a file that grew after the size check.
  const QByteArray bytes = f.read(kMaxReadBytes + 1);
  if (bytes.size() > kMaxReadBytes) return std::unexpected(QStringLiteral("file too large"));
  QString text = QString::fromUtf8(bytes);
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

AppSupportConnectionLogFile::AppSupportConnectionLogFile(std::function<QString()> supportFolder)
    : _supportFolder(supportFolder ? std::move(supportFolder) : std::function<QString()>(applicationSupportFolder)) {}

// The path is built on first use and then kept, so a later change of folder or profile suffix does
// not move the log.
IoConnectionLogFile& AppSupportConnectionLogFile::file() {
  if (!_file) {
    _file.emplace(_supportFolder() + QStringLiteral("/connlog") + profileSuffix() + QStringLiteral(".jsonl"));
  }
  return *_file;
}

std::expected<void, QString> AppSupportConnectionLogFile::append(const QStringList& lines) {
  return file().append(lines);
}
std::expected<void, QString> AppSupportConnectionLogFile::rewrite(const QStringList& lines) {
  return file().rewrite(lines);
}
std::expected<QStringList, QString> AppSupportConnectionLogFile::readLines() { return file().readLines(); }

// ---- cleaning and the line ----

ConnLogFields ConnectionLogger::cleanFields(const ConnLogFields& fields) {
  // The result holds just bool, qlonglong, double and QString values, the four forms that
  // eventLine tells apart.
  ConnLogFields out;
  for (const auto& [key, value] : fields) {
    // Accepted fields are counted, so a refused key takes none of the 16 places.
    if (out.size() >= kMaxFields) break;
    // eventLine writes these two itself; a field of the same name would put the key into the
    // object twice.
    if (key == QLatin1String("at") || key == QLatin1String("kind")) continue;
    if (!keyAllowed(key)) continue;
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr) continue;
    const int type = value.typeId();
    if (type == QMetaType::Bool) {
      out.append({key, value});
    } else if (isIntegerType(type)) {
      // Unsigned 64-bit values are compared as unsigned, because one above the qlonglong range
      // could turn negative and be limited at the wrong end. A limited integer becomes a double:
      // 5,000,000,000,000 is logged as 1000000000000.0.
      if (type == QMetaType::ULongLong || type == QMetaType::ULong) {
        const qulonglong u = value.toULongLong();
        out.append({key, u > 1'000'000'000'000ULL ? QVariant(kNumberLimit) : QVariant(static_cast<qlonglong>(u))});
      } else {
        const qlonglong i = value.toLongLong();
        if (i > 1'000'000'000'000LL) {
          out.append({key, QVariant(kNumberLimit)});
        } else if (i < -1'000'000'000'000LL) {
          out.append({key, QVariant(-kNumberLimit)});
        } else {
          out.append({key, QVariant(i)});
        }
      }
    } else if (type == QMetaType::Double || type == QMetaType::Float) {
      const double d = value.toDouble();
      if (!std::isfinite(d)) continue;
      out.append({key, QVariant(std::fabs(d) > kNumberLimit ? std::copysign(kNumberLimit, d) : d)});
    } else {
      out.append({key, QVariant(cleanText(textForm(value)))});
    }
  }
  return out;
}

// Fields must come from cleanFields: a plain int, for instance, would reach the default branch and
// be quoted as text. The kind is escaped but neither shortened nor checked. An example line is
// {"at":5000,"kind":"drain_done","ms":1200,"ok":true}.
QString ConnectionLogger::eventLine(qint64 atMs, const QString& kind, const ConnLogFields& cleaned) {
  QString out = QStringLiteral("{\"at\":") + QString::number(atMs) + QStringLiteral(",\"kind\":");
  appendJsonString(out, kind);
  for (const auto& [key, value] : cleaned) {
    out += QLatin1Char(',');
    appendJsonString(out, key);
    out += QLatin1Char(':');
    switch (value.typeId()) {
      case QMetaType::Bool:
        out += value.toBool() ? QLatin1String("true") : QLatin1String("false");
        break;
      case QMetaType::LongLong:
        out += QString::number(value.toLongLong());
        break;
      case QMetaType::Double:
        appendReal(out, value.toDouble());
        break;
      default:
        appendJsonString(out, value.toString());
    }
  }
  out += QLatin1Char('}');
  return out;
}

// ---- the logger ----

ConnectionLogger::ConnectionLogger(std::unique_ptr<ConnectionLogFile> file,
                                   std::shared_ptr<SimulationClock> clock, Sink sink, QObject* parent)
    : QObject(parent), _file(std::move(file)), _clock(std::move(clock)), _sink(std::move(sink)) {}

// The timer's callback holds this, so it must be cancelled here. Nothing is written at this point;
// lines still waiting need stop beforehand.
ConnectionLogger::~ConnectionLogger() {
  if (appConnectionLogger() == this) setAppConnectionLogger(nullptr);
  if (_diskTimer) _clock->cancel(*_diskTimer);
}

// Problems go here and not through add, which would schedule another write that may fail in the
// same way.
void ConnectionLogger::log(const QString& text) const {
  if (_sink) {
    _sink(text);
  } else {
    startupLog(text);
  }
}

// A QVariantMap iterates in key order, so the fields appear sorted, and beyond 16 accepted ones
// the last in that order are dropped.
void ConnectionLogger::add(const QString& kind, const QVariantMap& fields) {
  ConnLogFields list;
  list.reserve(fields.size());
  for (auto it = fields.cbegin(); it != fields.cend(); ++it) list.append({it.key(), it.value()});
  add(kind, list);
}

void ConnectionLogger::add(const QString& kind, const ConnLogFields& fields) {
  try {
    const QString line = eventLine(_clock->now().toMSecsSinceEpoch(), kind, cleanFields(fields));
    _pending.push_back(line);
    _pendingSize += lineSize(line);
    _recent.push_back(line);
    while (_recent.size() > static_cast<size_t>(kRecentLines)) _recent.pop_front();
    // Counted before trim, which may have to lower the count again.
    ++_unwritten;
    trim();
    // The end of a call goes to disk at once so that it survives a crash.
    scheduleWrite(kind == QLatin1String("call_end") ? 0 : kDiskDelayMs);
  } catch (const std::exception& e) {
    log(QStringLiteral("connlog: add failed: ") + QString::fromUtf8(e.what()));
  } catch (...) {
    log(QStringLiteral("connlog: add failed: unknown error"));
  }
}

// Drops the oldest lines first, written or not. Lines dropped here stay in the file until its next
// rewrite. A single line above the size limit empties the queue, itself included.
void ConnectionLogger::trim() {
  while (_pending.size() > static_cast<size_t>(kMaxPendingLines)) {
    _pendingSize -= lineSize(_pending.front());
    _pending.pop_front();
  }
  while (_pendingSize > kMaxPendingSize && !_pending.empty()) {
    _pendingSize -= lineSize(_pending.front());
    _pending.pop_front();
  }
  // The unwritten lines are the tail of _pending, so the count may not exceed its length;
  // writeNow's start index would otherwise wrap below zero.
  if (_unwritten > static_cast<int>(_pending.size())) _unwritten = static_cast<int>(_pending.size());
}

// Before start this does nothing, and the lines wait in _pending.
void ConnectionLogger::scheduleWrite(int delayMs) {
  if (!_diskEnabled) return;
  if (delayMs <= 0) {
    if (_diskTimer) _clock->cancel(*_diskTimer);
    _diskTimer.reset();
    writeNow();
    return;
  }
  // A running timer is not pushed back, so one write covers all the events of its 1000 ms window
  // and a steady stream cannot delay it. After stop, an immediate write still goes through but no
  // timer is armed.
  if (_diskTimer || _stopped) return;
  _diskTimer = _clock->schedule(delayMs, [this] {
    _diskTimer.reset();
    writeNow();
  });
}

void ConnectionLogger::writeNow() {
  if (!_diskEnabled) return;
  QStringList fresh;
  qint64 freshSize = 0;
  for (size_t i = _pending.size() - static_cast<size_t>(_unwritten); i < _pending.size(); ++i) {
    fresh << _pending[i];
    freshSize += lineSize(_pending[i]);
  }
  std::expected<void, QString> done;
  // Appending leaves trimmed lines in the file, so it outgrows _pending. With 1,048,000 units on
  // disk and 700 fresh ones the sum passes 1,048,576, and the rewrite shrinks the file to the
  // queue.
  if (_rewriteNeeded || _fileSize + freshSize > kMaxPendingSize) {
    const QStringList all = pendingLines();
    _rewriteNeeded = false;
    _unwritten = 0;
    done = _file->rewrite(all);
    if (done) _fileSize = _pendingSize;
  } else if (!fresh.isEmpty()) {
    // The count is cleared even if the write then fails: the failure sets _rewriteNeeded, and the
    // next write carries the whole queue, these lines included.
    _unwritten = 0;
    done = _file->append(fresh);
    if (done) _fileSize += freshSize;
  }
  if (!done) {
    _rewriteNeeded = true;
    log(QStringLiteral("connlog: write failed: ") + done.error());
  }
}

void ConnectionLogger::start() {
  if (_started) return;
  _started = true;
  auto read = _file->readLines();
  if (read) {
    std::deque<QString> valid;
    qint64 readSize = 0;
    bool damaged = false;
    for (const QString& line : *read) {
      // Damaged lines count as well, since they occupy the file until it is rewritten.
      readSize += lineSize(line);
      QJsonParseError error{};
      const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
      if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        damaged = true;
        continue;
      }
      valid.push_back(line);
    }
    if (damaged || valid.size() > static_cast<size_t>(kMaxPendingLines)) _rewriteNeeded = true;
    for (const QString& line : valid) _pendingSize += lineSize(line);
    // Events recorded before the load stay after the loaded ones.
    const size_t keep = std::min(valid.size(), static_cast<size_t>(kRecentLines));
    // With 150 loaded lines and 60 early events, 210 are held for a moment and the 10 oldest
    // loaded ones go.
    _recent.insert(_recent.begin(), valid.end() - static_cast<std::ptrdiff_t>(keep), valid.end());
    while (_recent.size() > static_cast<size_t>(kRecentLines)) _recent.pop_front();
    // Inserting at the front leaves _unwritten correct, because it counts from the back.
    _pending.insert(_pending.begin(), valid.begin(), valid.end());
    _fileSize = readSize;
    trim();
  } else {
    // With the content unknown, the write below replaces the file by the pending lines, even when
    // there are none.
    _rewriteNeeded = true;
    log(QStringLiteral("connlog: load failed: ") + read.error());
  }
  // Set after the load: lines written earlier would be read back and queued a second time.
  _diskEnabled = true;
  writeNow();
}

void ConnectionLogger::stop() {
  _stopped = true;
  if (_diskTimer) _clock->cancel(*_diskTimer);
  _diskTimer.reset();
  writeNow();
}

QStringList ConnectionLogger::pendingLines() const {
  QStringList out;
  out.reserve(static_cast<qsizetype>(_pending.size()));
  for (const QString& line : _pending) out << line;
  return out;
}

// Parses the stored text again on each call. trim does not touch _recent, so an event can show
// here after leaving the queue.
QList<QJsonObject> ConnectionLogger::recentEvents() const {
  QList<QJsonObject> out;
  for (const QString& line : _recent) {
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8());
    if (doc.isObject()) out << doc.object();
  }
  return out;
}

// ---- the app-wide logger ----

namespace {
// Not owned. A logger clears it on destruction if it still points to that logger, so a successor's
// entry survives.
ConnectionLogger* g_appLogger = nullptr;
}  // namespace

ConnectionLogger* appConnectionLogger() { return g_appLogger; }
void setAppConnectionLogger(ConnectionLogger* logger) { g_appLogger = logger; }

void connLog(const QString& kind, const QVariantMap& fields) {
  // Needed besides the handling inside add, whose map overload builds its list before entering the
  // guarded part.
  try {
    if (g_appLogger) g_appLogger->add(kind, fields);
  } catch (...) {
  }
}

namespace {
// Stops the logger and lets go of the app-wide slot when the scope drops it.
class AppConnectionLogger : public ConnectionLogger {
 public:
  using ConnectionLogger::ConnectionLogger;
  ~AppConnectionLogger() override {
    if (appConnectionLogger() == this) setAppConnectionLogger(nullptr);
    // Must happen in this destructor, while the base members still exist, to save lines that wait
    // for the timer.
    stop();
  }
};
}  // namespace

// The value is held as the base type; the virtual destructor makes sure that the stop above still
// runs.
const Provider<ConnectionLogger> connectionLogProvider{
    "connectionLogProvider", [](ProviderScope& s) -> std::unique_ptr<ConnectionLogger> {
      auto logger = std::make_unique<AppConnectionLogger>(std::make_unique<AppSupportConnectionLogFile>(),
                                                          s.read(messagingClockProvider).shared());
      setAppConnectionLogger(logger.get());
      logger->start();
      return logger;
    }};

}  // namespace orlind::app
