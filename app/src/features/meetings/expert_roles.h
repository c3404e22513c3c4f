#pragma once

// The built-in AI expert roles a meeting can seat, in the order the screens offer them.

#include <QMap>
#include <QString>
#include <optional>
#include <vector>

namespace orlind::app {

struct ExpertRole {
  QString id;
  QString emoji;
  QString gender;  // "male" or "female"
  QString en, ru, uk;
  // The role's display names by language code ("en", "ru", "uk").
  QMap<QString, QString> names() const;
  // The label for a language code: its own when there is one, else the English one.
  QString label(const QString& language) const;
};

const std::vector<ExpertRole>& expertRoles();
// The first row whose id is exactly `id`.
std::optional<ExpertRole> expertRoleById(const QString& id);
// The role's label in `language`; an id that is no built-in role is shown as it is.
QString expertLabel(const QString& id, const QString& language);

}  // namespace orlind::app
