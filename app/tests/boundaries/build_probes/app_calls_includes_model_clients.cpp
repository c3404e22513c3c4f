// refused: model_clients/model_client.h
#include "model_clients/model_client.h"
