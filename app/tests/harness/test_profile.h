#pragma once

#include <QTemporaryDir>
#include <memory>

#include "shell/shared_preferences.h"

namespace orlind::app {
class ProviderScope;
}

namespace orlind::testing {

// Fresh preferences in an ini file of `dir`, after dropping whatever an earlier test opened.
std::shared_ptr<app::SharedPreferences> openTestPreferences(const QTemporaryDir& dir);

// The same, holding a set-up, signed-in account (user "u1", device 1).
std::shared_ptr<app::SharedPreferences> signedInProfile(const QTemporaryDir& dir);
// The same, installed as the preferences of `scope`.
std::shared_ptr<app::SharedPreferences> signedInProfile(const QTemporaryDir& dir,
                                                        app::ProviderScope& scope);

}  // namespace orlind::testing
