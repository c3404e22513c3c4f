#pragma once

// The store by table: each facade is a thin view over the one `Store` (the one
// connection, its keys and caches) that names its table's operations, so a caller
// says which table it works on: `store::outbox(st).insert(...)`. A facade holds
// only a reference: it is made for the call, under the same store lock, inside the
// same `atomically` as any other operation on that store, and never kept.

#include "store/store.h"

namespace orlind::store {

// The rows waiting to go out, with the filed receipt rows.
class OutboxTable {
 public:
  explicit OutboxTable(Store& store) : s_(store) {}

  std::expected<void, StoreError> insert(const std::optional<std::string>& message_id,
                                         const OutboxItem& item, bool low) {
    return s_.insert_outbox(message_id, item, low);
  }
  std::expected<std::optional<OutboxEntry>, StoreError> query(OutboxWalk walk, std::int64_t cursor,
                                                              bool low = false) {
    return s_.outbox_query(walk, cursor, low);
  }
  std::expected<void, StoreError> set_prepared(std::int64_t n,
                                               const std::optional<Bytes>& prepared) {
    return s_.set_prepared(n, prepared);
  }
  std::expected<std::optional<OutboxItem>, StoreError> item(std::int64_t n) {
    return s_.outbox_item(n);
  }
  std::expected<void, StoreError> remove(std::int64_t n) { return s_.delete_outbox(n); }
  std::expected<bool, StoreError> replace(std::int64_t n, const OutboxItem& item) {
    return s_.replace_outbox_item(n, item);
  }
  std::expected<std::vector<std::pair<std::int64_t, OutboxItem>>, StoreError> open_receipts() {
    return s_.outbox_open_receipts();
  }
  std::expected<void, StoreError> visit_open_receipts(
      const std::function<std::expected<Store::ReceiptVisit, StoreError>(std::int64_t n,
                                                                         OutboxItem& item)>& visit,
      bool unfiled_only = false) {
    return s_.visit_open_receipts(visit, unfiled_only);
  }
  KeyedHash receipt_match(std::span<const std::uint8_t> what) const {
    return s_.receipt_match(what);
  }
  std::expected<bool, StoreError> join_filed_receipt(const KeyedHash& match,
                                                     std::span<const Store::ReceiptJoin> ids,
                                                     std::size_t max_ids,
                                                     bool* unfiled_open = nullptr) {
    return s_.join_filed_receipt(match, ids, max_ids, unfiled_open);
  }
  std::expected<void, StoreError> insert_filed_receipt(const OutboxItem& item,
                                                       const KeyedHash& match,
                                                       std::span<const std::string> ids) {
    return s_.insert_filed_receipt(item, match, ids);
  }
  std::expected<bool, StoreError> has_message(std::string_view message_id) {
    return s_.outbox_has_message(message_id);
  }
  // The rows of the message not prepared yet.
  std::expected<void, StoreError> remove_unsent(std::string_view message_id) {
    return s_.delete_unsent_outbox(message_id);
  }
  std::expected<void, StoreError> restart_clock(std::string_view message_id, std::int64_t now_ms) {
    return s_.restart_outbox_clock(message_id, now_ms);
  }

 private:
  Store& s_;
};

inline OutboxTable outbox(Store& store) {
  return OutboxTable(store);
}

// The attachment transfers the workers resume, by row.
class TransferTable {
 public:
  explicit TransferTable(Store& store) : s_(store) {}

  std::expected<bool, StoreError> put(const TransferRow& row) { return s_.put_transfer(row); }
  std::expected<void, StoreError> update(const TransferRow& row) { return s_.update_transfer(row); }
  // Every row of one direction.
  std::expected<std::vector<TransferRow>, StoreError> all(bool upload) {
    return s_.transfers(upload);
  }
  std::expected<std::vector<TransferRow>, StoreError> of(std::string_view message_id) {
    return s_.transfers_of(message_id);
  }
  std::expected<void, StoreError> remove(std::int64_t n) { return s_.delete_transfer(n); }

