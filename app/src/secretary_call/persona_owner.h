#pragma once

// How the secretary names its owner in each of its languages (the genitive of the first
// name in Russian and Ukrainian, an honorific and the family name elsewhere), how a
// greeting line takes that reference, and the cleaning of owner-entered and contact
// texts, phone number comparison and a caller's self-introduced name.

#include <QString>
#include <optional>
#include <utility>

namespace orlind::app {

enum class OwnerGender { male, female, neutral };

// The member of that name; anything else is neutral.
OwnerGender ownerGenderOf(const std::optional<QString>& stored);
QString ownerGenderName(OwnerGender gender);

// (given name, family name); a single word of two to four Han characters is a family
// name followed by the given name.
std::pair<QString, std::optional<QString>> splitName(const QString& name);

QString ownerReference(const QString& name, OwnerGender gender, const QString& lang);
// The owner's own wording when it is readable in the language, else ownerReference.
QString resolveOwnerReference(const QString& name, OwnerGender gender, const QString& lang,
                              const std::optional<QString>& reference);
// The text that stands for "{owner}" in a greeting line.
QString ownerSlot(const QString& lang, const QString& reference);

QString nameGenitive(const QString& name, const QString& lang, bool female);
QString cyrillicName(const QString& name, const QString& lang);
bool knownFemaleName(const QString& name);

// Control characters and separators become blanks, "<" ">" become "‹" "›", brackets and
// braces go, blanks are folded; at most `max` code points.
QString cleanOwnerText(const QString& text, int max = 300);
// A contact's name cleaned, without digit runs; empty when no letter is left.
QString cleanContactName(const QString& name);

// Compared by phoneDigits (shell/phone_format.h): seven digits at least; equal,
// or equal in their last ten digits.
bool samePhone(const QString& a, const QString& b);

// The name the caller gives ("this is Anna Petrova"), or none.
std::optional<QString> nameOf(const QString& text);
// The name in the answer to "who am I speaking with?": an introduction as `nameOf` finds
// it, or a short answer ("john smith", "it's anna here") that is one or two words of
// letters and not a word that is no name; none otherwise.
std::optional<QString> nameAnswer(const QString& text);

}  // namespace orlind::app
