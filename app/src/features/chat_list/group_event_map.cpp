#include "features/chat_list/group_event_map.h"

namespace orlind::app {

QVariantMap groupEventMap(const GroupEvent& e) {
  QVariantMap m{{"kind", int(e.kind)}, {"targetNames", e.targetNames}, {"targets", e.targets}};
  if (e.actor) m.insert("actor", *e.actor);
  if (e.actorName) m.insert("actorName", *e.actorName);
  if (e.name) m.insert("name", *e.name);
  if (e.admin) m.insert("admin", *e.admin);
  return m;
}

GroupEvent groupEventFromMap(const QVariantMap& m) {
  GroupEvent e;
  bool known = false;
  int kind = m.value("kind").toInt(&known);
  if (!known) kind = -1;
  // A kind this build does not know reads as a change of the group's photo,
  // the vaguest sentence; it never indexes past the table.
  e.kind = kind >= int(GroupEventKind::Created) && kind <= int(GroupEventKind::Upgraded) ? GroupEventKind(kind)
                                                                                        : GroupEventKind::AvatarChanged;
  if (m.contains("actor")) e.actor = m.value("actor").toString();
  if (m.contains("actorName")) e.actorName = m.value("actorName").toString();
  if (m.contains("name")) e.name = m.value("name").toString();
  if (m.contains("admin")) e.admin = m.value("admin").toBool();
  e.targetNames = m.value("targetNames").toStringList();
  e.targets = m.value("targets").toStringList();
  return e;
}

}  // namespace orlind::app