 private:
  Store& s_;
};

inline TransferTable transfers(Store& store) {
  return TransferTable(store);
}

// The queue of blobs to delete from the server, waiting for a timer or due.
class BlobDeleteTable {
 public:
  explicit BlobDeleteTable(Store& store) : s_(store) {}

  std::expected<void, StoreError> queue(std::string_view blob_id, std::string_view message_id,
                                        std::uint32_t expires_in, std::int64_t due_at,
                                        std::int64_t created_at) {
    return s_.queue_blob_delete(blob_id, message_id, expires_in, due_at, created_at);
  }
  // Sets the message's rows due at `due_at` (without `overwrite`, at the later of it and
  // their own); how many rows it set.
  std::expected<int, StoreError> schedule(std::string_view message_id, std::int64_t due_at,
                                          bool overwrite) {
    return s_.blob_deletes_due(message_id, due_at, overwrite);
  }
  std::expected<std::vector<DueBlobDelete>, StoreError> due(std::int64_t now, std::int64_t limit) {
    return s_.due_blob_deletes(now, limit);
  }
  std::expected<void, StoreError> drop_waiting(std::int64_t created_before) {
    return s_.drop_waiting_blob_deletes(created_before);
  }
  std::expected<void, StoreError> remove(std::string_view blob_id) {
    return s_.remove_blob_delete(blob_id);
  }
  std::expected<void, StoreError> retry(std::string_view blob_id, std::int64_t due_at) {
    return s_.retry_blob_delete(blob_id, due_at);
  }
  std::expected<std::optional<std::int64_t>, StoreError> next_due() {
    return s_.next_blob_delete_due();
  }
  std::expected<std::optional<std::int64_t>, StoreError> timer(std::string_view message_id) {
    return s_.blob_delete_timer(message_id);
  }

 private:
  Store& s_;
};

inline BlobDeleteTable blob_deletes(Store& store) {
  return BlobDeleteTable(store);
}

// The groups' records and the group store's named values.
class GroupTable {
 public:
  explicit GroupTable(Store& store) : s_(store) {}

  std::expected<void, StoreError> set_record(std::string_view group_id,
                                             std::span<const std::uint8_t> record) {
    return s_.set_group(group_id, record);
  }
  std::expected<std::optional<Bytes>, StoreError> record(std::string_view group_id) {
    return s_.group(group_id);
  }
  std::expected<void, StoreError> put(std::string_view key, std::span<const std::uint8_t> value) {
    return s_.set_gv2(key, value);
  }
  std::expected<std::optional<Bytes>, StoreError> get(std::string_view key) { return s_.gv2(key); }
  std::expected<void, StoreError> remove(std::string_view key) { return s_.delete_gv2(key); }

 private:
  Store& s_;
};

inline GroupTable groups(Store& store) {
  return GroupTable(store);
}

// The incoming items held back to be handled again later, by sequence.
class HeldTable {
 public:
  explicit HeldTable(Store& store) : s_(store) {}

  // Every held item that opens, and the rows that do not (see Store::held).
  std::expected<HeldRows, StoreError> all() { return s_.held(); }
  std::expected<void, StoreError> put(std::int64_t seq, std::string_view text,
                                      std::span<const std::uint8_t> data) {
    return s_.put_held(seq, text, data);
  }
  std::expected<void, StoreError> remove(std::int64_t seq) { return s_.delete_held(seq); }

 private:
  Store& s_;
};

inline HeldTable held(Store& store) {
  return HeldTable(store);
}

// The users' records and their trust records, by user id.
class UserTable {
 public:
  explicit UserTable(Store& store) : s_(store) {}

