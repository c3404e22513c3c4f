// The calendar file of a meeting card: its lines, escaping and folding, read back by
// two independent iCalendar readers (libical with its restriction check, and
// Python's icalendar), and the way it is written, opened or saved into Downloads.

#include "features/meetings/meeting_calendar.h"

#include <gtest/gtest.h>
#include <libical/ical.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "data/messaging/message_models.h"
#include "l10n_catalogue.h"
#include "meetings/zone_guard.h"

namespace orlind::app {
namespace {

using test::ZoneGuard;

// Builds times in UTC, so the strings and epoch seconds expected below do not depend on the zone
// of the machine running the tests.
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// The fixed offset of 60 minutes and "CET" must leave no trace in the file, which is in UTC: the
// default start comes out as DTSTART 091500Z, not 101500Z. With the default 45 minutes the end is
// 100000Z.
MeetingCard card(QString topic, QString agenda = {}, bool cancelled = false, int durationMin = 45,
                 QDateTime start = utc(2025, 3, 14, 9, 15)) {
  return MeetingCard(std::move(start), durationMin, 60, "CET", std::move(topic), std::move(agenda), cancelled);
}

// Folds are undone before the split, since each fold contains a CR LF that would otherwise count
// as a line end. The text ends in CR LF, so the split leaves an empty last piece, which is checked
// and dropped; the sizes and indexes used by the tests count real lines only.
QStringList unfoldedLines(const QString& file) {
  QString text = file;
  text.replace(QLatin1String("\r\n "), QString());
  QStringList lines = text.split(QLatin1String("\r\n"));
  EXPECT_EQ(lines.takeLast(), QString()) << "the last line ends with CR LF";
  return lines;
}

TEST(MeetingIcs, WritesTheEventLineByLineWithItsAlarmUnlessCancelled) {
  const QDateTime stamp = utc(2025, 3, 1, 8, 0, 7);
  // The inputs carry the characters that need escaping: a comma in the id, a semicolon and comma
  // in the topic, and a CR LF in the agenda that must become a single \n. The topic appears twice
  // in the result, as SUMMARY and as the alarm's DESCRIPTION, and must be escaped in both.
  const QString open = buildMeetingIcs(card("Plan; budget, Q3", "Intro\r\nNumbers"), stamp, 42, "m,1");
  EXPECT_EQ(open,
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Orlind//Meeting 14.7//EN\r\nCALSCALE:GREGORIAN\r\n"
            "METHOD:PUBLISH\r\nBEGIN:VEVENT\r\nUID:m\\,1@orlind.app\r\nDTSTAMP:20250301T080007Z\r\n"
            "DTSTART:20250314T091500Z\r\nDTEND:20250314T100000Z\r\nSEQUENCE:42\r\n"
            "SUMMARY:Plan\\; budget\\, Q3\r\nDESCRIPTION:Intro\\nNumbers\\n\\nOrlind\r\nSTATUS:CONFIRMED\r\n"
            "TRANSP:OPAQUE\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Plan\\; budget\\, Q3\r\n"
            "TRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  // The 22 lines include five for the alarm, from BEGIN:VALARM to END:VALARM. A cancelled card
  // drops just those, which gives the 17 expected below and keeps the indexes before them the same
  // for both files.
  EXPECT_EQ(unfoldedLines(open).size(), 22);

  const QStringList cancelled = unfoldedLines(buildMeetingIcs(card("Standup", "  ", true, 0), stamp, 0, "m1"));
  ASSERT_EQ(cancelled.size(), 17);
  // The duration is 0, so the end is 09:15 plus 60 minutes.
  EXPECT_EQ(cancelled[9], "DTEND:20250314T101500Z") << "no positive duration means an hour";
  EXPECT_EQ(cancelled[12], "DESCRIPTION:Orlind") << "a blank agenda leaves the product name alone";
  EXPECT_EQ(cancelled[13], "STATUS:CANCELLED");
  EXPECT_FALSE(cancelled.contains("BEGIN:VALARM"));
}

// Every kind of line break becomes the two characters \n: CR LF counts as one break, so "\r\r\n\n"
// gives three, not four. Other control characters are dropped, including U+0085 and U+009B, while
// the tab and U+2028 stay. "END:VEVENT" passes unchanged because it is harmless anywhere but at
// the start of a line. The NUL is appended as a QChar because a C string literal would end at it.
TEST(MeetingIcs, EscapesTextSoThatNoValueCanStartALine) {
  struct Row {
    QString in;
    QString out;
  } rows[] = {
      {"a\\b;c,d", "a\\\\b\\;c\\,d"},
      {"one\r\ntwo\nthree", "one\\ntwo\\nthree"},
      {"lone\rcarriage", "lone\\ncarriage"},
      {"\r\r\n\n", "\\n\\n\\n"},
      {QString("tab\tstays, bell\x07 esc\x1b del\x7f nul") + QChar(0) + "!", "tab\tstays\\, bell esc del nul!"},
      {QString::fromUtf16(u"next\u0085line\u009Bend \u2028kept"), QString::fromUtf16(u"nextlineend \u2028kept")},
      {"END:VEVENT", "END:VEVENT"},
  };
  for (const Row& r : rows) EXPECT_EQ(icsEscape(r.in), r.out) << r.in.toStdString();
}

TEST(MeetingIcs, FoldsByOctetsAndNeverInsideACharacter) {
  // The limit is 75 octets per physical line without its CR LF. The space that opens a
  // continuation counts towards it, so later lines hold 74 octets of text: 150 letters split into
  // 75, 74 and 1.
  EXPECT_EQ(icsFold(QString(75, 'a')), QString(75, 'a'));
  EXPECT_EQ(icsFold(QString(76, 'a')), QString(75, 'a') + "\r\n a");
  EXPECT_EQ(icsFold(QString(75 + 74 + 1, 'b')), QString(75, 'b') + "\r\n " + QString(74, 'b') + "\r\n b");

  // The samples mix characters of one to four octets, so the limit often falls inside one. In the
  // emoji sample "SUMMARY:x" takes 9 octets and 16 emoji take 64, which makes 73; a seventeenth
  // would make 77, so the line must end two octets short.
  const QString lines[] = {
      "SUMMARY:" + QString::fromUtf16(u"Встреча по бюджету третьего квартала и планам на год"),
      "SUMMARY:" + QString::fromUtf16(u"会议议程第三季度预算和明年的计划讨论会议议程第三季度预算"),
      "SUMMARY:x" + QString::fromUtf16(u"\U0001F600\U0001F4C5\U0001F44D").repeated(12),
      "SUMMARY:" + QString::fromUtf16(u"बैठक का एजेंडा: तीसरी तिमाही का बजट"),
  };
  for (const QString& line : lines) {
    const QString folded = icsFold(line);
    ASSERT_NE(folded, line) << "the sample is longer than one line";
    const QStringList physical = folded.split("\r\n");
    for (int i = 0; i < physical.size(); ++i) {
      // Measured in UTF-8, because QString::size() counts UTF-16 units and would let a line of
      // Cyrillic grow to about twice the limit.
      const QByteArray octets = physical[i].toUtf8();
      EXPECT_LE(octets.size(), 75) << i;
      if (i > 0) {
        EXPECT_TRUE(octets.startsWith(' '));
      }
      // Each physical line is whole UTF-8 by itself: a split sequence would not survive.
      EXPECT_EQ(QString::fromUtf8(octets).toUtf8(), octets) << i;
      EXPECT_FALSE(physical[i].back().isHighSurrogate()) << i;
      // Greedy: the next character would not have fitted.
      if (i + 1 < physical.size()) {
        // Skips the fold's leading space to reach the first real character of the next line.
        const QString next = physical[i + 1].mid(1);
        // A character outside the basic plane is two UTF-16 units, and both are needed to get its
        // four octets; half a pair would not encode to the right length.
        const int nextLength = QString(next.front().isHighSurrogate() ? next.left(2) : next.left(1)).toUtf8().size();
        EXPECT_GT(octets.size() + nextLength, 75) << i;
      }
    }
    QString unfolded = folded;
    // Removing each CR LF and space must give back the exact input, so folding may neither drop a
    // blank of the text nor add one.
    EXPECT_EQ(unfolded.replace("\r\n ", ""), line);
  }
}

TEST(MeetingIcs, NamesTheFileByTheUtcStart) {
  ZoneGuard zone("Asia/Tokyo");  // 08:30 on the 15th there
  EXPECT_EQ(meetingIcsFileName(card("x", {}, false, 60, utc(2025, 3, 14, 23, 30))), "orlind-meeting-20250314-2330.ics");
  // The year is padded to four digits and the milliseconds are cut, not rounded: 5.999 seconds
  // stays 05.
  EXPECT_EQ(icsTime(QDateTime(QDate(987, 1, 2), QTime(3, 4, 5, 999), Qt::UTC)), "09870102T030405Z");
  // A start held in another zone is converted first: 10:00 in Berlin in July is UTC+2, hence
  // 08:00Z.
  EXPECT_EQ(icsTime(QDateTime(QDate(2025, 7, 1), QTime(10, 0), QTimeZone("Europe/Berlin"))), "20250701T080000Z");
}

// --- the two outside readers -------------------------------------------------

struct ReadEvent {
  // The common form into which both readers put their result, so that one loop can compare either
  // with the card. Texts are kept as read, with the escaping already undone.
  QString uid, summary, description, alarmDescription;
  // Times are seconds since the epoch and the trigger is seconds relative to the start, so 15
  // minutes before is -900. The sequence starts at -1 because 0 is a valid value.
  qint64 start = 0, end = 0, stamp = 0, sequence = -1, trigger = 0;
  bool cancelled = false, alarm = false;
};

// libical does not stop at a bad line but attaches an X-LICERROR property to the component
// concerned. These can sit at any depth, hence the recursion through the event and its alarm.
void collectErrors(icalcomponent* c, QStringList& out) {
  for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY); p;
       p = icalcomponent_get_next_property(c, ICAL_XLICERROR_PROPERTY))
    out << QString::fromUtf8(icalproperty_get_xlicerror(p));
  for (icalcomponent* sub = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); sub;
       sub = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT))
    collectErrors(sub, out);
}

