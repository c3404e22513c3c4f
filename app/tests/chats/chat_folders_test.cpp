/*
 * Checks chat folders at two levels: the free functions that parse, write, name and reorder them
 * run on plain values, while ChatFolders runs over a signed-in profile in a temporary directory.
 * The last test changes folders through one ChatFolders and reads them through a second built on
 * the same prefs, so its final checks don't rest on the first object's memory.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "shell/shared_preferences.h"
#include "features/chat_list/chat_folders.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

QStringList names(const std::vector<ChatFolder>& folders) {
  QStringList out;
  for (const ChatFolder& f : folders) out << f.name;
  return out;
}

TEST(ChatFolders, StoredFormSkipsWhatIsNotAFolder) {
  // Of the three entries only "a" has an id: the number 7 and the second "c1" drop out of its
  // chats, leaving one folder with one chat.
  const auto mixed = foldersFromJson(
      R"([{"id":"a","name":"X","chats":["c1",7,"c1"]},{"name":"only a name"},"bare"])");
  ASSERT_EQ(mixed.size(), 1u);
  EXPECT_EQ(mixed[0], (ChatFolder{"a", "X", {"c1"}}));
  EXPECT_EQ(mixed[0].chatIds, QStringList({"c1"}));
  // A folder may still come back if it has no chats, as the last input allows with a string in
  // place of the list; testing empty() first keeps got[0] in range.
  for (const char* hostile : {"", "not json", "{}", "[", "null", R"({"id":"a","name":"X"})",
                              R"([{"id":1,"name":"X"}])", R"([{"id":"a","name":"X","chats":"c1"}])"}) {
    const auto got = foldersFromJson(hostile);
    EXPECT_TRUE(got.empty() || got[0].chatIds.isEmpty()) << hostile;
  }
  const std::vector<ChatFolder> two{{"a", "X", {"c1", "c2"}}, {"b", "Y", {}}};
  EXPECT_EQ(foldersFromJson(foldersToJson(two)), two);
}

TEST(ChatFolders, NewIdsAreTheTimeInBase36AndNeverRepeat) {
  const qint64 now = 1767000000000000;
  const QString first = newFolderId(now, {});
  EXPECT_EQ(first, QString::number(now, 36));
  // With the id for now taken by folder A, the next number up is used.
  EXPECT_EQ(newFolderId(now, {{first, "A", {}}}), QString::number(now + 1, 36));
}

TEST(ChatFolders, ReorderCountsTheMovedFolderInItsNewPosition) {
  const std::vector<ChatFolder> abc{{"a", "A", {}}, {"b", "B", {}}, {"c", "C", {}}};
  // A target past the end, such as 99, means last place; a source outside the list, 5 or -1,
  // leaves the order alone.
  const struct {
    int from, to;
    QStringList out;
  } cases[] = {
      {0, 3, {"B", "C", "A"}}, {2, 0, {"C", "A", "B"}}, {5, 0, {"A", "B", "C"}},
      {0, 99, {"B", "C", "A"}}, {-1, 0, {"A", "B", "C"}}, {1, 1, {"A", "B", "C"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(reorderFolders(abc, c.from, c.to)), c.out) << c.from << "->" << c.to;
}

TEST(ChatFolders, ChangesAreKeptInThePreference) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::signedInProfile(dir);
  {
    ChatFolders folders(prefs);
    EXPECT_TRUE(folders.folders().empty());
    const ChatFolder work = folders.add("  Work ", {"c1", "c2", "c1"}, 1000);
    EXPECT_EQ(work.name, "Work");
    EXPECT_EQ(work.chatIds, QStringList({"c1", "c2"}));
    const ChatFolder home = folders.add("Home", {}, 1000);  // the same microsecond
    EXPECT_NE(home.id, work.id);
    folders.update(ChatFolder{home.id, "Family", {"c3"}});
    // Moves Family from row 1 to row 0, which gives the order read back below.
    folders.reorder(1, 0);
    folders.remove("no such folder");
  }
  ChatFolders reread(prefs);
  EXPECT_EQ(names(reread.folders()), QStringList({"Family", "Work"}));
  EXPECT_EQ(reread.folders()[0].chatIds, QStringList({"c3"}));
  SharedPreferences::resetForTests();
}

}  // namespace
}  // namespace orlind::app
