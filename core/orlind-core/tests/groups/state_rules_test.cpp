/*
 * Tests which signed states are accepted as the start of a group or as the next link of its chain,
 * and who may make which change. A genesis is built and signed by the fixture and goes through
 * verify_genesis; the result is the predecessor from which successor builds the next state and
 * against which verify_inner checks it. Longer chains feed each accepted state into the next step,
 * so the order of steps matters. Two tests call derive_changes, owes_rotation and owes_csk
 * directly on unsigned states. The last one replays a random chain from its bytes and flips single
 * bytes in it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "groups/chain_fixture.h"

namespace orlind::messenger::groups_v2 {
namespace {

using testing::add_admin;
using testing::bytes32;
using testing::Device;
using testing::genesis_state;
using testing::outcome;
using testing::sign_state;
using testing::successor;
using Edit = std::function<void(v1::GroupStateV2&)>;

// Returns a pointer into the state's own admin list, or null if the user is not there. The edits
// below dereference it unchecked, so they may only name an admin who is still listed at that
// point.
v1::GroupAdmin* admin_named(v1::GroupStateV2& s, std::string_view user) {
  for (auto& a : *s.mutable_admins())
    if (a.user_id() == user) return &a;
  return nullptr;
}

// Returns right after the deletion, because the indexes behind it have shifted. An unknown user
// leaves the state as it was. The owner's user id is not touched, so a handover has to set it
// separately.
void remove_admin(v1::GroupStateV2& s, std::string_view user) {
  auto* admins = s.mutable_admins();
  for (int i = 0; i < admins->size(); ++i)
    if (admins->Get(i).user_id() == user) {
      admins->DeleteSubrange(i, 1);
      return;
    }
}

// Epoch and commitment have to move together, so the commitment is derived from the new epoch:
// going from 0 to 1 builds it from byte 2, and going up by 3 builds it from byte 4. Cases that
// want only one of the two to change set that field directly.
void raise_epoch(v1::GroupStateV2& s, std::uint64_t by = 1) {
  s.set_epoch(s.epoch() + by);
  s.set_epoch_commitment(bytes32(static_cast<char>(s.epoch() + 1)));
}

// The user ids sort in byte order as a-admin, m-member, n-new, o-owner, which the expected target
// lists rely on. The two a-admin devices share a user id but have different keys.
struct Members {
  Device owner{"o-owner"};
  Device admin{"a-admin"};
  Device member{"m-member"};
  Device admin_second{"a-admin"};  // another device of the admin's account
  Device fresh{"n-new"};
};

TEST(GroupChain, GenesisChecks) {
  Members m;
  const auto good = sign_state(genesis_state(m.owner), m.owner);
  EXPECT_TRUE(verify_genesis(good, m.owner.key()));

  // signer makes the signature and pinned is the key the verifier expects. They are separate so
  // that a good signature can meet the wrong pin, and the right pin a wrong signer.
  struct Case {
    const char* what;
    Edit edit;
    const Device* signer;
    std::string pinned;
    std::string expected;
  };
  // The revoked user "x" is not an admin, so the row passes decode, which refuses revoked admins,
  // and reaches the rule that a genesis carries no revocations.
  const Case cases[] = {
      {"pinned key of another device", [](auto&) {}, &m.owner, m.admin.key(),
       "genesis owner key does not match the pinned one"},
      {"actor is not the owner", [&](auto& s) { s.set_actor_user_id(m.admin.user); }, &m.owner,
       m.owner.key(), "genesis owner key does not match the pinned one"},
      {"signed by another key", [](auto&) {}, &m.admin, m.owner.key(),
       "state signature does not verify"},
      {"owner device not listed",
       [&](auto& s) { s.mutable_admins(0)->set_device_ed25519(0, m.admin.key()); }, &m.owner,
       m.owner.key(), "not allowed: the owner's device is not an admin device"},
      {"two genesis changes", [](auto& s) { s.add_changes()->set_kind(kName); }, &m.owner,
       m.owner.key(), "malformed: genesis changes"},
      {"change with targets", [](auto& s) { s.mutable_changes(0)->add_target_user_ids("x"); },
       &m.owner, m.owner.key(), "malformed: genesis changes"},
      {"upgraded", [](auto& s) { s.mutable_changes(0)->set_kind(kUpgraded); }, &m.owner,
       m.owner.key(), "ok"},
      {"revocations", [](auto& s) { s.add_revoked_user_ids("x"); }, &m.owner, m.owner.key(),
       "malformed: genesis revocations"},
      {"channel without key", [](auto& s) { s.set_mode(kModeChannel); }, &m.owner, m.owner.key(),
       "not allowed: a channel needs its signing key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = genesis_state(m.owner);
    c.edit(s);
    EXPECT_EQ(outcome(verify_genesis(sign_state(s, *c.signer), c.pinned)), c.expected);
  }
  // A genesis built as a channel gets a signing key from the fixture. The refused channel row
  // above only switches the mode, so the missing key is what separates the two.
  EXPECT_EQ(outcome(verify_genesis(sign_state(genesis_state(m.owner, {}, kModeChannel), m.owner),
                                   m.owner.key())),
            "ok");
}

TEST(GroupChain, LinksAreCheckedBeforeTheRules) {
  Members m;
  auto g = verify_genesis(sign_state(genesis_state(m.owner), m.owner), m.owner.key());
  ASSERT_TRUE(g);
  auto rename = [](auto& s) { s.set_name("Renamed"); };
  // The plain rename must pass first; otherwise the refusals below could come from the rename and
  // not from the broken link.
  EXPECT_EQ(outcome(verify_inner(*g, successor(*g, m.owner, rename))), "ok");

  struct Case {
    const char* what;
    Edit edit;
    std::string expected;
  };
  const std::string broken = "state chain broken (previous hash or version)";
  // Each row damages one field that ties a state to its predecessor. After version 1 only version
  // 2 fits, so 3 is refused even though the previous hash is right.
  const Case cases[] = {
      {"wrong previous hash", [](auto& s) { s.set_previous_hash(bytes32('x')); }, broken},
      {"skipped version", [](auto& s) { s.set_version(3); }, broken},
      {"other group", [](auto& s) { s.set_group_id(std::string(16, 'o')); }, broken},
      {"other genesis owner", [&](auto& s) { s.set_genesis_owner_ed25519(m.admin.key()); }, broken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture fills in version and previous hash before it runs the edit, so the row's value
    // replaces the correct one and is signed with the rest.
    EXPECT_EQ(outcome(verify_inner(*g, successor(*g, m.owner,
                                                 [&](auto& s) {
                                                   rename(s);
                                                   c.edit(s);
                                                 }))),
              c.expected);
  }
  // A state that names the owner's key but is signed by another device.
  auto forged = successor(*g, m.owner, rename);
  // Only the signature is replaced; the signed bytes still name the owner as actor. The signature
  // is checked against the actor key inside the state, so another device's valid signature over
  // the same bytes does not help.
  forged.set_signature(
      sign_with(m.admin.signer(), labels::group_state_label, forged.signed_state()));
  EXPECT_EQ(outcome(verify_inner(*g, forged)), "state signature does not verify");
  // A state signed by its own non-admin key passes the signature and fails the rules.
  EXPECT_EQ(outcome(verify_inner(*g, successor(*g, m.member, rename))),
            "not allowed: the signer is not an admin device");
  // A replay of the genesis as a successor.
  EXPECT_EQ(outcome(verify_inner(*g, sign_state(g->state, m.owner))), broken);
}

TEST(GroupChain, LargestVersionEndsTheChain) {
  Members m;
  auto s = genesis_state(m.owner);
  // The largest version cannot be reached by building links, so the predecessor is made directly.
  // It is only decoded, not verified as a genesis, and needs some previous hash because its
  // version is above 1.
  s.set_version(std::numeric_limits<std::uint64_t>::max());
  s.set_previous_hash(bytes32('p'));
  auto prev = decode(sign_state(s, m.owner));
  ASSERT_TRUE(prev);
  auto next = prev->state;
  // Adding one to the largest unsigned 64-bit value gives 0, which decode refuses before the link
  // is compared.
  next.set_version(0);  // what a wrap-around would give
  next.set_previous_hash(prev->hash);
  EXPECT_EQ(outcome(verify_inner(*prev, sign_state(next, m.owner))),
            "malformed: group id or version");
  // Repeating the largest version is well formed, so this one gets past decode and is refused as a
  // link. Neither value continues the chain.
  next.set_version(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(outcome(verify_inner(*prev, sign_state(next, m.owner))),
            "state chain broken (previous hash or version)");
}

// Each case runs zero or more accepted owner steps, then the step under test.
TEST(GroupChainRules, WhoMayDoWhat) {
  Members m;
  struct Step {
    const Device* actor;
    Edit edit;
  };
  // A row builds a genesis in the given mode with owner and admin, applies the steps in before,
  // each of which must be accepted, and then compares the outcome of step.
  struct Case {
    const char* what;
    std::vector<Step> before;
    Step step;
    std::string expected;
    // When set, the actor's proposer identity is handed to verify_inner, which lets a member who
    // is no admin rename the group within limits. Otherwise null is passed and only admin devices
    // may sign.
    bool as_proposer = false;
    // False makes the device test answer no for every user and key, which only matters to steps
    // that add admin devices.
    bool bound = true;
    // True leaves the change list as the edit wrote it; false lets the fixture fill in a matching
    // one. It is needed to test wrong lists.
    bool keep_changes = false;
    std::int32_t mode = kModeGroup;
  };
  auto rename = [](auto& s) { s.set_name("Renamed"); };
  // The inner lambda copies the user id, since it is stored in the table and runs long after this
  // call has returned.
  auto remove = [](std::string user) { return [user](auto& s) { remove_admin(s, user); }; };
  auto epoch = [](auto& s) { raise_epoch(s); };
  const Device* owner = &m.owner;
  const Device* admin = &m.admin;
  const Device* member = &m.member;

  // The genesis is version 1, so a step without earlier ones makes version 2. That is why new
  // admins are added with 2: a value of 1 would claim they started before they were added.
  const std::vector<Case> cases = {
      {"owner renames", {}, {owner, rename}, "ok"},
      {"admin renames", {}, {admin, rename}, "ok"},
      {"member renames", {}, {member, rename}, "not allowed: the signer is not an admin device"},
      {"member proposes a rename", {}, {member, rename}, "ok", true},
      {"member proposes a rename and a topic",
       {},
       {member,
        [](auto& s) {
          // The name alone would pass as a proposal; the topic in the same state makes the whole
          // state refused.
          s.set_name("Renamed");
          auto* t = s.add_topics();
          t->set_topic_id(std::string(16, 't'));
          t->set_title("t");
        }},
       "not allowed: only admins change that",
       true},
      {"member proposes where only admins edit",
       {{owner, [](auto& s) { s.mutable_settings()->set_only_admins_can_edit(true); }}},
       {member, rename},
       "not allowed: only admins edit the group",
       true},
      {"member proposes in a channel",
       {},
       {member, rename},
       "not allowed: only admins edit a channel",
       true,
       true,
       false,
       kModeChannel},
      {"member proposes while a rotation is owed",
       {{owner, remove("a-admin")}},
       {member, rename},
       "not allowed: the epoch must rotate first",
       true},
      {"rename without a change list",
       {},
       {owner, rename},
       "malformed: the change list does not match the change",
       false,
       true,
       true},
      {"rename listed twice",
       {},
       {owner,
        [](auto& s) {
          s.set_name("Renamed");
          s.add_changes()->set_kind(kName);
          s.add_changes()->set_kind(kName);
        }},
       "malformed: the change list does not match the change",
       false,
       true,
       true},
      {"targets out of byte order",
       {},
       {owner,
        [&](auto& s) {
          // The list names the right kinds and users, and the epoch rises with the removal. Only
          // the order is wrong: "a-admin" sorts before "n-new".
          add_admin(s, m.fresh, 2);
          remove_admin(s, "a-admin");
          raise_epoch(s);
          auto* c = s.add_changes();
          c->set_kind(kAdmins);
          c->add_target_user_ids("n-new");
          c->add_target_user_ids("a-admin");
          s.add_changes()->set_kind(kEpoch);
        }},
       "malformed: the change list does not match the change",
       false,
       true,
       true},
      {"owner removes an admin", {}, {owner, remove("a-admin")}, "ok"},
      {"admin takes ownership",
       {},
       {admin,
        [](auto& s) {
          // List, flag and owner id agree with each other, so decode finds exactly one owner and
          // the refusal comes from the rule about who may hand ownership on.
          remove_admin(s, "o-owner");
          admin_named(s, "a-admin")->set_owner(true);
          s.set_owner_user_id("a-admin");
        }},
       "not allowed: only the owner hands ownership on"},
      {"admin removes itself", {}, {admin, remove("a-admin")}, "ok"},
      {"admin removes another admin",
       {{owner, [&](auto& s) { add_admin(s, m.fresh, 2); }}},
       {admin, remove("n-new")},
       "not allowed: only the owner removes another admin"},
      {"owner adds an admin", {}, {owner, [&](auto& s) { add_admin(s, m.fresh, 2); }}, "ok"},
      {"new admin starts early",
       {},
       {owner, [&](auto& s) { add_admin(s, m.fresh, 1); }},
       "not allowed: a new admin starts at this version"},
      {"new admin's device is not bound",
       {},
       {owner, [&](auto& s) { add_admin(s, m.fresh, 2); }},
       "not allowed: an admin device key is not a bound device of that user",
       false,
       false},
      {"since_version changed",
       {{owner, [&](auto& s) { add_admin(s, m.fresh, 2); }}},
       {owner, [](auto& s) { admin_named(s, "n-new")->set_since_version(1); }},
       "not allowed: an admin's since_version never changes"},
      {"admin adds its own device",
       {},
       {admin,
        [&](auto& s) { admin_named(s, "a-admin")->add_device_ed25519(m.admin_second.key()); }},
       "ok"},
      {"admin adds an unbound device",
       {},
       {admin,
        [&](auto& s) { admin_named(s, "a-admin")->add_device_ed25519(m.admin_second.key()); }},
       "not allowed: an admin device key is not a bound device of that user",
       false,
       false},
      {"admin changes the owner's devices",
       {},
       {admin, [&](auto& s) { admin_named(s, "o-owner")->add_device_ed25519(m.fresh.key()); }},
       "not allowed: only an admin changes its own devices"},
      {"owner hands on and stays",
       {},
       {owner,
        [](auto& s) {
          // Again a well-formed state with one owner. It is refused because the old owner stays
          // listed as a plain admin; the accepted handover further down differs only in removing
          // that entry.
          admin_named(s, "o-owner")->set_owner(false);
          admin_named(s, "a-admin")->set_owner(true);
          s.set_owner_user_id("a-admin");
        }},
       "not allowed: ownership moves only when the owner leaves"},
      {"owner hands on to a newcomer",
       {},
       {owner,
        [&](auto& s) {
          // The newcomer is added correctly for version 2 and ownership is consistent. What is
          // missing is that n-new was an admin in the previous state.
          remove_admin(s, "o-owner");
          add_admin(s, m.fresh, 2, true);
          s.set_owner_user_id("n-new");
        }},
       "not allowed: the new owner must already be an admin"},
      {"owner hands on and leaves",
       {},
       {owner,
        [](auto& s) {
          remove_admin(s, "o-owner");
          admin_named(s, "a-admin")->set_owner(true);
          s.set_owner_user_id("a-admin");
        }},
       "ok"},
      {"removed user signs",
       {{owner,
         [](auto& s) {
           // The epoch is raised along with the removal, so no rotation is owed and the refusal of
           // the next step can only concern the revoked actor.
           remove_admin(s, "a-admin");
           s.add_revoked_user_ids("a-admin");
           raise_epoch(s);
         }}},
       {admin, rename},
       "not allowed: the actor was removed"},
      {"rename after a removal",
       {{owner, remove("a-admin")}},
       {owner, rename},
       "not allowed: the epoch must rotate first"},
      {"rotation after a removal", {{owner, remove("a-admin")}}, {owner, epoch}, "ok"},
      {"removal and rotation in one state owe nothing",
       {{owner,
         [](auto& s) {
           // Removing an admin leaves a rotation owed by the next state. Rotating in the same
           // state settles it at once, so the rename that follows is accepted.
           remove_admin(s, "a-admin");
           raise_epoch(s);
         }}},
       {owner, rename},
       "ok"},
      {"epoch up by three", {}, {owner, [](auto& s) { raise_epoch(s, 3); }}, "ok"},
      {"epoch down",
       {{owner, [](auto& s) { raise_epoch(s, 5); }}},
       {owner, [](auto& s) { s.set_epoch(2); }},
       "not allowed: epochs only go up"},
      {"epoch up with the old commitment",
       {},
       {owner, [](auto& s) { s.set_epoch(1); }},
       "not allowed: a new epoch needs a new commitment"},
      {"commitment without epoch",
       {},
       {owner, [](auto& s) { s.set_epoch_commitment(bytes32('n')); }},
       "not allowed: the commitment changes only with the epoch"},
      {"own device removed, no rotation",
       {{admin,
         [&](auto& s) { admin_named(s, "a-admin")->add_device_ed25519(m.admin_second.key()); }},
        {admin,
         [](auto& s) { admin_named(s, "a-admin")->mutable_device_ed25519()->RemoveLast(); }}},
       {admin, rename},
       "not allowed: the epoch must rotate first"},
      {"group turned channel at the same epoch",
       {},
       {owner, [](auto& s) { s.set_mode(kModeChannel); }},
       "ok"},
      {"new channel renamed before rotating",
       {{owner, [](auto& s) { s.set_mode(kModeChannel); }}},
       {owner, rename},
       "not allowed: the epoch must rotate first"},
      {"new channel rotates without a key",
       {{owner, [](auto& s) { s.set_mode(kModeChannel); }}},
       {owner, epoch},
       "not allowed: a channel needs its signing key"},
      {"new channel rotates with a key",
       {{owner, [](auto& s) { s.set_mode(kModeChannel); }}},
       {owner,
        [](auto& s) {
          // Turning a group into a channel is accepted without a key, but the next state must
          // rotate, and that rotation has to bring the key. Raising the epoch alone is refused in
          // the row above.
          raise_epoch(s);
          s.set_csk_ed25519(bytes32('k'));
        }},
       "ok"},
      {"channel key swapped at the same epoch",
       {},
       {owner, [](auto& s) { s.set_csk_ed25519(bytes32('k')); }},
       "not allowed: the channel signing key changes only with the epoch",
       false,
       true,
       false,
       kModeChannel},
      {"channel turned group keeps its key",
       {},
       {owner, [](auto& s) { s.set_mode(kModeGroup); }},
       "malformed: channel signing key",
       false,
       true,
       false,
       kModeChannel},
      {"channel turned group drops its key",
       {},
       {owner,
        [](auto& s) {
          // The key has to go in the same state as the mode, because decode refuses a group that
          // carries a channel key.
          s.set_mode(kModeGroup);
          s.clear_csk_ed25519();
        }},
       "ok",
       false,
       true,
       false,
       kModeChannel},
      {"channel removes an admin and keeps the key",
       {},
       {owner,
        [](auto& s) {
          // Epoch and commitment are renewed, yet the removed admin's channel still has its old
          // signing key, so the rotation counts as incomplete.
          remove_admin(s, "a-admin");
          raise_epoch(s);
        }},
       "not allowed: removing an admin rotates the channel signing key",
       false,
       true,
       false,
       kModeChannel},
      {"channel rotates the key after a removal",
       {{owner, remove("a-admin")}},
       {owner,
        [](auto& s) {
          // The removal came one state earlier and left both a rotation and a new key owed; this
          // state settles both together.
          raise_epoch(s);
          s.set_csk_ed25519(bytes32('k'));
        }},
       "ok",
       false,
       true,
       false,
       kModeChannel},
      {"channel keeps the key after a removal",
       {{owner, remove("a-admin")}},
       {owner, epoch},
       "not allowed: removing an admin rotates the channel signing key",
       false,
       true,
       false,
       kModeChannel},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = verify_genesis(sign_state(genesis_state(m.owner, {&m.admin}, c.mode), m.owner),
                            m.owner.key());
    ASSERT_TRUE(g);
    GroupV2State prev = *g;
    for (const Step& s : c.before) {
      auto next = verify_inner(prev, successor(prev, *s.actor, s.edit));
      // A failed setup step ends the whole test, not just this row, since going on would
      // dereference a result that holds an error.
      ASSERT_TRUE(next) << next.error().display();
      prev = *next;
    }
    const auto proposer = c.step.actor->proposer();
    // For a-admin only its two known device keys count as bound; for other users any key does.
    // With bound set to false nothing does.
    const BoundDeviceTest bound = [&](std::string_view user, std::string_view key) {
      return c.bound && (user != "a-admin" || key == m.admin.key() || key == m.admin_second.key());
    };
    // The proposer is a local above because verify_inner gets its address, which must stay valid
    // during the call.
    EXPECT_EQ(
        outcome(verify_inner(prev, successor(prev, *c.step.actor, c.step.edit, c.keep_changes),
                             c.as_proposer ? &proposer : nullptr, &bound)),
        c.expected);
  }
}

TEST(GroupChainRules, DerivedChanges) {
  Members m;
  struct Case {
    const char* what;
    Edit edit;
    std::string expected;  // kind:targets, in order
  };
  // Writes each change as its kind followed by its targets, each after a colon, with spaces
  // between changes. An admin change with two targets becomes "5:a-admin:o-owner", so a wrong
  // order shows up as a different string.
  auto render = [](const std::vector<v1::GroupChangeV2>& changes) {
    std::string out;
    for (const auto& c : changes) {
      out += (out.empty() ? "" : " ") + std::to_string(c.kind());
      for (const auto& t : c.target_user_ids()) out += ":" + t;
    }
    return out;
  };
  // Kind 12 appears next to 5 once a device key that was listed before is gone, even if another
  // took its place. Creating the settings message without setting a value yields no change,
  // because fields are compared and not presence.
  const Case cases[] = {
      {"nothing", [](auto&) {}, ""},
      {"fields in fixed order",
       [](auto& s) {
         // The edits are made in a mixed order on purpose: the eight kinds still come out in
         // ascending order, so the list depends on the two states and not on how the second one
         // was made.
         raise_epoch(s);
         s.set_mode(kModeChannel);
         s.set_invite_open(true);
         s.add_reaction_palette("+");
         s.set_description("d");
         s.set_avatar_jpeg("\xFF\xD8\xFF\x00");
         s.set_name("n");
         s.set_topics_on(true);
       },
       "2 3 4 6 7 8 9 10"},
      {"promotion", [&](auto& s) { add_admin(s, m.fresh, 2); }, "5:n-new"},
      {"owner flag only", [](auto& s) { admin_named(s, "a-admin")->set_owner(true); }, "5:a-admin"},
      {"handover",
       [](auto& s) {
         // The owner's removal comes first here, but the targets are sorted by bytes, so a-admin
         // is listed ahead of o-owner.
         remove_admin(s, "o-owner");
         admin_named(s, "a-admin")->set_owner(true);
       },
       "5:a-admin:o-owner"},
      {"devices reordered",
       [&](auto& s) {
         // The swap puts the new key first and the old one second. The old key is still listed, so
         // the admin counts as changed without a device removal.
         auto* a = admin_named(s, "a-admin");
         a->add_device_ed25519(m.admin_second.key());
         a->mutable_device_ed25519()->SwapElements(0, 1);
       },
       "5:a-admin"},
      {"one of two devices removed",
       [](auto& s) { admin_named(s, "a-admin")->set_device_ed25519(0, bytes32('r')); },
       "5:a-admin 12:a-admin"},
      {"settings added at their defaults", [](auto& s) { s.mutable_settings(); }, ""},
      {"one setting", [](auto& s) { s.mutable_settings()->set_slow_mode_s(30); }, "6"},
      {"not compared",
       [](auto& s) {
         // These fields can differ without an entry in the change list, so a state that changes
         // only them carries an empty list.
         s.add_revoked_user_ids("x");
         s.set_roster_head("h");
         s.set_member_count_hint(9);
         s.set_changed_at_ms(99);
       },
       ""},
  };
  // derive_changes works on the bare messages, so neither state is signed and the edits need not
  // obey the rules on who may do what.
  auto base = genesis_state(m.owner, {&m.admin});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto next = base;
    c.edit(next);
    EXPECT_EQ(render(derive_changes(base, next)), c.expected);
  }
}

// Both functions judge a state by its own change list and admin list. An admin change whose target
// is still listed owes nothing, whereas a target no longer listed means a removal and owes a
// rotation and a channel key. An epoch change in the same list cancels both debts, and a mode
// change owes only the rotation.
TEST(GroupChainRules, OwedRotationAndChannelKey) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::int32_t, std::string>> changes;  // kind, one target or none
    bool rotation;
    bool csk;
  };
  const Case cases[] = {
      {"rename", {{kName, ""}}, false, false},
      {"mode", {{kMode, ""}}, true, false},
      {"admin added", {{kAdmins, "o-owner"}}, false, false},
      {"admin removed", {{kAdmins, "gone"}}, true, true},
      {"device removed", {{kAdminDevicesRemoved, "o-owner"}}, true, true},
      {"removed and rotated", {{kAdmins, "gone"}, {kEpoch, ""}}, false, false},
  };
  const Device owner{"o-owner"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = genesis_state(owner);
    // The genesis state comes with a change entry of its own, which would mix with the ones under
    // test.
    s.clear_changes();
    for (const auto& [kind, target] : c.changes) {
      auto* ch = s.add_changes();
      ch->set_kind(kind);
      if (!target.empty()) ch->add_target_user_ids(target);
    }
    EXPECT_EQ(owes_rotation(s), c.rotation);
    EXPECT_EQ(owes_csk(s), c.csk);
  }
}

// A random run of valid owner and admin changes, verified by two members from the bytes alone:
// both accept every state and end on the same state, and no byte of any state or signature
// can be flipped without the link being refused.
TEST(GroupChainProperties, TwoMembersAgreeAndFlippedBytesAreRefused) {
  Members m;
  // The fixed seed repeats the same choices on every run, so a failing step number can be
  // reproduced.
  std::mt19937 rng(20261227);
  auto g = verify_genesis(sign_state(genesis_state(m.owner, {&m.admin}), m.owner), m.owner.key());
  ASSERT_TRUE(g);
  // The genesis is signed again from its decoded state. It has to encode to the same bytes as the
  // verified one, as the next link stores the hash of those.
  std::vector<v1::PublicGroupState> chain = {sign_state(g->state, m.owner)};
  GroupV2State head = *g;
  bool fresh_is_admin = false;
  for (int step = 0; step < 40; ++step) {
    const Device* actor = rng() % 2 ? &m.owner : &m.admin;
    Edit edit;
    // Every choice must be valid for the actor drawn above, because a refused step ends the test.
    // The edits that use random values draw them when successor runs them, not here.
    switch (rng() % 6) {
      case 0:
        edit = [&](auto& s) { s.set_name("name " + std::to_string(rng() % 1000)); };
        break;
      case 1:
        edit = [&](auto& s) { s.mutable_settings()->set_slow_mode_s(rng() % 60); };
        break;
      case 2:
        edit = [](auto& s) { raise_epoch(s); };
        break;
      case 3:
        edit = [&](auto& s) {
          auto* t = s.add_topics();
          std::string id(16, '\0');
          for (auto& b : id) b = static_cast<char>(rng());
          t->set_topic_id(id);
          t->set_title("topic");
        };
        // With eight topics in place the list is cleared instead of extended, so it stays far
        // below the limit that decode enforces.
        if (head.state.topics_size() >= 8) edit = [](auto& s) { s.clear_topics(); };
        break;
      case 4:
        // The owner adds or removes a third admin; a removal rotates in the same state.
        actor = &m.owner;
        if (fresh_is_admin) {
          edit = [](auto& s) {
            remove_admin(s, "n-new");
            raise_epoch(s);
          };
        } else {
          // The version inside s is already that of the new state when the edit runs, which is the
          // since_version a new admin must have.
          edit = [&](auto& s) { add_admin(s, m.fresh, s.version()); };
        }
        fresh_is_admin = !fresh_is_admin;
        break;
      default:
        edit = [](auto& s) { s.set_invite_open(!s.invite_open()); };
        break;
    }
    auto p = successor(head, *actor, edit);
    auto next = verify_inner(head, p);
    ASSERT_TRUE(next) << "step " << step << ": " << next.error().display();
    head = *next;
    chain.push_back(p);
  }

  // Replays a chain from encoded bytes alone, starting at the pinned owner key. It needs at least
  // one entry, and entries that parse, as both are dereferenced unchecked.
  auto verify_all = [&](const std::vector<std::string>& wire) -> Result<GroupV2State> {
    std::vector<v1::PublicGroupState> states;
    for (const auto& w : wire) states.push_back(*proto::decode<v1::PublicGroupState>(w));
    auto state = verify_genesis(states[0], m.owner.key());
    // The loop stops at the first refused link and returns its error; without that condition the
    // failed result would be dereferenced.
    for (std::size_t i = 1; state && i < states.size(); ++i)
      state = verify_inner(*state, states[i]);
    return state;
  };
  std::vector<std::string> wire;
  for (const auto& p : chain) wire.push_back(proto::encode(p));
  // The two runs stand for the two members: they share only the bytes, and each builds its own
  // state from the genesis on.
  auto first = verify_all(wire);
  auto second = verify_all(wire);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->hash, head.hash);
  EXPECT_EQ(second->hash, first->hash);
  EXPECT_EQ(second->bytes, first->bytes);

  // Each byte of the last two links, in the state and in the signature.
  for (std::size_t link = chain.size() - 2; link < chain.size(); ++link) {
    // Replays the links before this one to get its predecessor. The chain has 41 entries, the
    // genesis and 40 steps, so the links tested are 39 and 40 and the prefix is never empty.
    auto prev = verify_all({wire.begin(), wire.begin() + static_cast<long>(link)});
    ASSERT_TRUE(prev);
    for (int part = 0; part < 2; ++part) {
      const std::string original = part == 0 ? chain[link].signed_state() : chain[link].signature();
      for (std::size_t i = 0; i < original.size(); ++i) {
        auto flipped = chain[link];
        std::string bytes = original;
        // XOR with 0xFF inverts all eight bits, so the byte is certain to differ from the
        // original, whatever its value.
        bytes[i] = static_cast<char>(bytes[i] ^ 0xFF);
        part == 0 ? flipped.set_signed_state(bytes) : flipped.set_signature(bytes);
        // Just a refusal is expected, not a certain text: depending on the byte, the state may
        // fail to parse, break a field limit or the link, or no longer match the signature.
        EXPECT_FALSE(verify_inner(*prev, flipped))
            << "link " << link << " part " << part << " byte " << i;
      }
    }
  }
  // And the genesis against its pinned key.
  const auto& genesis = chain[0];
  // The genesis has no predecessor whose hash could expose a change, so its own checks and the
  // pinned key must catch each flipped byte. Only the state bytes are flipped here, not the
  // signature.
  for (std::size_t i = 0; i < genesis.signed_state().size(); ++i) {
    auto flipped = genesis;
    flipped.mutable_signed_state()->at(i) ^= static_cast<char>(0xFF);
    EXPECT_FALSE(verify_genesis(flipped, m.owner.key())) << "byte " << i;
  }
}

}  // namespace
}  // namespace orlind::messenger::groups_v2
