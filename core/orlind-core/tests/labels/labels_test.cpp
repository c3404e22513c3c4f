/*
 * Checks a table of label strings for duplicates, for plain printable text and for fixed lengths.
 * The tests walk the table `all`, while one of them counts declarations in the source text of the
 * header, because the other checks reach just those labels that the table lists. The lengths are
 * pinned by assertions that run during compilation. Nothing is shared between the tests, and their
 * order does not matter.
 */
#include "labels/labels.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orlind::labels {
namespace {

TEST(Labels, NoTwoAreEqual) {
  // Starting j behind i compares each pair once and keeps a label from being compared with itself.
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      EXPECT_NE(all[i].text, all[j].text) << all[i].name << " and " << all[j].name;
    }
  }
}

TEST(Labels, EveryConstantIsInTheList) {
  // The list is kept by hand; count the header's constants so none is left out of the check.
  const auto header =
      std::filesystem::path(ORLIND_TEST_DIR) / ".." / "src" / "labels" / "labels.h";
  // The header is opened as a source file, at a path relative to ORLIND_TEST_DIR, so the source
  // tree has to be present when the test runs and moving the header means changing the path.
  std::ifstream in(header);
  ASSERT_TRUE(in) << "labels.h not found";
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  // The search is literal: a constant counts when its declaration has exactly this spelling and
  // spacing, so new labels in the header must keep to it.
  const std::string marker = "inline constexpr std::string_view ";
  std::size_t declared = 0;
  // Searching on from at + 1 steps past the match just counted; from at itself the loop would find
  // it forever.
  for (auto at = source.find(marker); at != std::string::npos; at = source.find(marker, at + 1)) {
    ++declared;
  }
  EXPECT_EQ(declared, all.size());
}

TEST(Labels, ArePrintableAsciiWithoutSpacesAtTheEdges) {
  for (const NamedLabel& label : all) {
    SCOPED_TRACE(std::string(label.name));
    // The ASSERT guards the calls of front() and back() below, which are undefined on an empty
    // view.
    ASSERT_FALSE(label.text.empty());
    // Accepted bytes run from 0x20 to 0x7e. A byte of 0x80 or more fails whether char is signed,
    // where it is negative, or unsigned.
    for (char c : label.text) EXPECT_TRUE(c >= 0x20 && c < 0x7f);
    EXPECT_NE(label.text.front(), ' ');
    EXPECT_NE(label.text.back(), ' ');
  }
}

// Lengths that the protocol states; a typo in a label would change its length or its bytes,
// and these catch the first kind at compile time.
static_assert(store_salt.size() == 15 && store_legacy_salt.size() == 14);
static_assert(store_canary.size() == 15 && store_legacy_canary.size() == 14);
static_assert(seal_info.size() == 4 && store_index_info.size() == 5);
static_assert(store_tag_prefix.size() == 5 && store_sub_tag_prefix.size() == 4);
static_assert(thread_label.size() == 6 && topic_label.size() == 5);
static_assert(envelope_id_label.size() == 21 && own_devices_label.size() == 21);
static_assert(safety_number_label.size() == 20 && safety_set_label.size() == 17);
// The lengths differ by one, so exchanging the two texts would stop the build too.
static_assert(registration_lock_label.size() == 28 && registration_lock_earlier_label.size() == 27);
static_assert(route_cert_label.size() == 20 && route_key_label.size() == 19);
static_assert(route_seal_info.size() == 20 && route_record_ad.size() == 15);
static_assert(route_blob_label.size() == 20);
static_assert(call_line_label.size() == 19 && timer_notice_label.size() == 22);
static_assert(restore_line_label.size() == 22 && group_event_label.size() == 21);
static_assert(legacy_group_state_label.size() == 20 && legacy_group_state_newer_label.size() == 21);
static_assert(group_state_label.size() == 21 && group_create_label.size() == 22);
static_assert(group_cert_label.size() == 20 && group_cert_hash_label.size() == 25);
static_assert(group_consent_label.size() == 23 && group_roster_label.size() == 22);
static_assert(group_roster_merge_label.size() == 28 && group_welcome_label.size() == 23);
static_assert(gek_commit_label.size() == 20 && gek_salt.size() == 13);
static_assert(gek_seal_label.size() == 18 && gek_wrap_label.size() == 18);
static_assert(gek_membership_label.size() == 24 && gek_blind_label.size() == 19);
static_assert(sender_key_purpose.size() == 10 && csk_author_info.size() == 10);
static_assert(history_salt.size() == 17 && history_link_label.size() == 22);
static_assert(group_sender_key_label.size() == 26 && group_pickle_salt.size() == 27);
static_assert(outbound_pickle_info.size() == 8 && inbound_pickle_info.size() == 7);
static_assert(gv2_seal_label.size() == 18 && group_link_salt.size() == 20);
static_assert(seal_purpose_admin_roster.size() == 12 && seal_purpose_member_roster.size() == 13);
static_assert(group_link_slot_info.size() == 4 && invite_card_ad.size() == 16);
static_assert(backup_salt.size() == 16);
static_assert(backup_passkey_salt.size() == 21 && backup_recovery_salt.size() == 21);
static_assert(handoff_offer_label.size() == 28 && handoff_cipher_label.size() == 24);

}  // namespace
}  // namespace orlind::labels
