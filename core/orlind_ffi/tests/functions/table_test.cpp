// The function table as generated: 230 ids in order, their modes, and methods
// taking their handle first.

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <type_traits>

#include "orlind_ffi_gen/functions.h"

namespace orlind::ffi {
namespace {

// The false default covers every type, and the specialization below matches a plain Borrowed<T>
// only. A reference or const type would miss it, which is why the checks pass the declared type of
// a member.
template <typename T>
struct is_borrowed : std::false_type {};
template <typename T>
struct is_borrowed<Borrowed<T>> : std::true_type {};

// The visitor runs once per function type in table order. Comparing each id with a running counter
// catches a gap, a repeat and a swap in one check.
TEST(FunctionTable, IdsModesAndCounts) {
  std::set<int> pool, async, sync;
  int next = 1;
  fn::for_each_function([&]<typename F>() {
    EXPECT_EQ(F::id, next++) << F::name;
    (F::mode == Mode::pool ? pool : F::mode == Mode::async ? async : sync).insert(F::id);
  });
  // The counter starts at 1 and moves after each function, so 231 means 230 were visited. The mode
  // groups must add up to the same: 179 pool, 16 async and 35 sync. A function added to the table
  // changes the total and one of the groups.
  EXPECT_EQ(next, 231);
  EXPECT_EQ(pool.size(), 179u);
  EXPECT_EQ(async, (std::set<int>{186, 188, 193, 194, 195, 204, 205, 206, 209, 210, 211, 212, 213,
                                  217, 218, 223}));
  EXPECT_EQ(sync, (std::set<int>{2,   4,   5,   6,   42,  55,  57,  58,  59,  72,  73,  112,
                                 113, 118, 127, 137, 142, 145, 146, 148, 149, 150, 151, 156,
                                 165, 168, 169, 174, 187, 200, 201, 203, 222, 224, 229}));
}

TEST(FunctionTable, HandleFunctionsAndCreators) {
  EXPECT_TRUE(is_borrowed<decltype(fn::Messenger_send_text::self)>::value);
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument.
  EXPECT_TRUE((std::is_same_v<fn::Messenger_open::Answer, NewHandle<objects::Messenger>>));
  EXPECT_TRUE((std::is_same_v<fn::backup_e2e_backup_handoff_start::Answer,
                              NewHandle<objects::BackupHandoff>>));
  EXPECT_TRUE(is_borrowed<decltype(fn::backup_e2e_backup_handoff_give::self)>::value);
  EXPECT_TRUE((std::is_same_v<fn::linking_link_start::Error, LinkError>));
  EXPECT_TRUE((std::is_same_v<fn::audio_voice_note_bitrate::Error, NoError>));
  EXPECT_EQ(fn::audio_voice_note_bitrate::mode, Mode::sync);
  EXPECT_EQ(fn::Messenger_sync_contacts::name, "Messenger::sync_contacts");
  EXPECT_TRUE((std::is_same_v<decltype(fn::Messenger_sync_contacts::a1),
                              std::vector<std::pair<std::string, std::vector<std::string>>>>));
}

}  // namespace
}  // namespace orlind::ffi
