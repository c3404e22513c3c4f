/*
 * Puts a spy on each property's notify signal, runs the action, then turns the spies that caught
 * something into sorted entries; propertiesNotifiedBy cuts the counts off those entries.
 */
#include "harness/notify_checks.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <algorithm>
#include <memory>
#include <utility>

namespace orlind::testing {

std::vector<std::string> notifyCountsOf(QObject* object, const std::function<void()>& action,
                                        const QMetaObject* own) {
  const QMetaObject* meta = object->metaObject();
  // propertyOffset() is the number of properties `own` inherits, so the loop starts at the first
  // one it declares itself.
  const int first = own ? own->propertyOffset() : QObject::staticMetaObject.propertyCount();
  std::vector<std::pair<std::string, std::unique_ptr<QSignalSpy>>> spies;
  for (int i = first; i < meta->propertyCount(); ++i) {
    const QMetaProperty p = meta->property(i);
    if (!p.hasNotifySignal()) continue;
    spies.emplace_back(p.name(), std::make_unique<QSignalSpy>(object, p.notifySignal()));
  }
  // The spies must exist by now, and are read as soon as this returns: a signal emitted later is
  // not counted.
  action();
  std::vector<std::string> out;
  for (const auto& [name, spy] : spies) {
    if (spy->count() > 0) out.push_back(name + "=" + std::to_string(spy->count()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> propertiesNotifiedBy(QObject* object, const std::function<void()>& action,
                                              const QMetaObject* own) {
  std::vector<std::string> names;
  for (const std::string& entry : notifyCountsOf(object, action, own)) names.push_back(entry.substr(0, entry.find('=')));
  return names;
}

}  // namespace orlind::testing
