#pragma once

// Which of an object's properties announce a change, by the notify signals an
// action fires. A property whose signal it shares with another is reported
// under both names, so a check that names only the property meant catches a
// shared or a missing signal alike.

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <string>
#include <vector>

namespace orlind::testing {

// The names of the properties whose notify signal fired while `action` ran,
// sorted, each once however often its signal fired. Only the properties that
// `own` and its subclasses declare are looked at (all but QObject's without
// one): an item's geometry is left out by naming the item's class.
std::vector<std::string> propertiesNotifiedBy(QObject* object, const std::function<void()>& action,
                                              const QMetaObject* own = nullptr);

// How often each property's notify signal fired while `action` ran, as
// "name=count" entries for the properties that fired, sorted by name.
std::vector<std::string> notifyCountsOf(QObject* object, const std::function<void()>& action,
                                        const QMetaObject* own = nullptr);

}  // namespace orlind::testing
