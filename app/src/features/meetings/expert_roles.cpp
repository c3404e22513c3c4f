/*
 * Keeps the fixed table of expert roles and the lookups over it. The table is built on the first
 * call and shared by reference from then on; a lookup by id scans it in order and returns a copy
 * of the row, and a label lookup with an unknown id gives the id back.
 */
#include "features/meetings/expert_roles.h"

namespace orlind::app {

QMap<QString, QString> ExpertRole::names() const {
  return {{"en", en}, {"ru", ru}, {"uk", uk}};
}

QString ExpertRole::label(const QString& language) const {
  // The code must match exactly: "ru-RU" gets the English label, and so does a role whose own
  // translation is empty.
  if (language == u"ru" && !ru.isEmpty()) return ru;
  if (language == u"uk" && !uk.isEmpty()) return uk;
  return en;
}

const std::vector<ExpertRole>& expertRoles() {
  static const std::vector<ExpertRole> roles{
      {"tax", "💰", "female", "Tax", "Налоги", "Податки"},
      {"economist", "📊", "male", "Economist", "Экономист", "Економіст"},
      {"lawyer", "⚖️", "male", "Lawyer", "Юрист", "Юрист"},
      {"marketer", "📣", "female", "Marketer", "Маркетолог", "Маркетолог"},
      {"rnd", "🛠️", "male", "Chief engineer", "Главный инженер", "Головний інженер"},
      {"production", "🏭", "male", "Production", "Производство", "Виробництво"},
      {"translator", "🌐", "female", "Translator", "Переводчик", "Перекладач"},
      {"opponent", "🥊", "male", "Opponent", "Оппонент", "Опонент"},
      {"pm", "📋", "male", "Manager", "Менеджер", "Менеджер"},
      {"moderator", "🕊️", "female", "Moderator", "Модератор", "Модератор"},
  };
  return roles;
}

std::optional<ExpertRole> expertRoleById(const QString& id) {
  for (const ExpertRole& r : expertRoles())
    if (r.id == id) return r;
  return std::nullopt;
}

QString expertLabel(const QString& id, const QString& language) {
  const auto row = expertRoleById(id);
  return row ? row->label(language) : id;
}

}  // namespace orlind::app
