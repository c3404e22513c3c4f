/*
 * Reads a folder of per-language JSON files into one Catalogue, checks it, and gives every key its
 * texts in every language. Data passes through stages: strict parsing, the key definitions from
 * en.json, the translations read against those definitions, then the resolving of aliases, "same"
 * references and English fallbacks into cat.resolved. Faults go into the shared Diagnostics
 * instead of stopping at the first, and the stages are divided by checks that end the load once it
 * holds an error. Later stages lean on this: they look up keys and forms without testing again
 * what an earlier stage has proved.
 */
#include "catalogue.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

namespace orlind::l10n_gen {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

bool isCategory(const std::string& name) {
  return std::find(kPluralCategories.begin(), kPluralCategories.end(), name) !=
         kPluralCategories.end();
}

bool isKnownLanguage(const std::string& code) {
  return std::find(kLanguageCodes.begin(), kLanguageCodes.end(), code) != kLanguageCodes.end();
}

// Accepts a lower-case ASCII letter followed by letters and digits, so "dayCount2" passes while
// "DayCount", "day_count" and the empty name fail. The same rule serves keys, argument names and
// the slots in a text; loosening it would also turn more braces in texts into slots.
bool isKeyName(const std::string& name) {
  if (name.empty() || name[0] < 'a' || name[0] > 'z') return false;
  return std::all_of(name.begin(), name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Strips spaces and tabs only; a line break at either end stays. A string of nothing but blanks
// gives an empty one, which splitWords relies on to drop it.
std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// Items are trimmed and empty ones dropped, so "name, count:int,," split at ',' gives "name" and
// "count:int". Stray separators are therefore no error.
std::vector<std::string> splitWords(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, sep)) {
    item = trim(item);
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// 1-based line of a byte offset, for messages that point into the file.
int lineOf(const std::string& text, std::size_t offset) {
  offset = std::min(offset, text.size());
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// Parses strictly: a key repeated inside one object is an error, not a silent override.
std::optional<Json> parseFile(const fs::path& path, Diagnostics& diag) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    diag.error(path.string() + ": cannot be read");
    return std::nullopt;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  // A stack with one set of seen keys per object still open. Repeats must be caught while parsing,
  // because the finished document holds a key only once. In {"a":{"x":"1"},"x":"2"} the two "x"
  // land in different sets and are no repeat.
  std::vector<std::set<std::string>> open;
  std::vector<std::string> duplicates;
  auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open.empty()) open.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open.empty() && !open.back().insert(parsed.get<std::string>()).second)
          duplicates.push_back(parsed.get<std::string>());
        break;
      default:
        break;
    }
    // Returning true keeps the value; false would make the parser discard it from the document.
    return true;
  };
  try {
    Json doc = Json::parse(text, callback);
    // Repeats are reported only once the whole text has parsed; a syntax error leaves through the
    // catch below and is then the only message for the file.
    for (const auto& key : duplicates)
      diag.error(path.string() + ": key \"" + key + "\" appears more than once");
    if (!duplicates.empty()) return std::nullopt;
    if (!doc.is_object()) {
      diag.error(path.string() + ": the file must hold one JSON object");
      return std::nullopt;
    }
    return doc;
  } catch (const Json::parse_error& e) {
    diag.error(path.string() + ":" + std::to_string(lineOf(text, e.byte)) +
               ": not valid JSON: " + e.what());
    return std::nullopt;
  }
}

std::optional<ArgKind> argKind(const std::string& name) {
  if (name == "text") return ArgKind::Text;
  if (name == "int") return ArgKind::Int;
  if (name == "any") return ArgKind::Any;
  return std::nullopt;
}