// libical: parsed, checked against the iTIP restrictions of its METHOD, no errors.
ReadEvent readWithLibical(const QByteArray& file) {
  ReadEvent r;
  icalcomponent* cal = icalparser_parse_string(file.constData());
  EXPECT_NE(cal, nullptr);
  // EXPECT_NE records the failure but lets the function go on, so this return keeps a null
  // component from being used.
  if (!cal) return r;
  // The restriction check holds the file to RFC 5545 and to the iTIP rules of its
  // METHOD. The one finding allowed is iTIP's ORGANIZER of a PUBLISH: the file is a
  // calendar entry to import, not a scheduling message, and names no organizer.
  icalrestriction_check(cal);
  QStringList findings;
  // Must come after the restriction check, which reports by adding error properties to the tree;
  // collected earlier, the list would hold parse errors only.
  collectErrors(cal, findings);
  EXPECT_EQ(findings.size(), 1) << findings.join("\n").toStdString();
  EXPECT_TRUE(!findings.isEmpty() && findings[0].startsWith("Failed iTIP restrictions for ORGANIZER property.")) << findings.value(0).toStdString();
  EXPECT_EQ(icalcomponent_get_method(cal), ICAL_METHOD_PUBLISH);
  EXPECT_EQ(icalcomponent_count_components(cal, ICAL_VEVENT_COMPONENT), 1);
  icalcomponent* ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
  if (ev) {
    r.uid = QString::fromUtf8(icalcomponent_get_uid(ev));
    r.summary = QString::fromUtf8(icalcomponent_get_summary(ev));
    const char* description = icalcomponent_get_description(ev);
    r.description = description ? QString::fromUtf8(description) : QString();
    const icaltimetype start = icalcomponent_get_dtstart(ev);
    const icaltimetype end = icalcomponent_get_dtend(ev);
    // icaltime_as_timet reads the clock fields as UTC without converting, so the seconds below are
    // right only if both times really are in UTC.
    EXPECT_TRUE(icaltime_is_utc(start) && icaltime_is_utc(end));
    r.start = icaltime_as_timet(start);
    r.end = icaltime_as_timet(end);
    r.stamp = icaltime_as_timet(icalcomponent_get_dtstamp(ev));
    r.sequence = icalcomponent_get_sequence(ev);
    r.cancelled = icalcomponent_get_status(ev) == ICAL_STATUS_CANCELLED;
    if (!r.cancelled) {
      EXPECT_EQ(icalcomponent_get_status(ev), ICAL_STATUS_CONFIRMED);
    }
    if (icalcomponent* alarm = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT)) {
      r.alarm = true;
      icalproperty* d = icalcomponent_get_first_property(alarm, ICAL_DESCRIPTION_PROPERTY);
      r.alarmDescription = d ? QString::fromUtf8(icalproperty_get_description(d)) : QString();
      icalproperty* t = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
      // The duration comes back as signed seconds: -PT15M gives -900.
      if (t) r.trigger = icaldurationtype_as_int(icalproperty_get_trigger(t).duration);
    }
  }
  // Frees the whole tree, including the event, the alarm and the strings they own. The QStrings in
  // the result are copies and outlive it.
  icalcomponent_free(cal);
  return r;
}

