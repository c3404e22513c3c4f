// refused: features/message_views/attachment_text.h
#include "features/message_views/attachment_text.h"
