// Plural choice: the CLDR cardinal rules of a language (from ICU), and the catalogue's
// order of preference among the forms a message gives.
#pragma once

#include <QString>
#include <QtGlobal>

#include "l10n/l10n_tables.h"

namespace orlind::app {

enum class PluralCategory { Zero, One, Two, Few, Many, Other };

// The CLDR category of the whole number n in the language of localeName; "other" for a
// locale without rules of its own.
PluralCategory cldrPluralCategory(const QString& localeName, qint64 n);

QString pluralCategoryName(PluralCategory category);

// The form of a message for the count n: an exact 0, 1 or 2 takes the zero, one or two form
// when the message has it; otherwise the CLDR category's form, where two falls back to few
// and every category at last to other.
const char* selectPluralForm(const l10n_detail::PluralForms& forms, const QString& localeName,
                             qint64 n);

}  // namespace orlind::app
