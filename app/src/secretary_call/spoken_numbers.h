#pragma once

// Masking of numbers in what a caller said before it reaches an outside model:
// a run of five digits or more, written as digits or spoken as number words of
// any language the secretary speaks ("four five three two one", "восемь
// девятьсот двадцать три сорок пять"), becomes "[NUMBER] ", whatever spaces,
// brackets, dots, dashes, commas, slashes or plus signs break it up. A word counts the
// digits it says: a unit one, a teen or a tens word two, a hundreds word three,
// and a word that completes the one before it ("twenty three", "девятьсот
// двадцать") adds none.

#include <QString>

namespace orlind::app::secretary {

// Runs of five digits or more become "[NUMBER] ".
QString maskDigits(const QString& text);

}  // namespace orlind::app::secretary
