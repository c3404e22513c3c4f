#pragma once

// Mentions in a group's composer: the "@" being typed before the cursor, the
// members who may be mentioned and the few that match, and the controller of the
// picker above the composer. Picking writes "@Name " into the text; the chat page
// remembers the picked names and sends the ids of those still in the text.

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

#include "shell/property_watch.h"
#include "shell/record_list.h"
#include "data/messaging/message_models.h"

namespace orlind::app {

class L10n;
class GroupPageServices;

struct MentionQuery {
  QString text;    // what follows the "@", up to the cursor
  int offset = 0;  // where the "@" stands in the composer text
  bool operator==(const MentionQuery&) const = default;
};

struct MentionableMember {
  QString name;
  QString userId;
  bool operator==(const MentionableMember&) const = default;
};

inline constexpr int kMentionCandidates = 6;

// None unless the selection is a collapsed cursor after an "@" that starts the
// text or follows white space, with fewer than 33 characters after it, no line
// break and no two spaces in a row.
std::optional<MentionQuery> mentionQueryAt(const QString& text, int selectionStart,
                                           int selectionEnd);
// Every member with a name to show, in the group's order.
std::vector<MentionableMember> mentionableMembers(const L10n& l10n, const GroupInfo& info);
// The first six members, the own user left out, whose name or one of its words
// starts with the query (any case); an empty query matches everyone.
std::vector<MentionableMember> mentionCandidates(const std::vector<MentionableMember>& members,
                                                 const QString& query,
                                                 const std::optional<QString>& myUserId);

// The picker's state for one group chat: shown only in a group that is no channel,
// with its info loaded, while a query with candidates stands.
class MentionController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
  // The members the query finds: roles userId, name.
  Q_PROPERTY(orlind::app::RecordListModel* candidates READ candidates CONSTANT)
  Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

 public:
  explicit MentionController(QObject* parent = nullptr);
  MentionController(GroupPageServices& services, const QString& chatId, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  QString chatId() const { return _chatId; }
  void setChatId(const QString& chatId);
  RecordList<MentionableMember>* candidates() { return &_candidates; }
  bool shown() const { return _candidates.count() > 0; }

  // The composer's text and selection, after every change of either.
  Q_INVOKABLE void update(const QString& text, int selectionStart, int selectionEnd);
  // The composer after picking `userId`: text, cursor, and the name written; empty
  // when no query stands or the member is no candidate.
  Q_INVOKABLE QVariantMap pick(const QString& userId) const;

 signals:
  void chatIdChanged();
  void shownChanged();

 private:
  void start();
  std::vector<MentionableMember> current() const;
  // Finds the candidates again and signals what changed.
  void showCandidates();

  GroupPageServices* _s = nullptr;
  QString _chatId;
  QString _text;
  std::optional<MentionQuery> _query;
  bool _started = false;
  RecordList<MentionableMember> _candidates{
      {{"userId", &MentionableMember::userId}, {"name", &MentionableMember::name}}, this};
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