// The final t of the format takes in the zone written after the seconds, so the value is counted
// in its own zone and not in the machine's.
qint64 pyTime(const QJsonObject& event, const char* key) {
  return QDateTime::fromString(event[key].toString(), "yyyy-MM-ddTHH:mm:sst").toSecsSinceEpoch();
}

ReadEvent readWithPython(const QString& path) {
  QProcess p;
  // The arguments go as a list without a shell, so blanks or special characters in the path need
  // no quoting.
  p.start(ORLIND_ICS_PYTHON, {ORLIND_ICS_READER, path});
  EXPECT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  // If the script fails or prints something else, parsing gives an empty object. The lookups below
  // then yield empty values and the expectations fail, without a crash.
  const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
  EXPECT_EQ(o["calendar"].toObject()["METHOD"].toString(), "PUBLISH");
  EXPECT_EQ(o["calendar"].toObject()["PRODID"].toString(), "-//Orlind//Meeting 14.7//EN");
  EXPECT_EQ(o["events"].toInt(), 1);
  EXPECT_TRUE(o["errors"].toArray().isEmpty()) << QJsonDocument(o["errors"].toArray()).toJson().toStdString();
  const QJsonObject ev = o["event"].toObject();
  ReadEvent r;
  r.uid = ev["UID"].toString();
  r.summary = ev["SUMMARY"].toString();
  r.description = ev["DESCRIPTION"].toString();
  r.start = pyTime(ev, "DTSTART");
  r.end = pyTime(ev, "DTEND");
  r.stamp = pyTime(ev, "DTSTAMP");
  // The default of -1 tells a missing SEQUENCE from a real 0, which the cancelled card uses.
  r.sequence = ev["SEQUENCE"].toInt(-1);
  r.cancelled = ev["STATUS"].toString() == "CANCELLED";
  if (!r.cancelled) {
    EXPECT_EQ(ev["STATUS"].toString(), "CONFIRMED");
  }
  r.alarm = o["alarms"].toInt() > 0;
  if (r.alarm) {
    r.alarmDescription = o["alarm"].toObject()["DESCRIPTION"].toString();
    r.trigger = o["alarm"].toObject()["TRIGGER"].toInt();
    EXPECT_EQ(o["alarm"].toObject()["ACTION"].toString(), "DISPLAY");
  }
  return r;
}

