// refused: demo/fake_messaging_repository.h
#include "demo/fake_messaging_repository.h"
