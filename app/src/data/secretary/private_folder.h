#pragma once

#include <QString>

namespace orlind::app::secretary {

// Makes `folder` (not a link) and gives it to its owner alone (0700); false when it cannot.
bool makePrivateFolder(const QString& folder);

}  // namespace orlind::app::secretary