  std::expected<std::optional<Bytes>, StoreError> record(std::string_view user_id) {
    return s_.user(user_id);
  }
  std::expected<void, StoreError> set_record(std::string_view user_id,
                                             std::span<const std::uint8_t> record) {
    return s_.set_user(user_id, record);
  }
  // For records sealed before the write, off the store's lock (see Store::user_sealer).
  UserSealer sealer() const { return s_.user_sealer(); }
  bool made(const UserSealer& sealer) const { return s_.made(sealer); }
  std::expected<bool, StoreError> set_sealed(std::string_view user_id, const SealedUser& record) {
    return s_.set_sealed_user(user_id, record);
  }
  std::expected<std::optional<Bytes>, StoreError> trust(std::string_view user_id) {
    return s_.trust(user_id);
  }
  std::expected<void, StoreError> set_trust(std::string_view user_id,
                                            std::span<const std::uint8_t> record) {
    return s_.set_trust(user_id, record);
  }
  std::expected<void, StoreError> remove_trust(std::string_view user_id) {
    return s_.delete_trust(user_id);
  }

 private:
  Store& s_;
};

inline UserTable users(Store& store) {
  return UserTable(store);
}

// The contacts: phone, names, avatar and profile of each peer.
class ContactTable {
 public:
  explicit ContactTable(Store& store) : s_(store) {}

  // A row with only `peer` set when the user has no contact row.
  std::expected<ContactRow, StoreError> row(std::string_view user_id) {
    return s_.contact_row(user_id);
  }
  // The phone and the name.
  std::expected<std::pair<std::optional<std::string>, std::optional<std::string>>, StoreError>
  phone_and_name(std::string_view user_id) {
    return s_.contact(user_id);
  }
  std::expected<std::vector<std::string>, StoreError> known_peers() { return s_.known_peers(); }
  std::expected<std::vector<ContactRow>, StoreError> all() { return s_.contacts(); }
  std::expected<void, StoreError> set_phone(std::string_view user_id, std::string_view phone) {
    return s_.set_contact_phone(user_id, phone);
  }
  std::expected<void, StoreError> set_peer_name(std::string_view user_id,
                                                std::optional<std::string_view> name) {
    return s_.set_peer_name(user_id, name);
  }
  std::expected<void, StoreError> set_custom_avatar(
      std::string_view user_id, std::optional<std::span<const std::uint8_t>> picture) {
    return s_.set_custom_avatar(user_id, picture);
  }
  std::expected<bool, StoreError> set_address_book_name(std::string_view user_id,
                                                        std::optional<std::string_view> name) {
    return s_.set_address_book_name(user_id, name);
  }
  std::expected<void, StoreError> set_profile(std::string_view user_id,
                                              std::optional<std::string_view> name,
                                              std::optional<std::span<const std::uint8_t>> picture,
                                              std::int64_t profile_at) {
    return s_.set_profile(user_id, name, picture, profile_at);
  }
  std::expected<void, StoreError> set_profile_extra(
      std::string_view user_id, std::optional<std::span<const std::uint8_t>> extra) {
    return s_.set_profile_extra(user_id, extra);
  }
  std::expected<std::optional<Bytes>, StoreError> profile_extra(std::string_view user_id) {
    return s_.profile_extra(user_id);
  }
  std::expected<bool, StoreError> set_link_speed(std::string_view user_id, std::uint8_t speed) {
    return s_.set_link_speed(user_id, speed);
  }
  std::expected<void, StoreError> set_bot_seen(std::string_view user_id, std::int64_t at_ms) {
    return s_.set_bot_seen(user_id, at_ms);
  }

 private:
  Store& s_;
};

inline ContactTable contacts(Store& store) {
  return ContactTable(store);
}

// The chat rows: the list, each chat's settings and flags, its pin and its read state.
class ChatTable {
 public:
  explicit ChatTable(Store& store) : s_(store) {}

