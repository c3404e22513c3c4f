// orlind_l10n_gen: checks the message catalogue's language files and writes the C++ catalogue.
//
//   orlind_l10n_gen [--allow-untranslated] <catalogue folder> <output folder>
//       all 14 languages; writes the sources
//   orlind_l10n_gen [--allow-untranslated] --check <catalogue folder>
//       checks the files that are present
//
// Every language file must have every key of en.json, each in its own words: a text that is
// word for word the English one is refused unless the file lists its key under
// "@sameAsEnglish" (the product name, "Wi-Fi", a unit). With --allow-untranslated, a file
// marked "@untranslated" may lack keys, which then read English (a build on the way to a
// complete catalogue).
//
// Any fault (a missing key, an unknown argument, a repeated key...) is printed and the exit
// status is 1, so the build stops.
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue.h"

int main(int argc, char** argv) {
  using namespace orlind::l10n_gen;
  std::vector<std::string> args(argv + 1, argv + argc);
  LoadOptions options;
  if (!args.empty() && args.front() == "--allow-untranslated") {
    options.allowUntranslated = true;
    args.erase(args.begin());
  }
  const bool checkOnly = args.size() == 2 && args[0] == "--check";
  if (args.size() != 2 || (!checkOnly && args[0].starts_with("--"))) {
    std::fprintf(stderr,
                 "usage: %s [--allow-untranslated] <catalogue folder> <output folder>\n"
                 "       %s [--allow-untranslated] --check <catalogue folder>\n",
                 argv[0], argv[0]);
    return 2;
  }
  options.requireAll = !checkOnly;
  Diagnostics diag;
  const auto catalogue = loadCatalogue(checkOnly ? args[1] : args[0], options, diag);
  if (catalogue && !checkOnly) writeCatalogueSources(*catalogue, args[1], diag);
  for (const auto& e : diag.errors) std::fprintf(stderr, "l10n: error: %s\n", e.c_str());
  return diag.errors.empty() ? 0 : 1;
}