// Reads one key of en.json into its definition and its English entry.
bool readEnglishKey(const std::string& file, const std::string& key, const Json& value, KeyDef& def,
                    Entry& entry, Diagnostics& diag) {
  const std::string where = file + ": key \"" + key + "\": ";
  // Fills def and entry, which the caller passes in fresh. On false the caller drops both, so they
  // may be left half filled after an error.
  def.name = key;
  if (value.is_string()) {
    entry.forms["other"] = value.get<std::string>();
    return true;
  }
  if (!value.is_object()) {
    diag.error(where + "must be a text or an object");
    return false;
  }
  // Faults clear this flag and the loop goes on, so one run shows all the faults of a key.
  bool ok = true;
  std::string pluralName;
  for (const auto& [field, v] : value.items()) {
    const bool isText = v.is_string();
    if (!isText) {
      diag.error(where + "field \"" + field + "\" must be a text");
      ok = false;
      continue;
    }
    const std::string s = v.get<std::string>();
    if (field == "args") {
      for (const auto& spec : splitWords(s, ',')) {
        Arg arg;
        // "count:int" gives the name "count" and the kind Int. Without a colon, substr takes the
        // whole item as the name and the argument keeps the kind that Arg starts with.
        const auto colon = spec.find(':');
        arg.name = trim(spec.substr(0, colon));
        if (colon != std::string::npos) {
          const auto kind = argKind(trim(spec.substr(colon + 1)));
          if (!kind) {
            diag.error(where + "argument \"" + spec + "\" has an unknown kind");
            ok = false;
            continue;
          }
          arg.kind = *kind;
        }
        if (!isKeyName(arg.name)) {
          diag.error(where + "argument name \"" + arg.name + "\" is not an identifier");
          ok = false;
          continue;
        }
        for (const auto& other : def.args)
          if (other.name == arg.name) {
            diag.error(where + "argument \"" + arg.name + "\" is declared twice");
            ok = false;
          }
        def.args.push_back(arg);
      }
    } else if (field == "plural") {
      // Only remembered here: "plural" may stand before "args" in the object, so the name can be
      // matched to an argument only after the loop.
      pluralName = s;
    } else if (field == "unused") {
      for (const auto& name : splitWords(s, ' ')) def.unused.insert(name);
    } else if (field == "alias") {
      def.alias = s;
    } else if (field == "same") {
      entry.same = s;
    } else if (field == "text") {
      // "text" is another spelling of the "other" form and lands in the same slot. The plural
      // check below therefore has to ask the JSON value itself whether "text" was used.
      entry.forms["other"] = s;
    } else if (isCategory(field)) {
      entry.forms[field] = s;
    } else {
      diag.error(where + "unknown field \"" + field + "\"");
      ok = false;
    }
  }
  if (!pluralName.empty()) {
    // pluralArg is an index into def.args, and a negative value means the message has no plural.
    // Reordering the arguments afterwards would make it point at the wrong one.
    for (std::size_t i = 0; i < def.args.size(); ++i)
      if (def.args[i].name == pluralName) def.pluralArg = static_cast<int>(i);
    if (def.pluralArg < 0) {
      diag.error(where + "plural argument \"" + pluralName + "\" is not among its arguments");
      ok = false;
    } else if (def.args[def.pluralArg].kind == ArgKind::Text) {
      diag.error(where + "plural argument \"" + pluralName + "\" must be of kind int or any");
      ok = false;
    }
  }
  for (const auto& name : def.unused) {
    if (std::none_of(def.args.begin(), def.args.end(),
                     [&](const Arg& a) { return a.name == name; })) {
      diag.error(where + "unused argument \"" + name + "\" is not among its arguments");
      ok = false;
    }
  }
  const bool hasForms = !entry.forms.empty();
  if (!def.alias.empty()) {
    // "plural" and "unused" need no test here: without arguments they have already failed above,
    // and with arguments this condition catches them.
    if (hasForms || !entry.same.empty() || !def.args.empty()) {
      diag.error(where + "an alias takes everything from its key and has no other field");
      ok = false;
    }
    return ok;
  }
  if (!entry.same.empty()) {
    // In en.json "same" is thus open only to keys without arguments, and the shape test in
    // loadCatalogue then accepts only a target without arguments as well.
    if (hasForms || !def.args.empty()) {
      diag.error(where + "\"same\" takes the other key's text and has no text or arguments");
      ok = false;
    }
    return ok;
  }
  if (def.pluralArg >= 0) {
    if (entry.forms.count("other") == 0 || value.contains("text")) {
      diag.error(where + "a plural message gives its forms, \"other\" among them, and no \"text\"");
      ok = false;
    }
  } else if (entry.forms.size() != 1 || entry.forms.count("other") == 0) {
    // A message without a plural holds exactly one form, "other". {"text":"Hi"} passes;
    // {"one":"Hi"} has one form too, but the wrong one.
    diag.error(where + "needs a \"text\" (plural forms need \"plural\")");
    ok = false;
  }
  return ok;
}