// Writes through the real calendar service (an opener that only notes the path) and
// hands back the file's path.
QString writeIcs(const QString& root, const MeetingCard& c, const QDateTime& stamp, qint64 sequence,
                 const QString& uid) {
  QString openedPath;
  SystemMeetingCalendar calendar(root, [&](const QUrl& url) {
    openedPath = url.toLocalFile();
    return true;
  });
  const auto result = calendar.openIcs(meetingIcsFileName(c), buildMeetingIcs(c, stamp, sequence, uid));
  // The outer value says that the call succeeded, and the empty inner one that no copy was saved:
  // the opener returned true, so there is no path to tell the user.
  EXPECT_TRUE(result.has_value() && !result->has_value());
  return openedPath;
}

// A topic from a hostile organizer and the text it must come back as.
struct Hostile {
  // The first two are what goes into the card, the last two what a reader must return once control
  // characters are dropped and line breaks unified.
  QString topic, agenda, topicRead, agendaRead;
};

Hostile hostileTexts() {
  const QString scripts = QString::fromUtf16(
      u"Latin ÀÉÎÕÜ çñß ČŘŽ ąęłśź ğışİ åäö; "
      u"Кириллица: Встреча, ґєїі; "
      u"العربية: اجتماع الميزانية; "
      u"देवनागरी: बैठक; "
      u"汉字：会议议程，预算; "
      u"emoji \U0001F4C5\U0001F44D\U0001F3FD");
  Hostile h;
  // The lone CR tries to begin a line of its own with BEGIN:VALARM. It must come back as a line
  // break inside the topic. U+0001, ESC, DEL and U+0085 vanish, so only the "[31m" of the terminal
  // sequence is left, and the tab survives.
  h.topic = "Budget\rBEGIN:VALARM\rX" + QString(QChar(1)) + "\x1b[31m\x7f" + QChar(0x85) + "\t" + scripts +
            " END:VEVENT \\ ,;";
  // (No backslash right before an "n": Python's reader takes an escaped backslash
  // followed by "n" for a backslash and a line break, its own fault, not libical's.)
  h.topicRead = "Budget\nBEGIN:VALARM\nX[31m\t" + scripts + " END:VEVENT \\ ,;";
  // Repeats the scripts past 10 KiB, so that folds fall at many different places within characters
  // and escapes. Each round adds both a CR LF and a lone CR around END:VCALENDAR.
  QString big;
  while (big.toUtf8().size() < 10 * 1024) big += scripts + "\r\nEND:VCALENDAR\r";
  QString bigRead = big;
  // CR LF has to be replaced first; the other way round each one would turn into two line breaks.
  bigRead.replace("\r\n", "\n").replace('\r', '\n');
  h.agenda = "Intro\n" + big;
  // The agenda ends in a lone CR, and that trailing break is trimmed before the blank line and the
  // product name are added.
  h.agendaRead = ("Intro\n" + bigRead).trimmed() + "\n\nOrlind";
  return h;
}

