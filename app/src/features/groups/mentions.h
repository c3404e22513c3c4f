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
  Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY changed)
  // One map per candidate: userId, name.
  Q_PROPERTY(QVariantList candidates READ candidates NOTIFY changed)
  Q_PROPERTY(bool shown READ shown NOTIFY changed)

 public:
  explicit MentionController(QObject* parent = nullptr);
  MentionController(GroupPageServices& services, const QString& chatId, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  QString chatId() const { return _chatId; }
  void setChatId(const QString& chatId);
  QVariantList candidates() const;
  bool shown() const { return !candidates().isEmpty(); }

  // The composer's text and selection, after every change of either.
  Q_INVOKABLE void update(const QString& text, int selectionStart, int selectionEnd);
  // The composer after picking `userId`: text, cursor, and the name written; empty
  // when no query stands or the member is no candidate.
  Q_INVOKABLE QVariantMap pick(const QString& userId) const;

 signals:
  void changed();

 private:
  void start();
  std::vector<MentionableMember> current() const;

  GroupPageServices* _s = nullptr;
  QString _chatId;
  QString _text;
  std::optional<MentionQuery> _query;
  bool _started = false;
};

}  // namespace orlind::app
