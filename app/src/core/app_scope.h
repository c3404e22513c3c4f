#pragma once

#include <memory>

namespace orlind::app {

class SharedPreferences;

// The app-wide state scope that the start sequence fills before the first
// screen is built. Reading a holder that was never set fails loudly.
class AppScope {
 public:
  static AppScope& instance();

  // The opened preference store; throws std::logic_error("not implemented")
  // when read before start-up opened it.
  std::shared_ptr<SharedPreferences> sharedPreferences() const;
  void setSharedPreferences(std::shared_ptr<SharedPreferences> prefs);

 private:
  std::shared_ptr<SharedPreferences> _sharedPreferences;
};

}  // namespace orlind::app
