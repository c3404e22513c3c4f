#pragma once

// A meeting card as an iCalendar file (RFC 5545) with one event, and the way it
// reaches the person's calendar: written into a private folder of this user and
// opened with the system's calendar application, else copied into Downloads.

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <expected>
#include <functional>
#include <optional>

#include "shell/state/provider.h"
#include "data/messaging/meeting_card.h"

namespace orlind::app {

class L10n;
struct ChatMessage;

// Escapes a text value: backslash, ";" and "," get a backslash; a line break
// (CR LF, LF or a lone CR) becomes "\n"; every other control character but tab is
// dropped, so a topic can never start a content line of its own.
QString icsEscape(const QString& text);
// Folds one content line into physical lines of at most 75 UTF-8 octets (the
// continuations' leading space included), breaking only between code points.
QString icsFold(const QString& line);
// "20250314T091500Z": the instant in UTC, seconds dropped below.
QString icsTime(const QDateTime& at);
// "orlind-meeting-YYYYMMDD-HHMM.ics" of the start in UTC.
QString meetingIcsFileName(const MeetingCard& card);
// The whole file: CR LF after every line; `uid` is the message id.
QString buildMeetingIcs(const MeetingCard& card, const QDateTime& stamp, qint64 sequence, const QString& uid);

// Hands a calendar file to the system.
class MeetingCalendar : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Nothing when the system opened the file, else the path it was saved under;
  // a failure as an error text.
  virtual std::expected<std::optional<QString>, QString> openIcs(const QString& fileName,
                                                                 const QString& text) = 0;
};

class SystemMeetingCalendar : public MeetingCalendar {
  Q_OBJECT
 public:
  using Opener = std::function<bool(const QUrl&)>;
  // Empty arguments mean the platform's: its temporary folder, its default
  // application, the person's Downloads folder.
  explicit SystemMeetingCalendar(QString tempRoot = {}, Opener opener = {}, QString downloads = {},
                                 QObject* parent = nullptr);
  std::expected<std::optional<QString>, QString> openIcs(const QString& fileName, const QString& text) override;
  // The folder the files are written in: "orlind-meetings-" and the user id under
  // the temporary folder, made 0700 and refused when it is a link, another user's
  // or open to others.
  std::expected<QString, QString> privateFolder() const;

 private:
  QString _tempRoot;
  Opener _opener;
  QString _downloads;
};

extern const Provider<MeetingCalendar> meetingCalendarProvider;

// The action of a card's "Add to calendar": nothing for a message without a card;
// otherwise the snack text to show, if any ("Saved: " and the path, or the
// failure text), none when the system opened the file. The stamp is `now`; the
// sequence is the edit time in whole seconds, 0 for a message never edited.
std::optional<QString> addMeetingToCalendar(const ChatMessage& message, MeetingCalendar& calendar,
                                            const QDateTime& now, const L10n& l10n);

}  // namespace orlind::app
