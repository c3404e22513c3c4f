// Reading one contacts row.

#include "labels/labels.h"
#include "store/store.h"

namespace orlind::store {

std::expected<ContactRow, StoreError> Store::contact_row(std::string_view user_id) {
  ContactRow out;
  out.peer = std::string(user_id);
  auto stmt = db_.prepare(
      "SELECT phone, name, ab_name, profile_name, avatar, profile_at, link_speed, bot_seen, "
      "my_avatar "
      "FROM contacts WHERE tag = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind_blob(1, keys_.tag(user_id));
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return out;

  std::optional<Bytes> cells[6];
  const int cell_columns[6] = {0, 1, 2, 3, 4, 8};
  for (int i = 0; i < 6; ++i) {
    auto cell = stmt->opt_blob(cell_columns[i]);
    if (!cell) return std::unexpected(cell.error());
    cells[i] = std::move(*cell);
  }
  auto profile_at = stmt->int64(5);
  auto link_speed = stmt->int64(6);
  auto bot_seen = stmt->int64(7);
  if (!profile_at) return std::unexpected(profile_at.error());
  if (!link_speed) return std::unexpected(link_speed.error());
  if (!bot_seen) return std::unexpected(bot_seen.error());
  out.profile_at = *profile_at;
  out.link_speed =
      *link_speed >= 0 && *link_speed <= 4 ? static_cast<std::uint8_t>(*link_speed) : 0;
  out.bot_seen = *bot_seen;

  const std::string id(user_id);
  struct TextCell {
    std::optional<std::string>* field;
    std::string_view ad;
    const char* label;
  };
  const TextCell texts[4] = {{&out.phone, labels::ad_contacts_phone, "phone"},
                             {&out.name, labels::ad_contacts_name, "name"},
                             {&out.ab_name, labels::ad_contacts_ab_name, "address book name"},
                             {&out.profile_name, labels::ad_contacts_profile_name, "profile name"}};
  for (int i = 0; i < 4; ++i) {
    if (!cells[i]) continue;
    auto text = keys_.open_text(std::string(texts[i].ad) + id, *cells[i], texts[i].label);
    if (!text) return std::unexpected(text.error());
    *texts[i].field = std::move(*text);
  }
  if (cells[4]) {
    auto avatar = keys_.open(std::string(labels::ad_contacts_avatar) + id, *cells[4], "avatar");
    if (!avatar) return std::unexpected(avatar.error());
    out.avatar = std::move(*avatar);
  }
  if (cells[5]) {
    auto mine =
        keys_.open(std::string(labels::ad_contacts_my_avatar) + id, *cells[5], "own picture");
    if (!mine) return std::unexpected(mine.error());
    out.my_avatar = std::move(*mine);
  }
  return out;
}

}  // namespace orlind::store
