#pragma once

// The phone numbers' forms, which the floor below declares (calls and the secretary use
// them too), as the singleton PhoneFormat of Orlind.Chats.

#include <QtQml/qqml.h>

#include "shell/phone_format.h"

namespace orlind::app {

struct PhoneFormatSingleton {
  Q_GADGET
  QML_FOREIGN(orlind::app::PhoneFormat)
  QML_NAMED_ELEMENT(PhoneFormat)
  QML_SINGLETON
};

}  // namespace orlind::app
