// The shapes of the generated catalogue tables (l10n_catalogue.cpp), read by L10nBase.
#pragma once

#include <memory>

namespace orlind::app {
class L10nBase;
}

namespace orlind::app::l10n_detail {

enum class ArgKind : unsigned char { Text, Int, Any };

struct ArgInfo {
  const char* name;
  ArgKind kind;
};

struct KeyInfo {
  const char* name;
  const ArgInfo* args;
  int argCount;
  int pluralArg;   // index into args, or -1 for a message without plural forms
  int pluralSlot;  // index into LanguageTable::plurals, or -1
};

// UTF-8 texts of the six CLDR categories; nullptr where the message has no such form.
struct PluralForms {
  const char* zero;
  const char* one;
  const char* two;
  const char* few;
  const char* many;
  const char* other;
};

struct LanguageTable {
  const char* localeName;
  const char* const* texts;  // per key: the text, or the other form of a plural message
  const PluralForms* plurals;
};

extern const KeyInfo kKeys[];
extern const int kKeyCount;
extern const LanguageTable kLanguages[];  // in the order of supportedLanguageCodes()
extern const int kLanguageCount;

// A new catalogue of the language at index, or nullptr for an index out of range.
std::shared_ptr<const L10nBase> makeCatalogue(int language);

}  // namespace orlind::app::l10n_detail
