#pragma once

#include <QString>

namespace orlind::app {

// The app profile separates independent installations on one computer. It is
// read once from "ORLIND_PROFILE" (or "VEXON_PROFILE" when the first is empty),
// lower-cased, and stripped to a-z, 0-9, '_' and '-'. Empty means no profile.
const QString& appProfile();

// "." + profile, or empty without a profile; appended to keychain entries.
QString profileSuffix();

// The cleaning rule alone, for the two raw environment values.
QString cleanProfile(const QString& primary, const QString& secondary);

}  // namespace orlind::app
