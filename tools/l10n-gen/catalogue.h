// The message catalogue as the generator reads it: one JSON file per language, English
// first. English declares every key (its arguments and plural argument); the other files give
// every key its text, and list the keys whose text is English's by intent.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orlind::l10n_gen {

// The 14 languages in catalogue order; the generated language table follows it.
inline constexpr std::array<const char*, 14> kLanguageCodes = {
    "ar", "cs", "de", "en", "es", "fr", "hi", "pl", "pt", "ru", "sv", "tr", "uk", "zh"};

// Plural categories in the order of the generated form table.
inline constexpr std::array<const char*, 6> kPluralCategories = {"zero", "one",  "two",
                                                                 "few",  "many", "other"};

enum class ArgKind { Text, Int, Any };

struct Arg {
  std::string name;
  ArgKind kind = ArgKind::Text;
};

struct KeyDef {
  std::string name;
  std::vector<Arg> args;
  int pluralArg = -1;                          // index into args, or -1
  std::set<std::string> unused;                // arguments that no language's text shows
  std::string alias;                           // every language takes this key's text
};

// Texts of one key in one language: category -> text ("other" alone for a plain key).
using Forms = std::map<std::string, std::string>;

struct Entry {
  Forms forms;
  std::string same;  // this language's text of another key
};

struct LanguageFile {
  std::string code;
  std::filesystem::path path;
  bool untranslated = false;  // "@untranslated": keys absent here may read English (see below)
  // "@sameAsEnglish": keys whose text here is the English text on purpose (a product name,
  // "Wi-Fi", a unit). Any other text that copies English is refused.
  std::set<std::string> sameAsEnglish;
  std::map<std::string, Entry> entries;
};

struct Catalogue {
  std::vector<KeyDef> keys;  // in the order of en.json
  std::map<std::string, int> keyIndex;
  std::vector<LanguageFile> languages;  // in catalogue order, English included
  // resolved[language][key]: the forms every language class answers with
  std::vector<std::vector<Forms>> resolved;
};

struct Diagnostics {
  std::vector<std::string> errors;
  void error(std::string text) { errors.push_back(std::move(text)); }
};

struct LoadOptions {
  // Every one of the 14 languages must be present; otherwise only English is required (used
  // to check a partial catalogue).
  bool requireAll = true;
  // A file marked "@untranslated" may lack keys, which then read English. Off, every file
  // must have every key English has, and a file that lacks some is refused.
  bool allowUntranslated = false;
};

// Reads the language files found in dir.
std::optional<Catalogue> loadCatalogue(const std::filesystem::path& dir, const LoadOptions& options,
                                       Diagnostics& diag);

// Writes l10n_catalogue.h and l10n_catalogue.cpp into outDir.
bool writeCatalogueSources(const Catalogue& catalogue, const std::filesystem::path& outDir,
                           Diagnostics& diag);

}  // namespace orlind::l10n_gen
