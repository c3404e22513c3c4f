// refused: data/messaging/chat_state.h
#include "data/messaging/chat_state.h"
