// Folding a peer's profile, the stub that rides along with its content or the full one sent
// on request, into its contact row.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "store/store.h"

namespace orlind::v1 {
class ProfileUpdate;
}  // namespace orlind::v1

namespace orlind::messenger::engine {

struct StubResult {
  bool changed = false;  // something shown for the contact changed
  bool newer = false;    // the peer has a profile newer than the stored one
};

// Trimmed and cut to 64 characters.
std::string clean_name(std::string_view text);

// Stores a well-formed phone ("+" and 8 to 15 digits) only when the contact has none.
std::expected<bool, store::StoreError> learn_phone(store::Store& db, std::string_view user_id,
                                                   std::string_view phone);

std::expected<StubResult, store::StoreError> apply_profile_stub(store::Store& db,
                                                                std::string_view user_id,
                                                                const v1::ProfileUpdate& stub);

// A profile of time 0 is a stub. Returns whether anything shown changed.
std::expected<bool, store::StoreError> apply_full_profile(store::Store& db,
                                                          std::string_view user_id,
                                                          const v1::ProfileUpdate& profile);

}  // namespace orlind::messenger::engine