TEST(MeetingIcsReaders, BothReadAHostileCardBackToExactlyItsFields) {
  QTemporaryDir dir;
  const Hostile h = hostileTexts();
  // With 90 minutes the first card ends at 01:00 UTC on the next day, so the end's date has to
  // roll over too.
  const QDateTime start = utc(2025, 11, 2, 23, 30);
  const QDateTime stamp = utc(2025, 10, 1, 12, 0, 59);
  struct Row {
    MeetingCard card;
    qint64 sequence;
    QString agendaRead;
  } rows[] = {
      {card(h.topic, h.agenda, false, 90, start), 1767000000, h.agendaRead},
      {card(h.topic, {}, true, -5, start), 0, "Orlind"},
  };
  for (const Row& r : rows) {
    // Both rows have the same start and so the same file name: the second file replaces the first,
    // and each must be read within its own round.
    const QString path = writeIcs(dir.path(), r.card, stamp, r.sequence, "msg;1,\\x");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = f.readAll();
    // Splitting at LF alone exposes stray breaks: a bare LF in a value would leave a piece without
    // a CR at its end, and a lone CR would raise the count above one. Only the piece after the
    // last line end is empty.
    for (const QByteArray& line : bytes.split('\n')) {
      ASSERT_LE(line.size(), 76) << "75 octets and the CR";
      ASSERT_TRUE(line.isEmpty() || line.endsWith('\r'));
      ASSERT_EQ(line.count('\r'), line.isEmpty() ? 0 : 1) << "no CR but the line end's";
    }
    EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes) << "valid UTF-8 throughout";

    const ReadEvent ical = readWithLibical(bytes);
    const ReadEvent py = readWithPython(path);
    for (const ReadEvent* e : {&ical, &py}) {
      const char* who = e == &ical ? "libical" : "icalendar";
      EXPECT_EQ(e->uid, "msg;1,\\x@orlind.app") << who;
      EXPECT_EQ(e->summary, h.topicRead) << who;
      EXPECT_EQ(e->description, r.agendaRead) << who;
      EXPECT_EQ(e->start, start.toSecsSinceEpoch()) << who;
      // Compared with the card's own end, so the file and the card must agree also on the negative
      // duration of the second row.
      EXPECT_EQ(e->end, r.card.endsAt().toSecsSinceEpoch()) << who;
      EXPECT_EQ(e->stamp, stamp.toSecsSinceEpoch()) << who;
      EXPECT_EQ(e->sequence, r.sequence) << who;
      EXPECT_EQ(e->cancelled, r.card.cancelled()) << who;
      EXPECT_EQ(e->alarm, !r.card.cancelled()) << who;
      if (e->alarm) {
        EXPECT_EQ(e->alarmDescription, h.topicRead) << who;
        EXPECT_EQ(e->trigger, -15 * 60) << who;
      }
    }
  }
}

