/*
 * Checks the two plain functions behind the chat list's search: one decides whether a name or
 * phone number matches a query, the other cuts a message into the text before the hit, the hit and
 * the rest.
 */
#include <gtest/gtest.h>

#include "features/chat_list/search_results.h"

namespace orlind::app {
namespace {

TEST(SearchResults, MatchesNamesInAnyCaseAndNumbersFromThreeDigits) {
  // The number is compared by digits alone: "+ (1512)" leaves 1512, which stands inside
  // 491512345678.
  const struct {
    std::optional<QString> name, phone;
    const char* query;
    bool match;
  } cases[] = {
      {QString("Anna Berg"), QString("+491512345678"), "an", true},
      {QString("Anna Berg"), QString("+491512345678"), "15", false},  // two digits: no number search
      {std::nullopt, QString("+491512345678"), "+ (1512)", true},
      {std::nullopt, QString("+491512345678"), "999", false},
      {std::nullopt, std::nullopt, "123", false},
      {QString("Saved 123"), std::nullopt, "d 12", true},  // the name test takes the whole query
  };
  for (const auto& c : cases) EXPECT_EQ(searchMatches(c.name, c.phone, c.query), c.match) << c.query;
}

TEST(SearchResults, SnippetKeepsTwentyCharactersBeforeTheHit) {
  const QString twenty(20, 'a');
  auto at20 = searchSnippet(twenty + "HIT rest", "hit");
  EXPECT_FALSE(at20.ellipsis);
  EXPECT_EQ(at20.before, twenty);
  // The hit is copied from the message, so it keeps the message's capitals, not the query's.
  EXPECT_EQ(at20.hit, "HIT");
  EXPECT_EQ(at20.after, " rest");

  auto at21 = searchSnippet("b" + twenty + "hit", "HIT");
  EXPECT_TRUE(at21.ellipsis);
  EXPECT_EQ(at21.before, twenty);

  // With no hit the whole text lands in the part before it, and "\r\n" turns into one space, not
  // two.
  auto lines = searchSnippet("one\ntwo\r\nthree", "zz");
  EXPECT_EQ(lines.before, "one two three");
  EXPECT_EQ(lines.hit, "");
}

// The context before the hit starts at a word, not inside one; a context with no word start
// after its cut keeps its 20 characters.
TEST(SearchResults, SnippetContextStartsAtAWord) {
  // In the first row 27 characters precede "noon"; the last 20 begin with the "d" of "could", so
  // the context moves on to "meet". In the third row the cut falls exactly on "we", and all 20
  // stay.
  const struct {
    const char* text;
    const char* query;
    const char* before;
  } cases[] = {
      {"We could meet for lunch at noon tomorrow", "noon", "meet for lunch at "},
      {"We could  meet for lunch at noon", "noon", "meet for lunch at "},
      {"ok we will meet you at noon", "noon", "we will meet you at "},
      {"abcdefghijklmnopqrstuvwxyz noon", "noon", "hijklmnopqrstuvwxyz "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const SearchSnippet s = searchSnippet(c.text, c.query);
    EXPECT_TRUE(s.ellipsis);
    EXPECT_EQ(s.before, c.before);
    EXPECT_EQ(s.hit, c.query);
  }
}

}  // namespace
}  // namespace orlind::app