  std::expected<Tag, StoreError> ensure(std::string_view peer) { return s_.ensure_chat(peer); }
  std::expected<std::vector<StoredChat>, StoreError> all() { return s_.chats(); }
  // The row all() lists for `peer`, read alone.
  std::expected<std::optional<StoredChat>, StoreError> listed(std::string_view peer) {
    return s_.listed_chat(peer);
  }
  // The start of the list as a person sees it (see Store::first_chats).
  std::expected<Store::ChatListStart, StoreError> first(std::uint32_t limit) {
    return s_.first_chats(limit);
  }
  std::expected<ChatSettings, StoreError> settings(std::string_view peer) {
    return s_.chat_settings(peer);
  }
  std::expected<std::vector<ChatSettings>, StoreError> all_settings() {
    return s_.all_chat_settings();
  }
  std::expected<ChatFlags, StoreError> flags(std::string_view peer) { return s_.chat_flags(peer); }
  std::expected<ChatOnArrival, StoreError> on_arrival(std::string_view peer, std::int64_t from,
                                                      std::int64_t to) {
    return s_.chat_on_arrival(peer, from, to);
  }
  // Absent values keep the stored flag; false when nothing changed.
  std::expected<bool, StoreError> set_flags(std::string_view peer, std::optional<bool> muted,
                                            std::optional<bool> pinned,
                                            std::optional<bool> archived) {
    return s_.set_chat_flags(peer, muted, pinned, archived);
  }
  std::expected<void, StoreError> set_timer(std::string_view peer, std::uint32_t expires_in,
                                            std::uint32_t version, bool mine) {
    return s_.set_chat_timer(peer, expires_in, version, mine);
  }
  std::expected<bool, StoreError> set_secure(std::string_view peer, bool secure) {
    return s_.set_chat_secure(peer, secure);
  }
  std::expected<std::optional<StoredPin>, StoreError> pin(std::string_view peer) {
    return s_.chat_pin(peer);
  }
  std::expected<void, StoreError> set_pin(std::string_view peer, const StoredPin& pin) {
    return s_.set_chat_pin(peer, pin);
  }
  std::expected<std::vector<std::string>, StoreError> peers() { return s_.chat_peers(); }

  std::expected<std::optional<std::pair<std::string, std::int64_t>>, StoreError> mark_read(
      std::string_view peer) {
    return s_.mark_read(peer);
  }
  std::expected<std::optional<ReadState>, StoreError> read_state(std::string_view peer) {
    return s_.chat_read_state(peer);
  }
  std::expected<std::vector<std::string>, StoreError> unread_incoming_ids(std::string_view peer,
                                                                          std::uint32_t limit) {
    return s_.unread_incoming_ids(peer, limit);
  }
  // True when the chat had unread messages before and has none now.
  std::expected<bool, StoreError> apply_read_marker(std::string_view peer,
                                                    const ReadMarker& marker) {
    return s_.apply_read_marker(peer, marker);
  }
  std::expected<void, StoreError> recount_unread(const Tag& tag) { return s_.recount_unread(tag); }
  std::expected<bool, StoreError> remove(std::string_view peer, std::int64_t up_to) {
    return s_.delete_chat(peer, up_to);
  }

 private:
  Store& s_;
};

inline ChatTable chats(Store& store) {
  return ChatTable(store);
}

// The message rows: their bodies, their changes, the sending and expiry queries over
// them and the long scans.
class MessageTable {
 public:
  explicit MessageTable(Store& store) : s_(store) {}

  // False when a row with the message's id exists already (left unchanged).
  std::expected<bool, StoreError> insert(const StoredMessage& message) {
    return s_.insert_message(message);
  }
  std::expected<std::optional<StoredMessage>, StoreError> find(std::string_view id) {
    return s_.message(id);
  }
  // Rewrites the body, edited_at and deleted only.
  std::expected<void, StoreError> rewrite(const StoredMessage& message) {
    return s_.rewrite_message(message);
  }
  // Newest first, strictly older than `before` (a message of this chat).
  std::expected<std::vector<StoredMessage>, StoreError> page(std::string_view chat,
                                                             const SubFilter& sub,
                                                             std::optional<std::string_view> before,
                                                             std::uint32_t limit) {
    return s_.messages_where(chat, sub, before, limit);
  }
  // The same, for a reader that goes through each page once (an export): the bodies it opens
  // are not kept for a next read, which would cost a copy of each and spare nothing.
  std::expected<std::vector<StoredMessage>, StoreError> page_once(
      std::string_view chat, const SubFilter& sub, std::optional<std::string_view> before,
      std::uint32_t limit) {
    return s_.messages_where(chat, sub, before, limit, false);
  }
  std::expected<std::optional<std::int64_t>, StoreError> newest_notice_between(
      std::string_view chat, std::int64_t from, std::int64_t to) {
    return s_.newest_notice_between(chat, from, to);
  }
  std::expected<std::vector<std::string>, StoreError> replies_to(std::string_view id) {
    return s_.replies_to(id);
  }
  std::expected<std::vector<std::string>, StoreError> ids() { return s_.message_ids(); }

