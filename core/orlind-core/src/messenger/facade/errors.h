// The service's refusal codes that MessengerError::code carries (v1::Error::Code, from the
// service's error record), for callers that tell the refusals apart.
#pragma once

#include "errors.pb.h"
#include "messenger/facade/messenger.h"
