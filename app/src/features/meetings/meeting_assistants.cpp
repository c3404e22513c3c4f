#include "features/meetings/meeting_assistants.h"

namespace orlind::app {

QString ExpertRole::label(const QString& language) const {
  if (language == u"ru" && !ru.isEmpty()) return ru;
  if (language == u"uk" && !uk.isEmpty()) return uk;
  return en;
}

const std::vector<ExpertRole>& expertRoles() {
  static const std::vector<ExpertRole> roles{
      {"tax", "💰", "Tax", "Налоги", "Податки"},
      {"economist", "📊", "Economist", "Экономист", "Економіст"},
      {"lawyer", "⚖️", "Lawyer", "Юрист", "Юрист"},
      {"marketer", "📣", "Marketer", "Маркетолог", "Маркетолог"},
      {"rnd", "🛠️", "Chief engineer", "Главный инженер", "Головний інженер"},
      {"production", "🏭", "Production", "Производство", "Виробництво"},
      {"translator", "🌐", "Translator", "Переводчик", "Перекладач"},
      {"opponent", "🥊", "Opponent", "Оппонент", "Опонент"},
      {"pm", "📋", "Manager", "Менеджер", "Менеджер"},
      {"moderator", "🕊️", "Moderator", "Модератор", "Модератор"},
  };
  return roles;
}

QString expertLabel(const QString& id, const QString& language) {
  for (const ExpertRole& r : expertRoles()) {
    if (r.id == id) return r.label(language);
  }
  return id;
}

void MeetingAssistants::planFor(const QString& chatId, bool secretary, const QStringList& experts,
                                const QDateTime& now) {
  if (chatId.isEmpty() || (!secretary && experts.isEmpty())) {
    if (!_pending) return;
    _pending.reset();
  } else {
    _pending = AssistantPlan{now, chatId, secretary, experts.mid(0, kMaxExperts)};
  }
  emit pendingChanged();
}

std::optional<AssistantPlan> MeetingAssistants::take(const QString& chatId, const QDateTime& now) {
  if (!_pending || _pending->chatId != chatId) return std::nullopt;
  std::optional<AssistantPlan> plan = std::move(_pending);
  _pending.reset();
  emit pendingChanged();
  if (plan->plannedAt.secsTo(now) > kPlanValidS) return std::nullopt;
  return plan;
}

const Provider<MeetingAssistants> meetingAssistantsProvider{
    "meetingAssistantsProvider", [](ProviderScope&) { return std::make_unique<MeetingAssistants>(); }};

}  // namespace orlind::app
