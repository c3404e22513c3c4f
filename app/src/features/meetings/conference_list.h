#pragma once

// The Calls tab's conferences: the upcoming-meetings list as the tab shows it, with each
// conference's chat name, its card, and for one that is over the row that archives it
// (with the moment it goes on its own, when ended conferences are archived automatically).
// An ended conference of a chat that is archived is left out; a cancelled one stays.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <map>
#include <vector>

#include "shell/record_list.h"
#include "data/messaging/message_models.h"

namespace orlind::app {

class ChatListNotifier;
class ConferenceAutoArchive;
class L10n;
class MeetingClock;
class UpcomingMeetingsNotifier;

// The label of a keep duration: 3, 24, 72 and 168 hours have their own, anything else
// (0 included) is "until I archive it".
QString conferenceKeepLabel(const L10n& l10n, int hours);

// When an ended conference goes to the archive: its end (60 minutes after the start when
// the card gives no duration) plus the kept hours, as the time alone on `now`'s local day,
// else with weekday, month and day.
QString conferenceArchiveTime(const MeetingCard& card, int keepHours, const QDateTime& now,
                              const QString& locale);

struct ConferenceRow {
  QString messageId, chatId;
  // The chat's display name; empty when unknown.
  QString name;
  // The message as the meeting card bubble reads it (messageId, outgoing, senderName, meeting).
  QVariantMap card;
  // Over and not cancelled: the archive row is shown.
  bool ended = false;
  // "Goes to the archive …", empty unless ended conferences are archived automatically.
  QString until;
};

// Which of the upcoming-meetings messages the tab lists, at `now`.
std::vector<ChatMessage> conferencesShown(const std::vector<ChatMessage>& upcoming,
                                          const std::vector<ChatSummary>& chats, const QDateTime& now);

class ConferenceListModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(orlind::app::RecordListModel* rows READ rowsModel CONSTANT)
  Q_PROPERTY(bool autoArchive READ autoArchive NOTIFY changed)
  Q_PROPERTY(int keepHours READ keepHours NOTIFY changed)
  Q_PROPERTY(QString keepLabel READ keepLabel NOTIFY changed)
  // The keep durations offered, in hours, in their order.
  Q_PROPERTY(QVariantList keepChoices READ keepChoices CONSTANT)

 public:
  explicit ConferenceListModel(QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  RecordListModel* rowsModel() { return &_rows; }
  const std::vector<ConferenceRow>& rows() const { return _rows.rows(); }
  bool autoArchive() const;
  int keepHours() const;
  QString keepLabel() const;
  QVariantList keepChoices() const;

  Q_INVOKABLE QString keepLabelOf(int hours) const;
  Q_INVOKABLE void setKeepHours(int hours);
  // Archives the conference's chat; `archived` follows when the repository took it.
  Q_INVOKABLE void archive(const QString& messageId);
  // Takes an archive made here back (the notice's undo).
  Q_INVOKABLE void unarchive(const QString& messageId);
  // Scans the chats for conferences again (the tab's pull to refresh).
  Q_INVOKABLE void refresh();

 signals:
  void changed();
  void archived(const QString& messageId);

 private:
  const L10n& l10n() const;
  void rebuild();

  QPointer<UpcomingMeetingsNotifier> _upcoming;
  QPointer<ChatListNotifier> _chats;
  QPointer<MeetingClock> _clock;
  QPointer<ConferenceAutoArchive> _auto;
  RecordList<ConferenceRow> _rows;
  // The conferences archived from here, for their undo: the list no longer holds them.
  std::map<QString, ChatMessage> _archived;
};

}  // namespace orlind::app