  // Messages kept in a form this version could not read.
  std::expected<void, StoreError> mark_unsupported(std::string_view id) {
    return s_.mark_unsupported(id);
  }
  std::expected<void, StoreError> drop_orphan_unsupported() { return s_.drop_orphan_unsupported(); }
  std::expected<std::vector<std::string>, StoreError> unsupported_ids() {
    return s_.unsupported_ids();
  }
  std::expected<void, StoreError> clear_unsupported(std::string_view id) {
    return s_.clear_unsupported(id);
  }

  // Own messages on their way out (see the Store operations of the same names).
  std::expected<std::vector<StoredMessage>, StoreError> outgoing_since(std::int64_t since,
                                                                       std::uint32_t limit) {
    return s_.outgoing_since(since, limit);
  }
  std::expected<std::optional<std::int64_t>, StoreError> oldest_sending_at(std::string_view chat) {
    return s_.oldest_sending_at(chat);
  }
  std::expected<std::vector<std::string>, StoreError> overdue_sending(std::int64_t before_ms) {
    return s_.overdue_sending(before_ms);
  }
  std::expected<std::vector<StoredMessage>, StoreError> resendable(std::string_view chat,
                                                                   std::int64_t since,
                                                                   std::uint32_t limit) {
    return s_.resendable(chat, since, limit);
  }
  std::expected<std::optional<std::int64_t>, StoreError> newest_settled_at(std::string_view chat) {
    return s_.newest_settled_at(chat);
  }

  std::expected<std::uint64_t, StoreError> count() { return s_.message_count(); }
  std::expected<std::uint64_t, StoreError> exportable_count() {
    return s_.exportable_message_count();
  }
  std::expected<void, StoreError> scan(
      std::optional<std::string_view> chat,
      const std::function<std::expected<bool, StoreError>(StoredMessage&&)>& visit) {
    return s_.scan_messages(chat, visit);
  }