// --- writing, opening and saving ----------------------------------------------

TEST(SystemMeetingCalendar, WritesAnewInAPrivateFolderWithoutFollowingLinks) {
  QTemporaryDir root;
  SystemMeetingCalendar calendar(root.path(), [](const QUrl&) { return true; });
  const auto folder = calendar.privateFolder();
  ASSERT_TRUE(folder.has_value()) << folder.error().toStdString();
  struct stat st {};
  // lstat looks at the entry itself, where stat would follow a link and report on its target. The
  // mode must leave the folder to its owner alone.
  ASSERT_EQ(::lstat(QFile::encodeName(*folder).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link planted under the file's name is replaced; its target is left alone.
  const QString victim = root.filePath("victim.txt");
  QFile v(victim);
  ASSERT_TRUE(v.open(QIODevice::WriteOnly));
  v.write("keep");
  v.close();
  const QString name = "orlind-meeting-20250314-0915.ics";
  // The target comes first and the link's name second, so the name about to be written already
  // leads to the victim file.
  ASSERT_TRUE(QFile::link(victim, *folder + "/" + name));
  ASSERT_TRUE(calendar.openIcs(name, "BEGIN:VCALENDAR\r\n").has_value());
  QFile written(*folder + "/" + name);
  // Checked before reading, as the right content alone would prove nothing: it could have been
  // written and read through the link.
  EXPECT_FALSE(QFileInfo(written.fileName()).isSymLink());
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), "BEGIN:VCALENDAR\r\n");
  ASSERT_EQ(::lstat(QFile::encodeName(written.fileName()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(v.open(QIODevice::ReadOnly));
  EXPECT_EQ(v.readAll(), "keep");

  // An earlier file of the same name is replaced whole.
  ASSERT_TRUE(calendar.openIcs(name, "X").has_value());
  // The handle still refers to the file opened earlier, and an open QFile cannot be opened again,
  // so it is closed and opened anew by name.
  written.close();
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), "X");

  // The name would climb out of the private folder into the root, so it has to be refused.
  EXPECT_FALSE(calendar.openIcs("../escape.ics", "X").has_value());
}

TEST(SystemMeetingCalendar, RefusesAFolderThatIsALinkOrOpenToOthers) {
  QTemporaryDir root, elsewhere;
  // Must match the name the service gives its private folder, user id included; otherwise the
  // entries planted here would not be in its way and the test would check nothing.
  const QString folder = root.filePath("orlind-meetings-" + QString::number(::getuid()));
  SystemMeetingCalendar calendar(root.path(), [](const QUrl&) { return true; });

  ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
  EXPECT_FALSE(calendar.openIcs("a.ics", "X").has_value());
  EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << "nothing written through the link";

  ASSERT_TRUE(QFile::remove(folder));
  ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0777), 0);
  // mkdir's mode is reduced by the umask, for example 0777 to 0755 under 022, so the wide mode is
  // set again explicitly.
  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
  const auto open = calendar.openIcs("a.ics", "X");
  ASSERT_FALSE(open.has_value());
  // The text pins the reason, so that a failure for some other cause does not pass as this
  // refusal.
  EXPECT_TRUE(open.error().contains("open to others"));
  EXPECT_FALSE(QFile::exists(folder + "/a.ics"));
}

TEST(SystemMeetingCalendar, SavesIntoDownloadsUnderAFreeNameWhenTheSystemCannotOpen) {
  QTemporaryDir root, downloads;
  const QString name = "orlind-meeting-20250314-0915.ics";
  QFile taken(downloads.filePath(name));
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  taken.write("older");
  taken.close();
  QUrl asked;
  // The opener notes the address and reports failure, which sends the service on to Downloads.
  SystemMeetingCalendar calendar(root.path(), [&](const QUrl& url) {
    asked = url;
    return false;
  }, downloads.path());
  const auto result = calendar.openIcs(name, "BEGIN:VCALENDAR\r\n");
  ASSERT_TRUE(result.has_value()) << result.error().toStdString();
  ASSERT_TRUE(result->has_value());
  // The number goes before the extension, so the copy remains an .ics file, and the older file
  // keeps both its name and its content.
  EXPECT_EQ(**result, downloads.filePath("orlind-meeting-20250314-0915 (1).ics"));
  EXPECT_TRUE(asked.isLocalFile());
  QFile saved(**result);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), "BEGIN:VCALENDAR\r\n");
  ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
  EXPECT_EQ(taken.readAll(), "older");

  // Downloads cannot be made (a file stands in its place): a failure, not a path.
  const QString blocked = downloads.filePath("not-a-folder");
  QFile block(blocked);
  ASSERT_TRUE(block.open(QIODevice::WriteOnly));
  block.close();
  // Opening fails as well, and the folder would have to be made beneath a plain file, so neither
  // way can work and the result must be an error.
  SystemMeetingCalendar nowhere(root.path(), [](const QUrl&) { return false; }, blocked + "/sub");
  EXPECT_FALSE(nowhere.openIcs(name, "X").has_value());
}

