// orlind_l10n_gen: checks the message catalogue's language files and writes the C++ catalogue.
//
//   orlind_l10n_gen <catalogue folder> <output folder>   all 14 languages; writes the sources
//   orlind_l10n_gen --check <catalogue folder>           checks the files that are present
//
// Any fault (a missing key, an unknown argument, a repeated key...) is printed and the exit
// status is 1, so the build stops.
#include <cstdio>
#include <string>

#include "catalogue.h"

int main(int argc, char** argv) {
  using namespace orlind::l10n_gen;
  const bool checkOnly = argc == 3 && std::string(argv[1]) == "--check";
  if (!checkOnly && argc != 3) {
    std::fprintf(stderr,
                 "usage: %s <catalogue folder> <output folder>\n"
                 "       %s --check <catalogue folder>\n",
                 argv[0], argv[0]);
    return 2;
  }
  Diagnostics diag;
  const auto catalogue = loadCatalogue(checkOnly ? argv[2] : argv[1], !checkOnly, diag);
  if (catalogue && !checkOnly) writeCatalogueSources(*catalogue, argv[2], diag);
  for (const auto& e : diag.errors) std::fprintf(stderr, "l10n: error: %s\n", e.c_str());
  return diag.errors.empty() ? 0 : 1;
}