  // Absent when the message is missing or the change is refused.
  std::expected<std::optional<StoredMessage>, StoreError> edit(std::string_view id,
                                                               std::string_view text,
                                                               std::int64_t at) {
    return s_.edit_message(id, text, at);
  }
  std::expected<std::optional<StoredMessage>, StoreError> edit_meeting(std::string_view id,
                                                                       std::string_view text,
                                                                       const StoredMeeting& meeting,
                                                                       std::int64_t at) {
    return s_.edit_meeting(id, text, meeting, at);
  }
  std::expected<std::optional<StoredMessage>, StoreError> edit_location(
      std::string_view id, std::string_view text, const StoredLocation& location, std::int64_t at) {
    return s_.edit_location(id, text, location, at);
  }
  std::expected<std::optional<StoredMessage>, StoreError> edit_checklist(
      std::string_view id, std::string_view text, const StoredChecklist& checklist,
      std::int64_t at) {
    return s_.edit_checklist(id, text, checklist, at);
  }
  std::expected<std::optional<StoredMessage>, StoreError> edit_poll(std::string_view id,
                                                                    std::string_view text,
                                                                    const StoredPoll& poll,
                                                                    std::int64_t at) {
    return s_.edit_poll(id, text, poll, at);
  }
  // Removes the row with its reactions, transfers and receipts; the message as it was.
  std::expected<std::optional<StoredMessage>, StoreError> remove(std::string_view id) {
    return s_.delete_message(id);
  }
  std::expected<std::optional<StoredMessage>, StoreError> mark_deleted(std::string_view id) {
    return s_.mark_deleted(id);
  }
  std::expected<StoredMessage, StoreError> wipe_to_tombstone(StoredMessage m, std::int64_t now_ms) {
    return s_.wipe_to_tombstone(std::move(m), now_ms);
  }
  std::expected<void, StoreError> stub_view_once(StoredMessage& m, std::int64_t t,
                                                 std::int64_t now_ms) {
    return s_.stub_view_once(m, t, now_ms);
  }
  std::expected<std::optional<StoredMessage>, StoreError> set_status(std::string_view id,
                                                                     MessageStatus status) {
    return s_.set_status(id, status);
  }
  std::expected<void, StoreError> set_expire_at(std::string_view id, std::int64_t at) {
    return s_.set_expire_at(id, at);
  }
  std::expected<void, StoreError> set_view_once(std::string_view id, std::uint8_t code,
                                                std::optional<std::int64_t> expire_at) {
    return s_.set_view_once(id, code, expire_at);
  }
  std::expected<std::vector<std::string>, StoreError> start_read_timers(std::string_view chat,
                                                                        std::int64_t now_ms) {
    return s_.start_read_timers(chat, now_ms);
  }
  // Messages due to go (see Store::expired_message_ids).
  std::expected<std::vector<std::string>, StoreError> expired_ids(std::int64_t now,
                                                                  std::int64_t unstarted_before,
                                                                  std::int64_t limit,
                                                                  std::uint32_t short_timer_s) {
    return s_.expired_message_ids(now, unstarted_before, limit, short_timer_s);
  }
  std::expected<NextExpiry, StoreError> next_expiry(std::uint32_t short_timer_s) {
    return s_.next_expiry(short_timer_s);
  }

 private:
  Store& s_;
};

inline MessageTable messages(Store& store) {
  return MessageTable(store);
}

// The receipts a sent message waits for, by device, and what they add up to.
class ReceiptTable {
 public:
  explicit ReceiptTable(Store& store) : s_(store) {}

  std::expected<void, StoreError> expect(std::string_view message_id, std::string_view user_id,
                                         std::uint32_t device) {
    return s_.expect_receipt(message_id, user_id, device);
  }
  // True when the row was created or its kind raised.
  std::expected<bool, StoreError> record(std::string_view message_id, std::string_view user_id,
                                         std::uint32_t device, std::uint8_t kind) {
    return s_.record_receipt(message_id, user_id, device, kind);
  }
  // Delivered or read once every target has it; absent otherwise.
  std::expected<std::optional<MessageStatus>, StoreError> group_status(
      std::string_view message_id, std::span<const std::string> members) {
    return s_.group_receipt_status(message_id, members);
  }

 private:
  Store& s_;
};

inline ReceiptTable receipts(Store& store) {
  return ReceiptTable(store);
}

// The reactions to messages, one per person.
class ReactionTable {
 public:
  explicit ReactionTable(Store& store) : s_(store) {}

  // An absent or empty reaction removes the person's reaction.
  std::expected<bool, StoreError> set(std::string_view message_id, std::string_view user_id,
                                      std::optional<std::string_view> emoji, std::int64_t at) {
    return s_.set_reaction(message_id, user_id, emoji, at);
  }
  std::expected<std::vector<ReactionCount>, StoreError> counts(std::string_view message_id,
                                                               std::string_view me) {
    return s_.reactions(message_id, me);
  }
  std::expected<std::vector<std::pair<std::string, std::string>>, StoreError> by(
      std::string_view message_id, std::span<const std::string> users) {
    return s_.reactions_by(message_id, users);
  }
  // The same, with the time each reaction was set.
  std::expected<std::vector<UserReaction>, StoreError> at(std::string_view message_id,
                                                          std::span<const std::string> users) {
    return s_.reactions_at(message_id, users);
  }

 private:
  Store& s_;
};

inline ReactionTable reactions(Store& store) {
  return ReactionTable(store);
}

}  // namespace orlind::store
