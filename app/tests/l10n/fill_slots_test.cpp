// Writing arguments into a text's slots; braces that are not a slot stay as written.
#include <gtest/gtest.h>

#include "l10n/l10n_base.h"
#include "qstring_print.h"

namespace orlind::app {
namespace {

using l10n_detail::ArgInfo;
using l10n_detail::ArgKind;
using l10n_detail::KeyInfo;

TEST(L10nSlots, ArgumentsGoIntoTheirSlotsOnly) {
  const ArgInfo args[] = {{"name", ArgKind::Text}, {"count", ArgKind::Int}};
  const KeyInfo key = {"fixture", args, 2, -1, -1};
  const QString values[] = {QStringLiteral("Mira"), QStringLiteral("3")};
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"{name} has {count}", "Mira has 3"},
      {"{name} and {name}", "Mira and Mira"},
      {"{{name}}", "{Mira}"},
      {"{}", "{}"},
      {"{other} {name}", "{other} Mira"},
      {"{name", "{name"},
      {"name}", "name}"},
      {"} {name} {", "} Mira {"},
      {"", ""},
      {"{ name }", "{ name }"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fillSlots(QString::fromUtf8(c.text), key, values, 2), QString::fromUtf8(c.expected))
        << c.text;
  // A value that looks like a slot is inserted as it is, never expanded again.
  const QString marker[] = {QStringLiteral("{count}"), QStringLiteral("7")};
  EXPECT_EQ(fillSlots(QStringLiteral("{name}/{count}"), key, marker, 2), "{count}/7");
  // An empty value leaves its slot empty and keeps the pieces around it.
  const QString empty[] = {QString(), QStringLiteral("1")};
  EXPECT_EQ(fillSlots(QStringLiteral("a {name} b"), key, empty, 2), "a  b");
}

}  // namespace
}  // namespace orlind::app
