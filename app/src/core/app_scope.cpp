#include "core/app_scope.h"

#include <stdexcept>

namespace orlind::app {

AppScope& AppScope::instance() {
  static AppScope scope;
  return scope;
}

std::shared_ptr<SharedPreferences> AppScope::sharedPreferences() const {
  if (!_sharedPreferences) throw std::logic_error("not implemented");
  return _sharedPreferences;
}

void AppScope::setSharedPreferences(std::shared_ptr<SharedPreferences> prefs) {
  _sharedPreferences = std::move(prefs);
}

}  // namespace orlind::app
