// refused: features/groups/group_pages.h
#include "features/groups/group_pages.h"
