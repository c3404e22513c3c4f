// refused: ai/model_client.h
#include "ai/model_client.h"