// Reads one key of a translation: a text, plural forms, or {"same": otherKey}.
bool readTranslatedKey(const std::string& file, const std::string& key, const Json& value,
                       const KeyDef& def, Entry& entry, Diagnostics& diag) {
  const std::string where = file + ": key \"" + key + "\": ";
  // Whether a key is plural is decided by en.json alone; a translation cannot change it. For a
  // plural key a bare text is refused, and for any other key the object form can hold nothing but
  // "same".
  const bool plural = def.pluralArg >= 0;
  if (value.is_string()) {
    if (plural) {
      diag.error(where + "is a plural message and needs its forms");
      return false;
    }
    entry.forms["other"] = value.get<std::string>();
    return true;
  }
  if (!value.is_object()) {
    diag.error(where + "must be a text or an object");
    return false;
  }
  bool ok = true;
  for (const auto& [field, v] : value.items()) {
    if (!v.is_string()) {
      diag.error(where + "field \"" + field + "\" must be a text");
      ok = false;
    } else if (field == "same") {
      entry.same = v.get<std::string>();
    } else if (plural && isCategory(field)) {
      entry.forms[field] = v.get<std::string>();
    } else {
      diag.error(where + "unknown field \"" + field + "\"");
      ok = false;
    }
  }
  // Exactly one source is allowed: "same", or forms that include "other". {"one":"1 day"} alone
  // fails, because "other" is the form that must be there in every language.
  if (!entry.same.empty() && !entry.forms.empty()) {
    diag.error(where + "gives both \"same\" and texts");
    ok = false;
  } else if (entry.same.empty() && entry.forms.count("other") == 0) {
    diag.error(where + "needs an \"other\" form");
    ok = false;
  }
  return ok;
}

// Slots of a text: {name} where name is an identifier. Other braces are literal.
std::vector<std::string> slotsOf(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = text.find('{', at)) != std::string::npos) {
    const std::size_t close = text.find('}', at + 1);
    // With no closing brace after this point, no later opening brace can have one either, so the
    // search ends.
    if (close == std::string::npos) break;
    const std::string name = text.substr(at + 1, close - at - 1);
    if (isKeyName(name)) {
      out.push_back(name);
      at = close + 1;
    } else {
      // Moves on by one character, not past the closing brace, so that an inner slot is still
      // found: in "{a {name}" the first try reads "a {name", which is no identifier, and the next
      // one finds "name".
      ++at;
    }
  }
  return out;
}

