#pragma once

// The classes of the floors below the settings that the settings' QML makes by name, as
// types of Orlind.Settings: those floors have no module of their own.

#include <QtQml/qqml.h>

#include "bots/claude_agent_page.h"

namespace orlind::app {

// The page of the coding-agent bots on this computer.
struct ClaudeAgentPageModelForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::ClaudeAgentPageModel)
  QML_NAMED_ELEMENT(ClaudeAgentPageModel)
};

}  // namespace orlind::app