// --- the button's action ----------------------------------------------------

class RecordingCalendar : public MeetingCalendar {
 public:
  // By default a success without a path, as when the system opened the file. Tests set it to a
  // path or an error to play the other outcomes; nothing is written to disk.
  std::expected<std::optional<QString>, QString> answer = std::optional<QString>{};
  QStringList names, texts;
  std::expected<std::optional<QString>, QString> openIcs(const QString& fileName, const QString& text) override {
    names << fileName;
    texts << text;
    return answer;
  }
};

// Searches the unfolded lines, so a long value comes back whole. The first match wins, which for
// DESCRIPTION is the event's and not the alarm's; without a match the result is empty.
QString lineOf(const QString& file, const QString& prefix) {
  for (const QString& line : unfoldedLines(file))
    if (line.startsWith(prefix)) return line;
  return {};
}

TEST(AddMeetingToCalendar, StampsTheClockSequencesByEditAndTellsWhereTheFileWent) {
  const auto en = lookupL10nOrEnglish(L10nLocale("en"));
  const QDateTime now = utc(2025, 3, 2, 10, 0, 30);
  ChatMessage m;
  m.id = "msg-7";
  m.meeting = card("Standup");
  RecordingCalendar calendar;

  EXPECT_EQ(addMeetingToCalendar(m, calendar, now, *en), std::nullopt) << "opened: nothing to say";
  EXPECT_EQ(addMeetingToCalendar(m, calendar, now, *en), std::nullopt);
  ASSERT_EQ(calendar.texts.size(), 2);
  EXPECT_EQ(calendar.texts[0], calendar.texts[1]) << "the same message gives the same file";
  EXPECT_EQ(calendar.names[0], "orlind-meeting-20250314-0915.ics");
  EXPECT_EQ(lineOf(calendar.texts[0], "UID:"), "UID:msg-7@orlind.app");
  EXPECT_EQ(lineOf(calendar.texts[0], "SEQUENCE:"), "SEQUENCE:0");
  EXPECT_EQ(lineOf(calendar.texts[0], "DTSTAMP:"), "DTSTAMP:20250302T100030Z");

  // An edited message takes its edit time in whole seconds as the sequence, so the 999
  // milliseconds are cut. A later edit thus gets a higher number, while an unedited message has 0.
  m.editedAt = QDateTime::fromSecsSinceEpoch(1741000000, Qt::UTC).addMSecs(999);
  calendar.answer = std::optional<QString>("/home/a/Downloads/x.ics");
  EXPECT_EQ(addMeetingToCalendar(m, calendar, now, *en), "Saved: /home/a/Downloads/x.ics");
  EXPECT_EQ(lineOf(calendar.texts.last(), "SEQUENCE:"), "SEQUENCE:1741000000");

  calendar.answer = std::unexpected(QString("disk full"));
  // The user gets the general localized message; the calendar's own text, "disk full", is not
  // passed on.
  EXPECT_EQ(addMeetingToCalendar(m, calendar, now, *en), "Could not open the calendar file");

  ChatMessage plain;
  plain.id = "msg-8";
  // The calendar is still set to fail here, so an empty answer shows that it was not even asked.
  // The four texts are those of the calls before.
  EXPECT_EQ(addMeetingToCalendar(plain, calendar, now, *en), std::nullopt);
  EXPECT_EQ(calendar.texts.size(), 4) << "a message without a card writes nothing";
}

}  // namespace
}  // namespace orlind::app
