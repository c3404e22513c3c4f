// builds
#include "shell/app_lock.h"
#include "data/messaging/chat_state.h"
#include "design/accents.h"
#include "features/message_views/attachment_text.h"
#include "features/groups/group_info.h"
