// refused: features/chats/attachment_text.h
#include "features/chats/attachment_text.h"
