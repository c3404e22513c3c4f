/*
 * Turns a message's meeting card into iCalendar text and hands it to the desktop as a file. The
 * text is built from escaped values and folded line by line, then written into a per-user folder
 * under the temporary directory and opened. If nothing opens it, the file is copied to Downloads
 * instead. The caller gets a text to show for a copy or a failure, and none when the file was
 * opened.
 */
#include "features/meetings/meeting_calendar.h"

#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/deployment_config.h"
#include "data/messaging/message_models.h"
#include "features/message_views/media_saver.h"
#include "l10n_catalogue.h"

namespace orlind::app {

namespace {

// Both limits count UTF-8 octets without the line break; a continuation's leading space uses up
// one of the 75 that iCalendar allows.
constexpr qsizetype kFirstLineOctets = 75;
constexpr qsizetype kContinuationOctets = 74;  // after the leading space

// Tab stays. CR and LF are in the dropped range too, so icsEscape has to turn them into "\n"
// before it asks here.
bool droppedControl(char16_t c) {
  if (c == u'\t') return false;
  return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f);
}

QString errnoText(const char* what) {
  return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

// Works in one pass, so a backslash added for one character is not escaped again: `a,b;c` becomes
// `a\,b\;c`. CRLF, a lone CR and a lone LF each become one "\n".
QString icsEscape(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / 8);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    switch (c) {
      case u'\\':
        out += QLatin1String("\\\\");
        break;
      case u';':
        out += QLatin1String("\\;");
        break;
      case u',':
        out += QLatin1String("\\,");
        break;
      case u'\r':
        if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        out += QLatin1String("\\n");
        break;
      case u'\n':
        out += QLatin1String("\\n");
        break;
      default:
        if (!droppedControl(c)) out += QChar(c);
    }
  }
  return out;
}

// Breaks only between code points. 200 ASCII characters become lines of 75, 74 and 51, the last
// two after a space. With 74 octets used, a two-octet character would make 76, so it moves to the
// next line whole.
QString icsFold(const QString& line) {
  // Qt writes an unpaired surrogate as U+FFFD, so the octets are well formed and a
  // code point starts at every byte that is not 10xxxxxx.
  const QByteArray utf8 = line.toUtf8();
  if (utf8.size() <= kFirstLineOctets) return line;
  QByteArray out;
  // A break adds three octets and comes after at least 71, so room for one in 24 is ample.
  out.reserve(utf8.size() + utf8.size() / 24 * 3 + 3);
  qsizetype limit = kFirstLineOctets;
  qsizetype used = 0;
  qsizetype i = 0;
  while (i < utf8.size()) {
    qsizetype end = i + 1;
    while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) ++end;
    const qsizetype length = end - i;
    if (used + length > limit) {
      out += "\r\n ";
      used = 0;
      limit = kContinuationOctets;
    }
    out.append(utf8.constData() + i, length);
    used += length;
    i = end;
  }
  return QString::fromUtf8(out);
}

// The fixed layout matters to meetingIcsFileName: date at 0 to 7, "T" at 8, time at 9 to 14, "Z"
// last. 09:05 at UTC+2 ends in "T070500Z".
QString icsTime(const QDateTime& at) {
  const QDateTime u = at.toUTC();
  const QDate d = u.date();
  const QTime t = u.time();
  return QStringLiteral("%1%2%3T%4%5%6Z")
      .arg(d.year(), 4, 10, QLatin1Char('0'))
      .arg(d.month(), 2, 10, QLatin1Char('0'))
      .arg(d.day(), 2, 10, QLatin1Char('0'))
      .arg(t.hour(), 2, 10, QLatin1Char('0'))
      .arg(t.minute(), 2, 10, QLatin1Char('0'))
      .arg(t.second(), 2, 10, QLatin1Char('0'));
}

// Takes the date and the UTC hour and minute, so "T070500Z" gives "-0705.ics". Meetings that start
// in the same minute share a name, and openIcs replaces the earlier file.
QString meetingIcsFileName(const MeetingCard& card) {
  const QString t = icsTime(card.startsAt());
  return QStringLiteral("orlind-meeting-") + t.left(8) + QLatin1Char('-') + t.mid(9, 4) + QStringLiteral(".ics");
}

// A repeated export must keep its `uid`, by which calendars recognise the event, and raise
// `sequence` when the meeting has changed.
QString buildMeetingIcs(const MeetingCard& card, const QDateTime& stamp, qint64 sequence, const QString& uid) {
  const QString topic = icsEscape(card.topic());
  QStringList parts;
  const QString agenda = card.agenda().trimmed();
  if (!agenda.isEmpty()) parts << agenda;
  parts << QStringLiteral("Orlind");
  const QString description = parts.join(QLatin1String("\n\n"));

  QStringList lines{QStringLiteral("BEGIN:VCALENDAR"),
                    QStringLiteral("VERSION:2.0"),
                    QStringLiteral("PRODID:-//Orlind//Meeting 14.7//EN"),
                    QStringLiteral("CALSCALE:GREGORIAN"),
                    QStringLiteral("METHOD:PUBLISH"),
                    QStringLiteral("BEGIN:VEVENT"),
                    QStringLiteral("UID:") + icsEscape(uid) + QLatin1Char('@') +
                        QLatin1String(deployment::kWebDomain),
                    QStringLiteral("DTSTAMP:") + icsTime(stamp),
                    QStringLiteral("DTSTART:") + icsTime(card.startsAt()),
                    QStringLiteral("DTEND:") + icsTime(card.endsAt()),
                    QStringLiteral("SEQUENCE:") + QString::number(sequence),
                    QStringLiteral("SUMMARY:") + topic};
  if (!description.isEmpty()) lines << QStringLiteral("DESCRIPTION:") + icsEscape(description);
  lines << (card.cancelled() ? QStringLiteral("STATUS:CANCELLED") : QStringLiteral("STATUS:CONFIRMED"));
  lines << QStringLiteral("TRANSP:OPAQUE");
  // A cancelled meeting gets no reminder; otherwise it is shown 15 minutes before the start.
  if (!card.cancelled()) {
    lines << QStringLiteral("BEGIN:VALARM") << QStringLiteral("ACTION:DISPLAY")
          << QStringLiteral("DESCRIPTION:") + topic << QStringLiteral("TRIGGER:-PT15M")
          << QStringLiteral("END:VALARM");
  }
  lines << QStringLiteral("END:VEVENT") << QStringLiteral("END:VCALENDAR");

  QString out;
  // Folding comes last because the property name counts as well: "SUMMARY:" takes 8 octets and
  // leaves 67 for the topic on the first line.
  for (const QString& line : lines) out += icsFold(line) + QLatin1String("\r\n");
  return out;
}

