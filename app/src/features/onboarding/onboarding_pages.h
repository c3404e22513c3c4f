#pragma once

// The controllers of the onboarding screens, as QML registers them.

#include "features/onboarding/code_page_controller.h"
#include "features/onboarding/permissions_page_controller.h"
#include "features/onboarding/phone_page_controller.h"
#include "features/onboarding/recovery_page_controller.h"
#include "features/onboarding/welcome_controller.h"
