#pragma once

#include <QString>

namespace orlind::app {

struct L10nError {
  enum class Kind {
    UnsupportedLocale,  // no catalogue for the locale's language
    UnknownKey,         // a key name that the catalogue does not hold
    WrongArguments,     // a message asked for with the wrong number or kind of arguments
  };
  Kind kind;
  QString message;
};

}  // namespace orlind::app