SystemMeetingCalendar::SystemMeetingCalendar(QString tempRoot, Opener opener, QString downloads, QObject* parent)
    : MeetingCalendar(parent),
      _tempRoot(std::move(tempRoot)),
      _opener(std::move(opener)),
      _downloads(std::move(downloads)) {}

std::expected<QString, QString> SystemMeetingCalendar::privateFolder() const {
  const QString root = _tempRoot.isEmpty() ? QDir::tempPath() : _tempRoot;
  const QString folder = root + QStringLiteral("/orlind-meetings-") + QString::number(::getuid());
  const QByteArray native = QFile::encodeName(folder);
  // An existing folder is reused, but the mode given here applies only to a new one, hence the
  // checks below.
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return std::unexpected(errnoText("mkdir"));
  // Whatever stands there now must be our own directory, closed to others: a
  // folder planted by another user, or a link to one, is not written into.
  struct stat st {};
  // lstat looks at a link itself, so even a link to a directory fails the next test.
  if (::lstat(native.constData(), &st) != 0) return std::unexpected(errnoText("lstat"));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(QStringLiteral("not a directory: ") + folder);
  if (st.st_uid != ::getuid()) return std::unexpected(QStringLiteral("not our own folder: ") + folder);
  // Any group or other bit refuses the folder: 0750 & 077 leaves 050.
  if ((st.st_mode & 077) != 0) return std::unexpected(QStringLiteral("folder open to others: ") + folder);
  return folder;
}

// An empty optional means the file was opened, a path means it was copied there, and an error
// carries the reason.
std::expected<std::optional<QString>, QString> SystemMeetingCalendar::openIcs(const QString& fileName,
                                                                              const QString& text) {
  if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.startsWith(QLatin1Char('.')))
    return std::unexpected(QStringLiteral("bad file name"));
  const auto folder = privateFolder();
  if (!folder) return std::unexpected(folder.error());
  const QString path = *folder + QLatin1Char('/') + fileName;
  const QByteArray native = QFile::encodeName(path);
  // An earlier file of that name goes (unlink removes a link, never its target),
  // and the new one is made anew without following links.
  if (::unlink(native.constData()) != 0 && errno != ENOENT) return std::unexpected(errnoText("unlink"));
  // O_EXCL makes this fail if something took the name after the unlink, instead of writing into
  // it.
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errnoText("open"));
  const QByteArray bytes = text.toUtf8();
  qsizetype written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Taken before close, which may overwrite errno.
      const QString why = errnoText("write");
      ::close(fd);
      return std::unexpected(why);
    }
    written += n;
  }
  // A delayed write error can surface only here, so the file is not opened before close succeeds.
  if (::close(fd) != 0) return std::unexpected(errnoText("close"));

  // The desktop picks the application by the ".ics" name, which it maps to
  // "text/calendar".
  const QUrl url = QUrl::fromLocalFile(path);
  const bool opened = _opener ? _opener(url) : QDesktopServices::openUrl(url);
  if (opened) return std::optional<QString>{};
  MediaSaver saver(_downloads);
  if (saver.save(path, fileName) != SaveOutcome::Saved)
    return std::unexpected(QStringLiteral("could not copy the file into Downloads"));
  return std::optional<QString>(saver.lastSavedPath());
}

const Provider<MeetingCalendar> meetingCalendarProvider{
    "meetingCalendarProvider", [](ProviderScope&) { return std::make_unique<SystemMeetingCalendar>(); }};

std::optional<QString> addMeetingToCalendar(const ChatMessage& message, MeetingCalendar& calendar,
                                            const QDateTime& now, const L10n& l10n) {
  if (!message.meeting) return std::nullopt;
  const MeetingCard& card = *message.meeting;
  // Seconds of the last edit, 0 if never edited: an edit a minute later raises the number by 60,
  // so the newer export counts as the later revision.
  const qint64 sequence = message.editedAt ? message.editedAt->toSecsSinceEpoch() : 0;
  const QString text = buildMeetingIcs(card, now, sequence, message.id);
  const auto result = calendar.openIcs(meetingIcsFileName(card), text);
  if (!result) return l10n.meetingCalendarFailed();
  if (*result) return l10n.meetingCalendarSaved(**result);
  return std::nullopt;
}

}  // namespace orlind::app
