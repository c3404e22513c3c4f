#pragma once

// The AI assistants a group call can start with: the built-in expert roles, and the
// plan of assistants that the next call of a chat carries out.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/state/provider.h"

namespace orlind::app {

struct ExpertRole {
  QString id;
  QString emoji;
  QString en, ru, uk;
  // The label for a language code: its own when there is one, else the English one.
  QString label(const QString& language) const;
};

// The ten built-in roles, in the order the screens offer them.
const std::vector<ExpertRole>& expertRoles();
// The role's label in `language`; an id that is no built-in role is shown as it is.
QString expertLabel(const QString& id, const QString& language);

// The assistants asked for the group call of one chat.
struct AssistantPlan {
  QDateTime plannedAt;
  QString chatId;
  bool secretary = false;
  QStringList experts;  // at most three
};

class MeetingAssistants : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxExperts = 3;
  // How long after planning the call of that chat still takes the plan.
  static constexpr qint64 kPlanValidS = 120;

  using QObject::QObject;

  // Records the plan for the chat's next group call when any assistant is wanted,
  // else clears the pending plan.
  void planFor(const QString& chatId, bool secretary, const QStringList& experts,
               const QDateTime& now = QDateTime::currentDateTimeUtc());
  const std::optional<AssistantPlan>& pending() const { return _pending; }
  // The pending plan of `chatId` while it is still fresh; taking it clears it.
  std::optional<AssistantPlan> take(const QString& chatId, const QDateTime& now);

 signals:
  void pendingChanged();

 private:
  std::optional<AssistantPlan> _pending;
};

extern const Provider<MeetingAssistants> meetingAssistantsProvider;

}  // namespace orlind::app
