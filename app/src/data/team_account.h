#pragma once

// What the app knows of the service's own team account: its user id (learned from the
// signed release manifest), how its chat shows in the chat list, the guard that takes the
// name off chats that pose as the team, and the technical log a person may attach.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "shell/state/provider.h"
#include "data/messaging/message_models.h"

namespace orlind::app {

class SharedPreferences;

inline constexpr const char* kTeamUserIdPref = "team_user_id";

// The text trimmed when it is 1 to 64 of A-Z, a-z, 0-9, "_" and "-"; else none.
std::optional<QString> cleanTeamUserId(const QString& text);
// The stored id, or the built-in one (none) when nothing is stored.
std::optional<QString> resolveTeamUserId(const std::optional<QString>& stored);
bool isTeamChatId(const QString& chatId, const std::optional<QString>& teamUserId);

// Lower-cased, look-alike letters mapped to Latin, everything but single letters dropped.
QString nameSkeleton(const QString& text);
// A name that holds the product's word and a team word (or is the product's word alone).
bool isReservedTeamName(const std::optional<QString>& name);
// The chat list with the team chat named and marked (and left out until it holds a
// message), and one-to-one chats that pose as the team without their name.
std::vector<ChatSummary> applyTeamRules(const std::vector<ChatSummary>& chats, const QString& teamChatName,
                                        const std::optional<QString>& teamUserId);

// One connection-log event: its members in their order ("kind" and "at" among them).
using TeamTechEvent = std::vector<std::pair<QString, QVariant>>;

struct TeamTechInfo {
  QString appVersion;
  QString platform;
  std::optional<QString> systemVersion;
  std::optional<QString> deviceModel;
  std::vector<TeamTechEvent> events;  // oldest first
};

// Control characters become one blank, then e-mail addresses, URLs, IP addresses, phone-like
// numbers and long tokens become "…"; the result is trimmed.
QString scrubTechText(const QString& text);
// The log text: a title, the app, the system, the device, then the last 40 connection
// events of the kinds worth sending, scrubbed of personal data.
QString buildTeamTechLog(const TeamTechInfo& info);

class TeamUserIdNotifier : public QObject {
  Q_OBJECT
 public:
  explicit TeamUserIdNotifier(std::shared_ptr<SharedPreferences> prefs, QObject* parent = nullptr);
  std::optional<QString> value() const { return _value; }
  // After a verified manifest: a new id is stored as given; the same one changes nothing.
  void rememberManifestTeamUserId(const std::optional<QString>& id);

 signals:
  void valueChanged();

 private:
  std::shared_ptr<SharedPreferences> _prefs;
  std::optional<QString> _value;
};
extern const Provider<TeamUserIdNotifier> teamUserIdProvider;

}  // namespace orlind::app
