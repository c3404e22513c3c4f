// Lets GoogleTest print a QString as text in failure messages. Every test file of this
// program includes it, so that all of them print QString the same way.
#pragma once

#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
