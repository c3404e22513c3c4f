/*
 * Runs orphan_slot_taken over hand-built lists of backup generations and compares its answer with
 * the expected one. A generation takes the slot when its kind is 3 and its key id differs from the
 * current one.
 */
#include "messenger/pipelines/group_engine/orphan_slot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup_service.pb.h"

namespace orlind::messenger::group_engine {
namespace {

v1::BackupGeneration gen(std::int32_t kind, std::string key_id) {
  v1::BackupGeneration g;
  g.set_kind(kind);
  g.set_key_id(std::move(key_id));
  return g;
}

TEST(OrphanSlot, OnlyAnOrphanGenerationUnderAnotherKeyTakesTheSlot) {
  const std::string current = "KEY-0001";
  struct Case {
    const char* what;
    std::vector<v1::BackupGeneration> gens;
    bool taken;
  };
  // Kind and key must both fit: kind 1 under "zz" does not count, nor does kind 3 under the
  // current key. Key ids are compared whole, so "KEY-0001x" is another key than "KEY-0001".
  const std::vector<Case> cases = {
      {"no generations", {}, false},
      {"orphan under the current key", {gen(3, current)}, false},
      {"orphan with an empty key id", {gen(3, "")}, true},
      {"orphan under another key", {gen(1, current), gen(3, "KEY-0002")}, true},
      {"orphan key id one byte longer", {gen(3, current + "x")}, true},
      {"other kinds, whatever their key", {gen(0, ""), gen(1, "zz"), gen(2, "KEY-0009")}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(orphan_slot_taken(c.gens, current), c.taken) << c.what;
  // A current id that is not 8 bytes matches nothing.
  EXPECT_TRUE(orphan_slot_taken(std::vector{gen(3, "short")}, "short"));
}

}  // namespace
}  // namespace orlind::messenger::group_engine
