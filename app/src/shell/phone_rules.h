#pragma once

// Phone numbers as registration reads them: the strict E.164 form, a typed
// national number read in a known region, and the region guessed from the
// system's locales. The metadata (regions, calling codes, lengths) is
// libphonenumber's; nothing here keeps state.

#include <QString>
#include <QStringList>
#include <optional>

namespace orlind::app::onboarding {

// Blanks, "-", ".", "(" and ")" dropped and a leading "00" read as "+"; the
// result when it is "+", a digit other than 0 and 8 to 15 digits in all.
std::optional<QString> normalizePhone(const QString& text);

// The strict form first; else, with a region, a national number of that
// region whose length is possible there, in its international form.
std::optional<QString> toE164(const QString& text, const std::optional<QString>& region);

// The first locale (BCP 47 tags, "en-US" or "en_US") whose country is a region
// of the metadata, retired country codes replaced; else "UA" when a language
// is Ukrainian; else none.
std::optional<QString> regionFromLocales(const QStringList& localeTags);

// "+" and the region's country calling code ("+49" for DE); none for a code
// the metadata does not know.
std::optional<QString> dialCodeOf(const QString& region);

}  // namespace orlind::app::onboarding
