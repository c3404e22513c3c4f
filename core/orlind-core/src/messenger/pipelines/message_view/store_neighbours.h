// The neighbours of the inbound pipeline on the store alone: outbox rows for receipts and
// answers, the stored block list and a group's stored members. Whatever turns a stored row
// into the line a chat shows takes these, the pipelines and the features alike.
#pragma once

#include <string>

#include "messenger/base/transfer_progress.h"
#include "messenger/pipelines/message_view/ports.h"
#include "messenger/records/safety/block_list.h"

namespace orlind::messenger::inbound {

// Outbox rows for receipts and answers, and the stored block list. A group's members are
// those of the chat's stored group row. There is no default: made with an empty own user id
// it knows no groups, so a view built on it shows no member's answer or vote, and every
// caller names the account it reads for. The transfers are `progress`'s, which must outlive
// this (the shared record's, as a rule).
class StoreNeighbours : public Neighbours {
 public:
  StoreNeighbours(std::string own_user_id, const TransferProgress& progress)
      : own_user_id_(std::move(own_user_id)), progress_(&progress) {}
  std::optional<store::LiveTransfer> live_transfer(std::string_view message_id,
                                                   bool upload) const override {
    return progress_->at(message_id, upload);
  }
  std::expected<bool, store::StoreError> is_member(store::Store& db, std::string_view chat,
                                                   std::string_view user) override;
  std::expected<std::vector<std::string>, store::StoreError> other_members(
      store::Store& db, std::string_view chat) override;
  std::expected<bool, store::StoreError> is_blocked(store::Store& db,
                                                    std::string_view user) override {
    return safety::is_blocked(db, user);
  }
  std::expected<void, store::StoreError> queue_receipt(
      store::Store& db, std::string_view recipient, std::string_view chat, std::int32_t kind,
      const std::vector<std::string>& message_ids) override;
  std::expected<void, store::StoreError> queue_content(store::Store& db, std::string_view chat,
                                                       const v1::Content& content) override;
  std::expected<bool, store::StoreError> read_receipts_on(store::Store& db) override;
  // Appended to meta "group_deferred" (deferred_list.h), bounded, read by the group engine.
  std::expected<void, store::StoreError> defer_group_bodies(
      store::Store& db, std::string_view sender, std::uint32_t device,
      const std::vector<v1::Content>& bodies) override;

 private:
  std::string own_user_id_;
  const TransferProgress* progress_;
};

}  // namespace orlind::messenger::inbound
