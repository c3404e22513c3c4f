// The mention rules of a group's composer, as tables: where a query stands, which
// members may be mentioned under which name, and which of them match.

#include "features/groups/mentions.h"

#include <gtest/gtest.h>

#include "shell/phone_format.h"
#include "l10n_catalogue.h"

namespace orlind::app {
namespace {

// Runs tables of inputs through the mention functions and compares whole results. The first test
// feeds text and a selection to mentionQueryAt. The second builds a GroupInfo, turns it into a
// member list once with mentionableMembers, and then filters that same list with
// mentionCandidates, so a wrong name in the list also shows up as a wrong match.
TEST(Mentions, AQueryStandsOnlyAfterAFreeAtBeforeACollapsedCursor) {
  struct Case {
    const char* name;
    QString text;
    // Offsets into text; equal values mean a collapsed cursor, and -1 for both stands for no
    // selection.
    int start, end;
    // Holds the text between the at and the cursor, then the offset of the at: in "@bo and @ca"
    // with the cursor at 11 that is "ca" and 8.
    std::optional<MentionQuery> query;
  };
  const QString long32(32, u'a');
  const Case cases[] = {
      {"at the very start", "@an", 3, 3, MentionQuery{"an", 0}},
      {"a bare at", "@", 1, 1, MentionQuery{"", 0}},
      {"after a space", "hi @An", 6, 6, MentionQuery{"An", 3}},
      {"after a line break", "hi\n@an", 6, 6, MentionQuery{"an", 3}},
      {"right after a letter", "mail@an", 7, 7, std::nullopt},
      {"only the text before the cursor", "@anna smith", 3, 3, MentionQuery{"an", 0}},
      {"the last at counts", "@bo and @ca", 11, 11, MentionQuery{"ca", 8}},
      {"one space inside", "@anna s", 7, 7, MentionQuery{"anna s", 0}},
      {"two spaces in a row", "@anna  s", 8, 8, std::nullopt},
      {"a line break after the at", "@an\nx", 5, 5, std::nullopt},
      {"32 characters", "@" + long32, 33, 33, MentionQuery{long32, 0}},
      {"33 characters", "@" + long32 + "a", 34, 34, std::nullopt},
      {"a selection range", "@anna", 1, 5, std::nullopt},
      {"no selection", "@anna", -1, -1, std::nullopt},
      {"no at", "anna", 4, 4, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(mentionQueryAt(c.text, c.start, c.end), c.query) << c.name;
}

TEST(Mentions, MembersAreOfferedByNamePhoneOrAsUnknownAndMatchByNameOrWord) {
  const auto en = lookupL10nOrEnglish(L10nLocale("en"));
  GroupInfo info;
  auto add = [&](const QString& id, std::optional<QString> name, std::optional<QString> phone) {
    GroupMember m;
    m.id = id;
    m.name = std::move(name);
    m.phone = std::move(phone);
    info.members.push_back(m);
  };
  add("u-me", QString("Me Myself"), std::nullopt);
  add("u1", QString("  Anna Smith "), std::nullopt);
  add("u2", QString("   "), QString("+79001234567"));
  add("u3", std::nullopt, std::nullopt);
  add("u4", QString("Sam Annan"), std::nullopt);
  const auto members = mentionableMembers(*en, info);
  // Stops the test on a wrong size, since the lines below index up to 3.
  ASSERT_EQ(members.size(), 5u);
  EXPECT_EQ(members[1], (MentionableMember{"Anna Smith", "u1"}));
  EXPECT_EQ(members[2].name, formatPhone("+79001234567"));
  EXPECT_EQ(members[3], (MentionableMember{"Unknown number", "u3"}));

  auto ids = [&](const QString& q, std::optional<QString> me = QString("u-me")) {
    QStringList out;
    for (const auto& m : mentionCandidates(members, q, me)) out << m.userId;
    return out;
  };
  struct Case {
    QString query;
    QStringList ids;
  };
  // A query matches from the start of the name or of a later word, ignoring case. "an" finds Anna
  // Smith and Sam Annan, while "na s" finds nobody although "Anna Smith" contains it.
  const Case cases[] = {
      {"", {"u1", "u2", "u3", "u4"}},
      {"an", {"u1", "u4"}},
      {"ANNA S", {"u1"}},
      {"smi", {"u1"}},
      {"na s", {}},
      {"me", {}},
      {"unknown", {"u3"}},
      {"+7", {"u2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(c.query), c.ids) << c.query.toStdString();
  // Without an own id nobody is left out, so the user's own entry matches.
  EXPECT_EQ(ids("me", std::nullopt), QStringList{"u-me"});

  // Only the first six matches, in member order.
  std::vector<MentionableMember> many;
  // All nine names match "al", so only the limit can cut the result to a0 through a5.
  for (int i = 0; i < 9; ++i)
    many.push_back({"Al " + QString::number(i), "a" + QString::number(i)});
  const auto six = mentionCandidates(many, "al", std::nullopt);
  ASSERT_EQ(six.size(), 6u);
  EXPECT_EQ(six.front().userId, "a0");
  EXPECT_EQ(six.back().userId, "a5");
}

}  // namespace
}  // namespace orlind::app
