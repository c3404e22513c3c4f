/*
 * Defines the shared provider object that the header only declares extern.
 */
#include "data/meetings/conference_by_chat.h"

namespace orlind::app {

const Provider<ConferenceByChatPort> conferenceByChatProvider{"conferenceByChatProvider", nullptr};

}  // namespace orlind::app