// Works on resolved forms, so aliases and "same" keys are checked as well. An alias can be checked
// like any key because loadCatalogue has copied its target's arguments, plural index and unused
// names into it.
void checkForms(const std::string& lang, const KeyDef& def, const Forms& forms, Diagnostics& diag) {
  const std::string where = lang + ".json: key \"" + def.name + "\": ";
  auto declared = [&](const std::string& name) {
    return std::any_of(def.args.begin(), def.args.end(),
                       [&](const Arg& a) { return a.name == name; });
  };
  for (const auto& [category, text] : forms) {
    const auto slots = slotsOf(text);
    for (const auto& s : slots) {
      if (!declared(s))
        diag.error(where + "form \"" + category + "\" names an unknown argument {" + s + "}");
      else if (def.unused.count(s))
        diag.error(where + "form \"" + category + "\" shows {" + s + "}, which is marked unused");
    }
    for (std::size_t i = 0; i < def.args.size(); ++i) {
      const auto& arg = def.args[i];
      if (def.unused.count(arg.name)) continue;
      // The count may be spelled out in a form ("1 day"); it must show in the other form.
      const bool required = static_cast<int>(i) != def.pluralArg || category == "other";
      if (required && std::find(slots.begin(), slots.end(), arg.name) == slots.end())
        diag.error(where + "form \"" + category + "\" leaves out the argument {" + arg.name + "}");
    }
  }
}

// One line per missing key, up to a limit, then one line with the count, so that a file that
// lacks most of the catalogue still gives a readable error.
void reportMissing(const LanguageFile& lang, const std::vector<std::string>& missing,
                   const LoadOptions& options, Diagnostics& diag) {
  // With 25 keys missing, 20 get a line each and the summary says "lacks 25 keys of en.json (5
  // more not listed above)".
  constexpr std::size_t kListed = 20;
  const std::string file = lang.code + ".json";
  for (std::size_t i = 0; i < missing.size() && i < kListed; ++i)
    diag.error(file + ": key \"" + missing[i] + "\" is missing");
  if (missing.empty()) return;
  std::string summary = file + ": lacks " + std::to_string(missing.size()) +
                        (missing.size() == 1 ? " key" : " keys") + " of en.json";
  if (missing.size() > kListed)
    summary += " (" + std::to_string(missing.size() - kListed) + " more not listed above)";
  // The hint appears only for a file that asks for the English fallback while the options refuse
  // it; otherwise "@untranslated" would seem to have been ignored.
  if (lang.untranslated && !options.allowUntranslated)
    summary +=
        "; \"@untranslated\" lets them read English only while the build allows an "
        "incomplete language (ORLIND_L10N_REQUIRE_COMPLETE=OFF)";
  diag.error(summary);
}

// Whether a text has a word outside its {slots}: "{count}", " · " or an emoji read the same in
// every language, "Sand" does not. English words are written in ASCII letters.
bool hasWords(const std::string& text) {
  bool inSlot = false;
  // Bytes are read unsigned because isalpha is undefined for negative values, and the 0x80 limit
  // keeps the bytes of UTF-8 letters and emoji from counting. "{count}" gives false, "{count}
  // days" gives true at the "d".
  for (const unsigned char c : text) {
    if (c == '{') inSlot = true;
    else if (c == '}') inSlot = false;
    else if (!inSlot && c < 0x80 && std::isalpha(c)) return true;
  }
  return false;
}

// A language's own text of a key that is word for word the English one is an English text
// left untranslated, unless the file lists the key as the same on purpose; and a key listed
// so must be the English text.
void checkEnglishCopies(const Catalogue& cat, std::size_t li, std::size_t enIndex,
                        Diagnostics& diag) {
  const LanguageFile& lang = cat.languages[li];
  const std::string file = lang.code + ".json";
  for (const auto& key : lang.sameAsEnglish) {
    // An alias has no texts of its own in any language, so listing it would have nothing to
    // compare.
    const auto it = cat.keyIndex.find(key);
    if (it == cat.keyIndex.end() || !cat.keys[it->second].alias.empty())
      diag.error(file + ": \"@sameAsEnglish\" names \"" + key +
                 "\", which is not a key of en.json with texts of its own");
  }
  for (const auto& [key, entry] : lang.entries) {
    if (!entry.same.empty()) continue;  // checked where its text is given
    // The lookup with at() cannot miss: loadCatalogue stores an entry only for a key it found in
    // keyIndex. cat.resolved must already hold the English forms.
    const Forms& english = cat.resolved[enIndex][cat.keyIndex.at(key)];
    // A language may have plural categories that English lacks. Its "few" form is then compared
    // with the English "other", which readEnglishKey makes sure exists.
    const auto englishOf = [&](const std::string& category) {
      const auto f = english.find(category);
      return f != english.end() ? f->second : english.at("other");
    };
    // Every form is looked at before judging. One form equal to the English among translated ones
    // is accepted, since differs is then set; an equal text without words, such as "{count}", sets
    // neither flag.
    bool copy = false, differs = false;
    for (const auto& [category, text] : entry.forms) {
      if (text != englishOf(category)) differs = true;
      else if (hasWords(text)) copy = true;
    }
    const bool listed = lang.sameAsEnglish.count(key) != 0;
    if (copy && !differs && !listed)
      diag.error(file + ": key \"" + key +
                 "\" copies the English text; translate it, or list it in \"@sameAsEnglish\" "
                 "if the word is the same by intent");
    else if (listed && differs)
      diag.error(file + ": key \"" + key +
                 "\" is listed in \"@sameAsEnglish\" but has a text of its own");
  }
}

}  // namespace

