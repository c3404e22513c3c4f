#include "messenger/features/contacts/contact_list.h"

#include <algorithm>
#include <tuple>

#include "store/store.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/lower_case.h"

namespace orlind::messenger::contacts {

std::expected<std::vector<ListedContact>, store::StoreError> list_contacts(
    store::Store& db, std::string_view own_user_id) {
  auto rows = store::contacts(db).all();
  ORLIND_TRY(rows);
  std::vector<ListedContact> out;
  out.reserve(rows->size());
  for (auto& row : *rows) {
    // Group chats have rows of their own; they are not people.
    if (row.peer == own_user_id || row.peer.starts_with("g:")) continue;
    std::optional<std::string> name;
    for (const auto* n : {&row.name, &row.ab_name, &row.profile_name}) {
      if (n->has_value()) {
        name = **n;
        break;
      }
    }
    std::optional<std::vector<std::uint8_t>> avatar;
    if (const auto& shown = row.shown_avatar()) avatar.emplace(shown->begin(), shown->end());
    out.push_back(ListedContact{.user_id = row.peer,
                                .phone = row.phone,
                                .name = std::move(name),
                                .avatar = std::move(avatar)});
  }
  if (out.size() < 2) return out;
  // One lower-casing per entry; rows come in user-id order, so the position breaks ties.
  struct Keyed {
    bool unnamed;
    std::string text;
    std::size_t at;
  };
  std::vector<Keyed> keys;
  keys.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const ListedContact& c = out[i];
    const std::string& shown = c.name ? *c.name : c.phone ? *c.phone : c.user_id;
    keys.push_back({!c.name.has_value(), util::lower_case(shown), i});
  }
  std::ranges::sort(keys, [](const Keyed& a, const Keyed& b) {
    return std::tie(a.unnamed, a.text, a.at) < std::tie(b.unnamed, b.text, b.at);
  });
  std::vector<ListedContact> sorted;
  sorted.reserve(out.size());
  for (const Keyed& k : keys) sorted.push_back(std::move(out[k.at]));
  return sorted;
}

}  // namespace orlind::messenger::contacts