// Returns a catalogue only if diag holds no error at the end of each stage; errors already in diag
// when it is called make it fail too. Within a stage the work goes on past a fault, so that
// several files' faults show in one run.
std::optional<Catalogue> loadCatalogue(const fs::path& dir, const LoadOptions& options,
                                       Diagnostics& diag) {
  const bool requireAll = options.requireAll;
  Catalogue cat;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    diag.error(dir.string() + ": not a folder");
    return std::nullopt;
  }
  for (const auto& item : fs::directory_iterator(dir)) {
    if (item.path().extension() != ".json") continue;
    const std::string stem = item.path().stem().string();
    if (!isKnownLanguage(stem)) diag.error(item.path().string() + ": not a catalogue language");
  }
  std::vector<std::pair<std::string, Json>> docs;
  // The order of kLanguageCodes, not that of the folder, sets the order of docs and so of
  // cat.languages. A missing en.json is always an error, another missing file only under
  // requireAll; otherwise that language is left out.
  for (const char* code : kLanguageCodes) {
    const fs::path path = dir / (std::string(code) + ".json");
    if (!fs::exists(path)) {
      if (requireAll || std::string(code) == "en")
        diag.error(path.string() + ": the language file is missing");
      continue;
    }
    auto doc = parseFile(path, diag);
    if (!doc) continue;
    docs.emplace_back(code, std::move(*doc));
  }
  if (!diag.errors.empty()) return std::nullopt;

  // English first: it declares the keys.
  std::vector<std::pair<std::string, LanguageFile>> files;
  for (auto& [code, doc] : docs) {
    LanguageFile file;
    file.code = code;
    file.path = dir / (code + ".json");
    files.emplace_back(code, std::move(file));
  }
  // Dereferences the search result without a test, so it may be asked only for codes taken from
  // docs, each of which has its entry in files. The references it returns stay valid because files
  // no longer grows.
  auto fileOf = [&](const std::string& code) -> LanguageFile& {
    return std::find_if(files.begin(), files.end(), [&](auto& f) { return f.first == code; })
        ->second;
  };
  // First pass: headers of every file, but keys of en.json only. Translations wait for the second
  // pass, since reading them needs the finished definitions wherever en.json stands in docs.
  for (auto& [code, doc] : docs) {
    const std::string name = code + ".json";
    LanguageFile& file = fileOf(code);
    if (!doc.contains("@language") || doc["@language"] != code)
      diag.error(name + ": \"@language\" must be \"" + code + "\"");
    for (const auto& [key, value] : doc.items()) {
      if (key == "@language") continue;
      if (key == "@untranslated") {
        if (code == "en" || value != "en")
          diag.error(name + ": \"@untranslated\" may only say \"en\", outside en.json");
        file.untranslated = true;
        continue;
      }
      if (key == "@sameAsEnglish") {
        if (code == "en" || !value.is_array()) {
          diag.error(name + ": \"@sameAsEnglish\" is a list of keys, outside en.json");
          continue;
        }
        for (const auto& item : value) {
          if (!item.is_string()) {
            diag.error(name + ": \"@sameAsEnglish\" holds a non-text entry");
          } else if (!file.sameAsEnglish.insert(item.get<std::string>()).second) {
            diag.error(name + ": \"@sameAsEnglish\" names \"" + item.get<std::string>() +
                       "\" twice");
          }
        }
        continue;
      }
      if (key.starts_with("@")) {
        diag.error(name + ": unknown header \"" + key + "\"");
        continue;
      }
      if (!isKeyName(key)) {
        diag.error(name + ": \"" + key + "\" is not a lowerCamelCase key");
        continue;
      }
      if (code == "en") {
        KeyDef def;
        Entry entry;
        if (readEnglishKey(name, key, value, def, entry, diag)) {
          // The index is the size before push_back, so these two lines must keep their order.
          // keyIndex, cat.keys and the inner vectors of cat.resolved all share this numbering.
          cat.keyIndex[key] = static_cast<int>(cat.keys.size());
          cat.keys.push_back(std::move(def));
          file.entries[key] = std::move(entry);
        }
      }
    }
  }
  // Aliases take their key's arguments.
  for (auto& def : cat.keys) {
    if (def.alias.empty()) continue;
    const auto target = cat.keyIndex.find(def.alias);
    if (target == cat.keyIndex.end()) {
      diag.error("en.json: key \"" + def.name + "\": alias of unknown key \"" + def.alias + "\"");
      continue;
    }
    const KeyDef& t = cat.keys[target->second];
    // Refusing an alias of an alias lets one pass do in any order: the target is never itself
    // waiting for its arguments.
    if (!t.alias.empty()) {
      diag.error("en.json: key \"" + def.name + "\": alias of an alias \"" + def.alias + "\"");
      continue;
    }
    def.args = t.args;
    def.pluralArg = t.pluralArg;
    def.unused = t.unused;
  }
  for (auto& [code, doc] : docs) {
    if (code == "en") continue;
    const std::string name = code + ".json";
    LanguageFile& file = fileOf(code);
    for (const auto& [key, value] : doc.items()) {
      // Skipped without a message, because the first pass has already dealt with headers and
      // reported badly formed keys in every file.
      if (key.starts_with("@") || !isKeyName(key)) continue;
      const auto it = cat.keyIndex.find(key);
      if (it == cat.keyIndex.end()) {
        diag.error(name + ": key \"" + key + "\" is not in en.json");
        continue;
      }
      const KeyDef& def = cat.keys[it->second];
      if (!def.alias.empty()) {
        diag.error(name + ": key \"" + key + "\" takes the texts of \"" + def.alias +
                   "\" in every language and has none of its own");
        continue;
      }
      Entry entry;
      if (readTranslatedKey(name, key, value, def, entry, diag))
        file.entries[key] = std::move(entry);
    }
  }
  if (!diag.errors.empty()) return std::nullopt;

  for (auto& [code, file] : files) cat.languages.push_back(std::move(file));
  const auto enIndex =
      static_cast<std::size_t>(std::find_if(cat.languages.begin(), cat.languages.end(),
                                            [](const LanguageFile& f) { return f.code == "en"; }) -
                               cat.languages.begin());

  // Resolve every key in every language to the forms its class answers with; English first,
  // since the other languages fall back to it.
  cat.resolved.assign(cat.languages.size(), std::vector<Forms>(cat.keys.size()));
  // Resolving English first matters for the fallback, which copies cat.resolved[enIndex]; were a
  // language resolved earlier, it would copy empty forms.
  std::vector<std::size_t> order{enIndex};
  for (std::size_t li = 0; li < cat.languages.size(); ++li)
    if (li != enIndex) order.push_back(li);
  for (const std::size_t li : order) {
    const LanguageFile& lang = cat.languages[li];
    std::vector<int> state(cat.keys.size(), 0);  // 0 new, 1 resolving, 2 done
    std::vector<std::string> missing;
    std::function<bool(int, const std::string&)> resolve = [&](int k, const std::string& via) {
      // A key already done counts as success even if it failed, as its error or its place in
      // missing is on record. This keeps each fault from being reported again for every key that
      // refers to it.
      if (state[k] == 2) return true;
      const KeyDef& def = cat.keys[k];
      const std::string where = lang.code + ".json: key \"" + def.name + "\": ";
      // Meeting a key still being resolved means a loop. If a is the same as b and b the same as
      // a, starting at a leads through b back to a, and the message says that a refers back to
      // itself through "b".
      if (state[k] == 1) {
        diag.error(where + "refers back to itself through \"" + via + "\"");
        return false;
      }
      state[k] = 1;
      auto take = [&](const std::string& other) {
        const auto it = cat.keyIndex.find(other);
        if (it == cat.keyIndex.end()) {
          diag.error(where + "\"same\" names an unknown key \"" + other + "\"");
          return false;
        }
        const KeyDef& o = cat.keys[it->second];
        // The forms are copied with their {slots}, so both keys must have the same argument names
        // and kinds in the same order, and the same plural argument. An alias passes because its
        // arguments were copied from the target.
        const bool sameShape = o.args.size() == def.args.size() && o.pluralArg == def.pluralArg &&
                               std::equal(o.args.begin(), o.args.end(), def.args.begin(),
                                          [](const Arg& a, const Arg& b) {
                                            return a.name == b.name && a.kind == b.kind;
                                          });
        if (!sameShape) {
          diag.error(where + "\"" + other + "\" takes other arguments");
          return false;
        }
        // The target is resolved before its forms are copied, so chains such as a to b to c work
        // whatever the key order. The copy stays within language li: an alias shows that
        // language's own text.
        if (!resolve(it->second, def.name)) return false;
        cat.resolved[li][k] = cat.resolved[li][it->second];
        return true;
      };
      bool ok = true;
      const auto entry = lang.entries.find(def.name);
      if (!def.alias.empty()) {
        ok = take(def.alias);
      } else if (entry != lang.entries.end()) {
        if (!entry->second.same.empty())
          ok = take(entry->second.same);
        else
          cat.resolved[li][k] = entry->second.forms;
      } else if (li != enIndex && lang.untranslated && options.allowUntranslated) {
        // Taken only if the file says "@untranslated" and the options allow it. The key gets no
        // entry in the language, so checkEnglishCopies does not take the fallback for a forgotten
        // translation.
        cat.resolved[li][k] = cat.resolved[enIndex][k];
      } else {
        missing.push_back(def.name);
        ok = false;
      }
      state[k] = 2;
      return ok;
    };
    for (std::size_t k = 0; k < cat.keys.size(); ++k)
      resolve(static_cast<int>(k), cat.keys[k].name);
    reportMissing(lang, missing, options, diag);
    // The other languages read English; past it, go on so that every file's faults show.
    if (li == enIndex && !diag.errors.empty()) return std::nullopt;
  }
  if (!diag.errors.empty()) return std::nullopt;
  for (std::size_t li = 0; li < cat.languages.size(); ++li)
    if (li != enIndex) checkEnglishCopies(cat, li, enIndex, diag);
  if (!diag.errors.empty()) return std::nullopt;
  // Runs last and over every language, English included, because it needs the final forms of each
  // key.
  for (std::size_t li = 0; li < cat.languages.size(); ++li)
    for (std::size_t k = 0; k < cat.keys.size(); ++k)
      checkForms(cat.languages[li].code, cat.keys[k], cat.resolved[li][k], diag);
  if (!diag.errors.empty()) return std::nullopt;
  return cat;
}

}  // namespace orlind::l10n_gen
