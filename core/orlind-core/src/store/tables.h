#pragma once

// The store by table: each class is its table's statements and row decoding (its own
// file: messages.cpp for MessageTable, and so on), over the store's core (the one
// connection, its keys and memos; store_core.h). A caller says which table it works on:
// `store::outbox(st).insert(...)`. A table holds only a reference: it is made for the
// call, under the same store lock, inside the same `atomically` as any other operation on
// that store, and never kept.

#include "store/store.h"

namespace orlind::store {

// The rows waiting to go out, with the filed receipt rows.
class OutboxTable {
 public:
  using ReceiptVisit = Store::ReceiptVisit;
  using ReceiptJoin = Store::ReceiptJoin;

  explicit OutboxTable(StoreCore& core) : c_(core) {}

  std::expected<void, StoreError> insert(const std::optional<std::string>& message_id,
                                         const OutboxItem& item, bool low);
  // `low` is the class of `OutboxWalk::next_of_class`.
  std::expected<std::optional<OutboxEntry>, StoreError> query(OutboxWalk walk, std::int64_t cursor,
                                                              bool low = false);
  std::expected<void, StoreError> set_prepared(std::int64_t n,
                                               const std::optional<Bytes>& prepared);
  // The item of row `n` as it is stored now; absent when the row is gone.
  std::expected<std::optional<OutboxItem>, StoreError> item(std::int64_t n);
  std::expected<void, StoreError> remove(std::int64_t n);
  std::expected<bool, StoreError> replace(std::int64_t n, const OutboxItem& item);
  std::expected<std::vector<std::pair<std::int64_t, OutboxItem>>, StoreError> open_receipts();
  // The same rows, opened one at a time newest first until `visit` stops, so a caller that
  // wants the newest match opens no older row. `write` stores the item as the visitor left
  // it in place of the row (sealed under the row's own key) and stops.
  // `unfiled_only` walks only the rows that are not filed receipt rows (see below).
  std::expected<void, StoreError> visit_open_receipts(
      const std::function<std::expected<Store::ReceiptVisit, StoreError>(std::int64_t n,
                                                                         OutboxItem& item)>& visit,
      bool unfiled_only = false);
  // Filed receipt rows: a receipt row filed under `match` (a keyed hash of what it answers)
  // takes later ids without being rewritten. Each joined id is kept beside the row with its
  // `part`, content bytes that, appended to the row's content, add the id; every read of the
  // row (query, item, the open receipts) sees the content with its parts
  // appended in the order they joined.
  KeyedHash receipt_match(std::span<const std::uint8_t> what) const;
  // Joins the ids the row lacks to the newest filed row under `match` among the open
  // receipt rows that has room for them (at most `max_ids` in all); false when there is no
  // such row, and nothing is written. While every open row is filed, a row under `match`
  // joins wherever it lies; while some are not, only the newest open rows are looked at. With
  // `unfiled_open`, a false result also says whether those open rows hold any that is not filed,
  // the only rows `visit_open_receipts` with `unfiled_only` would walk.
  std::expected<bool, StoreError> join_filed_receipt(const KeyedHash& match,
                                                     std::span<const Store::ReceiptJoin> ids,
                                                     std::size_t max_ids,
                                                     bool* unfiled_open = nullptr);
  // A new low-priority row filed under `match` whose content holds `ids`.
  std::expected<void, StoreError> insert_filed_receipt(const OutboxItem& item,
                                                       const KeyedHash& match,
                                                       std::span<const std::string> ids);
  std::expected<bool, StoreError> has_message(std::string_view message_id);
  // The rows of the message not prepared yet.
  std::expected<void, StoreError> remove_unsent(std::string_view message_id);
  std::expected<void, StoreError> restart_clock(std::string_view message_id, std::int64_t now_ms);

 private:
  Bytes seal_outbox(std::string_view key, const OutboxItem& item) const;
  std::expected<std::pair<std::string, OutboxItem>, StoreError> open_outbox(
      std::span<const std::uint8_t> cell) const;
  // Appends the parts of the ids that joined row `n` since it was written.
  std::expected<void, StoreError> append_receipt_parts(std::int64_t n, Bytes& content);
  // Row `n` is no longer filed: its content is written whole from now on.
  std::expected<void, StoreError> unfile_receipt(std::int64_t n);
  // The id rows of filed row `n`, and whether one of them is `id`.
  std::expected<std::int64_t, StoreError> filed_id_rows(std::int64_t n);
  std::expected<bool, StoreError> holds_receipt_id(std::int64_t n, std::string_view id);
  void note_filed_rows(std::int64_t n, std::int64_t rows, std::string last_id);

  StoreCore& c_;
};

inline OutboxTable outbox(Store& store) {
  return OutboxTable(store.core());
}

// The attachment transfers the workers resume, by row.
class TransferTable {
 public:
  explicit TransferTable(StoreCore& core) : c_(core) {}

  std::expected<bool, StoreError> put(const TransferRow& row);
  std::expected<void, StoreError> update(const TransferRow& row);
  // Every row of one direction.
  std::expected<std::vector<TransferRow>, StoreError> all(bool upload);
  std::expected<std::vector<TransferRow>, StoreError> of(std::string_view message_id);
  std::expected<void, StoreError> remove(std::int64_t n);

 private:
  std::expected<TransferRow, StoreError> open_transfer(TransferCells cells) const;
  std::expected<std::vector<TransferRow>, StoreError> read_transfers(sql::Statement& stmt);

  StoreCore& c_;
};

inline TransferTable transfers(Store& store) {
  return TransferTable(store.core());
}

// The queue of blobs to delete from the server, waiting for a timer or due.
class BlobDeleteTable {
 public:
  explicit BlobDeleteTable(StoreCore& core) : c_(core) {}

  std::expected<void, StoreError> queue(std::string_view blob_id, std::string_view message_id,
                                        std::uint32_t expires_in, std::int64_t due_at,
                                        std::int64_t created_at);
  // Sets the message's rows due at `due_at` (without `overwrite`, at the later of it and
  // their own); how many rows it set.
  std::expected<int, StoreError> schedule(std::string_view message_id, std::int64_t due_at,
                                          bool overwrite);
  std::expected<std::vector<DueBlobDelete>, StoreError> due(std::int64_t now, std::int64_t limit);
  // Waiting rows (never scheduled) queued before `created_before`.
  std::expected<void, StoreError> drop_waiting(std::int64_t created_before);
  std::expected<void, StoreError> remove(std::string_view blob_id);
  // One more failed attempt; the row is due again at `due_at`.
  std::expected<void, StoreError> retry(std::string_view blob_id, std::int64_t due_at);
  // The earliest due time of a scheduled row.
  std::expected<std::optional<std::int64_t>, StoreError> next_due();
  // The largest timer kept with the message's queued rows; absent when it has none.
  std::expected<std::optional<std::int64_t>, StoreError> timer(std::string_view message_id);

 private:
  StoreCore& c_;
};

inline BlobDeleteTable blob_deletes(Store& store) {
  return BlobDeleteTable(store.core());
}

// The groups' records and the group store's named values.
class GroupTable {
 public:
  explicit GroupTable(StoreCore& core) : c_(core) {}

  std::expected<void, StoreError> set_record(std::string_view group_id,
                                             std::span<const std::uint8_t> record);
  std::expected<std::optional<Bytes>, StoreError> record(std::string_view group_id);
  std::expected<void, StoreError> put(std::string_view key, std::span<const std::uint8_t> value);
  std::expected<std::optional<Bytes>, StoreError> get(std::string_view key);
  std::expected<void, StoreError> remove(std::string_view key);

 private:
  StoreCore& c_;
};

inline GroupTable groups(Store& store) {
  return GroupTable(store.core());
}

// The incoming items held back to be handled again later, by sequence.
class HeldTable {
 public:
  explicit HeldTable(StoreCore& core) : c_(core) {}

  // Every held item that opens, and the rows that do not (see HeldRows).
  std::expected<HeldRows, StoreError> all();
  // Holds (or replaces) the item at `seq`.
  std::expected<void, StoreError> put(std::int64_t seq, std::string_view text,
                                      std::span<const std::uint8_t> data);
  std::expected<void, StoreError> remove(std::int64_t seq);

 private:
  StoreCore& c_;
};

inline HeldTable held(Store& store) {
  return HeldTable(store.core());
}

// The users' records and their trust records, by user id.
class UserTable {
 public:
  explicit UserTable(StoreCore& core) : c_(core) {}

  std::expected<std::optional<Bytes>, StoreError> record(std::string_view user_id);
  std::expected<void, StoreError> set_record(std::string_view user_id,
                                             std::span<const std::uint8_t> record);
  // For records sealed before the write, off the store's lock (see UserSealer).
  UserSealer sealer() const;
  bool made(const UserSealer& sealer) const;
  // Writes a record sealed by a sealer of this handle for `user_id`, as set_user would;
  // false, writing nothing, when the bytes were sealed for another user or another handle.
  std::expected<bool, StoreError> set_sealed(std::string_view user_id, const SealedUser& record);
  std::expected<std::optional<Bytes>, StoreError> trust(std::string_view user_id);
  std::expected<void, StoreError> set_trust(std::string_view user_id,
                                            std::span<const std::uint8_t> record);
  std::expected<void, StoreError> remove_trust(std::string_view user_id);

 private:
  // The row writes of user records of both kinds.
  std::expected<void, StoreError> write_user(const Tag& tag, std::span<const std::uint8_t> sealed);

  StoreCore& c_;
};

inline UserTable users(Store& store) {
  return UserTable(store.core());
}

// The contacts: phone, names, avatar and profile of each peer.
class ContactTable {
 public:
  explicit ContactTable(StoreCore& core) : c_(core) {}

  // A row with only `peer` set when the user has no contact row.
  std::expected<ContactRow, StoreError> row(std::string_view user_id);
  // The phone and the name.
  std::expected<std::pair<std::optional<std::string>, std::optional<std::string>>, StoreError>
  phone_and_name(std::string_view user_id);
  std::expected<std::vector<std::string>, StoreError> known_peers();
  std::expected<std::vector<ContactRow>, StoreError> all();
  std::expected<void, StoreError> set_phone(std::string_view user_id, std::string_view phone);
  std::expected<void, StoreError> set_peer_name(std::string_view user_id,
                                                std::optional<std::string_view> name);
  std::expected<void, StoreError> set_custom_avatar(
      std::string_view user_id, std::optional<std::span<const std::uint8_t>> picture);
  std::expected<bool, StoreError> set_address_book_name(std::string_view user_id,
                                                        std::optional<std::string_view> name);
  std::expected<void, StoreError> set_profile(std::string_view user_id,
                                              std::optional<std::string_view> name,
                                              std::optional<std::span<const std::uint8_t>> picture,
                                              std::int64_t profile_at);
  std::expected<void, StoreError> set_profile_extra(
      std::string_view user_id, std::optional<std::span<const std::uint8_t>> extra);
  std::expected<std::optional<Bytes>, StoreError> profile_extra(std::string_view user_id);
  std::expected<bool, StoreError> set_link_speed(std::string_view user_id, std::uint8_t speed);
  std::expected<void, StoreError> set_bot_seen(std::string_view user_id, std::int64_t at_ms);

 private:
  // Runs one of the fixed contact upserts: ?1 the tag, ?`peer_index` the
  // sealed identifier, the value columns bound by `bind`.
  std::expected<void, StoreError> upsert_contact(std::string_view user_id, const char* sql,
                                                 int peer_index,
                                                 const std::function<void(sql::Statement&)>& bind);

  StoreCore& c_;
};

inline ContactTable contacts(Store& store) {
  return ContactTable(store.core());
}

// The chat rows: the list, each chat's settings and flags, its pin and its read state.
class ChatTable {
 public:
  using ChatListStart = Store::ChatListStart;

  explicit ChatTable(StoreCore& core) : c_(core) {}

  std::expected<Tag, StoreError> ensure(std::string_view peer);
  std::expected<std::vector<StoredChat>, StoreError> all();
  // The row all() lists for `peer`, read alone.
  std::expected<std::optional<StoredChat>, StoreError> listed(std::string_view peer);
  // The start of the list as a person sees it (pinned ones first, then the newest; see
  // Store::ChatListStart).
  std::expected<Store::ChatListStart, StoreError> first(std::uint32_t limit);
  std::expected<ChatSettings, StoreError> settings(std::string_view peer);
  std::expected<std::vector<ChatSettings>, StoreError> all_settings();
  std::expected<ChatFlags, StoreError> flags(std::string_view peer);
  // As chat_settings, chat_flags and newest_notice_between(peer, from, to) in one statement.
  std::expected<ChatOnArrival, StoreError> on_arrival(std::string_view peer, std::int64_t from,
                                                      std::int64_t to);
  // Absent values keep the stored flag; false when nothing changed.
  std::expected<bool, StoreError> set_flags(std::string_view peer, std::optional<bool> muted,
                                            std::optional<bool> pinned,
                                            std::optional<bool> archived);
  std::expected<void, StoreError> set_timer(std::string_view peer, std::uint32_t expires_in,
                                            std::uint32_t version, bool mine);
  std::expected<bool, StoreError> set_secure(std::string_view peer, bool secure);
  std::expected<std::optional<StoredPin>, StoreError> pin(std::string_view peer);
  std::expected<void, StoreError> set_pin(std::string_view peer, const StoredPin& pin);
  std::expected<std::vector<std::string>, StoreError> peers();

  std::expected<std::optional<std::pair<std::string, std::int64_t>>, StoreError> mark_read(
      std::string_view peer);
  std::expected<std::optional<ReadState>, StoreError> read_state(std::string_view peer);
  // The chat's unread incoming messages, newest first, at most `limit`: not deleted, sent at
  // or after the read time, no call line, no notice, not the read message itself.
  std::expected<std::vector<std::string>, StoreError> unread_incoming_ids(std::string_view peer,
                                                                          std::uint32_t limit);
  // True when the chat had unread messages before and has none now.
  std::expected<bool, StoreError> apply_read_marker(std::string_view peer,
                                                    const ReadMarker& marker);
  // Lowers `unread` to the number of messages after the marker that count.
  std::expected<void, StoreError> recount_unread(const Tag& tag);
  std::expected<bool, StoreError> remove(std::string_view peer, std::int64_t up_to);

 private:
  // Every listed chat, or only the row of the chat tagged `only`.
  std::expected<std::vector<StoredChat>, StoreError> chat_list(std::optional<Tag> only);
  std::expected<std::int64_t, StoreError> count_unread_after_marker(const Tag& tag,
                                                                    std::int64_t cap);

  StoreCore& c_;
};

inline ChatTable chats(Store& store) {
  return ChatTable(store.core());
}

// The message rows: their bodies, their changes, the sending and expiry queries over
// them and the long scans.
class MessageTable {
 public:
  explicit MessageTable(StoreCore& core) : c_(core) {}

  // False when a row with the message's id exists already (left unchanged).
  std::expected<bool, StoreError> insert(const StoredMessage& message);
  std::expected<std::optional<StoredMessage>, StoreError> find(std::string_view id);
  // Rewrites the body, edited_at and deleted only.
  std::expected<void, StoreError> rewrite(const StoredMessage& message);
  // Newest first, strictly older than `before` (a message of this chat).
  std::expected<std::vector<StoredMessage>, StoreError> page(std::string_view chat,
                                                             const SubFilter& sub,
                                                             std::optional<std::string_view> before,
                                                             std::uint32_t limit);
  // The same, for a reader that goes through each page once (an export): the bodies it opens
  // are not kept for a next read, which would cost a copy of each and spare nothing.
  std::expected<std::vector<StoredMessage>, StoreError> page_once(
      std::string_view chat, const SubFilter& sub, std::optional<std::string_view> before,
      std::uint32_t limit);
  std::expected<std::optional<std::int64_t>, StoreError> newest_notice_between(
      std::string_view chat, std::int64_t from, std::int64_t to);
  std::expected<std::vector<std::string>, StoreError> replies_to(std::string_view id);
  // The id of every stored message, in no particular order.
  std::expected<std::vector<std::string>, StoreError> ids();

  // Messages kept in a form this version could not read.
  std::expected<void, StoreError> mark_unsupported(std::string_view id);
  // Forgets the marks of messages that are gone.
  std::expected<void, StoreError> drop_orphan_unsupported();
  // The marked ids, in order.
  std::expected<std::vector<std::string>, StoreError> unsupported_ids();
  std::expected<void, StoreError> clear_unsupported(std::string_view id);

  // Own messages on their way out.
  std::expected<std::vector<StoredMessage>, StoreError> outgoing_since(std::int64_t since,
                                                                       std::uint32_t limit);
  std::expected<std::optional<std::int64_t>, StoreError> oldest_sending_at(std::string_view chat);
  // The ids of outgoing messages still sending whose outbox row has waited since before
  // `before_ms` (its restarted clock, or the message's send time).
  std::expected<std::vector<std::string>, StoreError> overdue_sending(std::int64_t before_ms);
  // The chat's sent messages since `since` that a resend may carry again, newest first, at
  // most `limit`: not deleted, no timer, not view-once, no notice, no call line.
  std::expected<std::vector<StoredMessage>, StoreError> resendable(std::string_view chat,
                                                                   std::int64_t since,
                                                                   std::uint32_t limit);
  std::expected<std::optional<std::int64_t>, StoreError> newest_settled_at(std::string_view chat);

  // Every stored message row, deleted ones among them; 0 when the count is not above 0.
  std::expected<std::uint64_t, StoreError> count();
  // The rows a history export carries (`is_exportable`): not disappearing, view-once or
  // notice lines, nor own messages still sending or failed.
  std::expected<std::uint64_t, StoreError> exportable_count();
  // The messages with a meeting card among the newest `recent` of `chat`'s main thread,
  // newest first. Only the bodies of rows marked as holding a meeting (or kept from before
  // rows were marked) are opened.
  std::expected<std::vector<StoredMessage>, StoreError> meetings(std::string_view chat,
                                                                 std::uint32_t recent);
  // Those of `ids` that hold a meeting card and are in a main thread, in the order of `ids`.
  std::expected<std::vector<StoredMessage>, StoreError> named_meetings(
      const std::vector<std::string>& ids);
  // The messages that are not deleted, of one chat or of all chats, newest first (sent
  // time, then id), each opened and handed to `visit` until it answers false. One read
  // transaction; the order is fixed before the first body is opened.
  std::expected<void, StoreError> scan(
      std::optional<std::string_view> chat,
      const std::function<std::expected<bool, StoreError>(StoredMessage&&)>& visit);

  // Absent when the message is missing or the change is refused.
  std::expected<std::optional<StoredMessage>, StoreError> edit(std::string_view id,
                                                               std::string_view text,
                                                               std::int64_t at);
  std::expected<std::optional<StoredMessage>, StoreError> edit_meeting(std::string_view id,
                                                                       std::string_view text,
                                                                       const StoredMeeting& meeting,
                                                                       std::int64_t at);
  std::expected<std::optional<StoredMessage>, StoreError> edit_location(
      std::string_view id, std::string_view text, const StoredLocation& location, std::int64_t at);
  std::expected<std::optional<StoredMessage>, StoreError> edit_checklist(
      std::string_view id, std::string_view text, const StoredChecklist& checklist,
      std::int64_t at);
  std::expected<std::optional<StoredMessage>, StoreError> edit_poll(std::string_view id,
                                                                    std::string_view text,
                                                                    const StoredPoll& poll,
                                                                    std::int64_t at);
  // Removes the row with its reactions, transfers and receipts; the message as it was.
  std::expected<std::optional<StoredMessage>, StoreError> remove(std::string_view id);
  // Turns the message into a tombstone; absent when missing or already one.
  std::expected<std::optional<StoredMessage>, StoreError> mark_deleted(std::string_view id);
  // Replaces a view-once message by its tombstone: the content goes (kind and size stay),
  // its state becomes 3 and it is gone a day after `now_ms`; its transfer rows go too. The
  // media folder and the download's progress are the caller's to remove, the folder after
  // its commit.
  std::expected<StoredMessage, StoreError> wipe_to_tombstone(StoredMessage m, std::int64_t now_ms);
  // Turns a view-once message the account sent into the stub its devices keep: the blobs of
  // its own (not those of a forward's source) queued for deletion 7 days after `t`, its
  // content stripped, state 1 until that time. Writes only the deletions; the caller
  // stores the message.
  std::expected<void, StoreError> stub_view_once(StoredMessage& m, std::int64_t t,
                                                 std::int64_t now_ms);
  // Absent when nothing changed: an incoming or missing message, the same status, or a
  // step back among sent, delivered and read.
  std::expected<std::optional<StoredMessage>, StoreError> set_status(std::string_view id,
                                                                     MessageStatus status);
  std::expected<void, StoreError> set_expire_at(std::string_view id, std::int64_t at);
  std::expected<void, StoreError> set_view_once(std::string_view id, std::uint8_t code,
                                                std::optional<std::int64_t> expire_at);
  std::expected<std::vector<std::string>, StoreError> start_read_timers(std::string_view chat,
                                                                        std::int64_t now_ms);
  // Gives every timed message whose timer state has no hold yet one: the time elapsed here
  // (`here` now) by which that state's timer has run on this computer. An opened item's is the
  // rest of its window by `now`, at most `lengths.opened_at_most`.
  std::expected<void, StoreError> hold_timers(std::int64_t now, std::int64_t here,
                                              const HoldLengths& lengths);
  // Messages due to go (their timer ran out by `now`, or it never started and they
  // were sent by `unstarted_before`: incoming ones, and outgoing ones whose timer waits for the
  // peer's read, that is at most `short_timer_s`) and not held past `here`; at most `limit`.
  std::expected<std::vector<std::string>, StoreError> expired_ids(std::int64_t now,
                                                                  std::int64_t unstarted_before,
                                                                  std::int64_t limit,
                                                                  std::uint32_t short_timer_s,
                                                                  std::int64_t here);
  // The time until the next message is due by both its clocks: its timer's end by `now` and
  // its hold by `here`, an unstarted timer ending `unstarted_life` after sending; none
  // without a timed message.
  std::expected<std::optional<std::int64_t>, StoreError> next_expiry_wait(
      std::int64_t now, std::int64_t here, std::int64_t unstarted_life,
      std::uint32_t short_timer_s);

 private:
  // A page as `page` reads it; the bodies opened are kept for the next read of the same rows
  // unless `keep_bodies` is false.
  std::expected<std::vector<StoredMessage>, StoreError> read_page(
      std::string_view chat, const SubFilter& sub, std::optional<std::string_view> before,
      std::uint32_t limit, bool keep_bodies = true);
  std::expected<std::vector<StoredMessage>, StoreError> page_where(
      std::string_view chat, const SubFilter& sub, std::optional<std::string_view> before,
      std::uint32_t limit, bool keep_bodies);
  template <class Apply>
  std::expected<std::optional<StoredMessage>, StoreError> edit_with(std::string_view id,
                                                                    std::string_view text,
                                                                    std::int64_t at, Apply apply);

  StoreCore& c_;
};

inline MessageTable messages(Store& store) {
  return MessageTable(store.core());
}

// The receipts a sent message waits for, by device, and what they add up to.
class ReceiptTable {
 public:
  explicit ReceiptTable(StoreCore& core) : c_(core) {}

  // Marks the device as one whose receipt the message waits for; a row it has keeps its kind.
  std::expected<void, StoreError> expect(std::string_view message_id, std::string_view user_id,
                                         std::uint32_t device);
  // True when the row was created or its kind raised.
  std::expected<bool, StoreError> record(std::string_view message_id, std::string_view user_id,
                                         std::uint32_t device, std::uint8_t kind);
  // Delivered or read once every target has it; absent otherwise.
  std::expected<std::optional<MessageStatus>, StoreError> group_status(
      std::string_view message_id, std::span<const std::string> members);

 private:
  StoreCore& c_;
};

inline ReceiptTable receipts(Store& store) {
  return ReceiptTable(store.core());
}

// The reactions to messages, one per person.
class ReactionTable {
 public:
  explicit ReactionTable(StoreCore& core) : c_(core) {}

  // An absent or empty reaction removes the person's reaction.
  std::expected<bool, StoreError> set(std::string_view message_id, std::string_view user_id,
                                      std::optional<std::string_view> emoji, std::int64_t at);
  std::expected<std::vector<ReactionCount>, StoreError> counts(std::string_view message_id,
                                                               std::string_view me);
  std::expected<std::vector<std::pair<std::string, std::string>>, StoreError> by(
      std::string_view message_id, std::span<const std::string> users);
  // The same, with the time each reaction was set.
  std::expected<std::vector<UserReaction>, StoreError> at(std::string_view message_id,
                                                          std::span<const std::string> users);
  // The time of the latest reaction on the message, none without one.
  std::expected<std::optional<std::int64_t>, StoreError> latest_at(std::string_view message_id);

 private:
  StoreCore& c_;
};

inline ReactionTable reactions(Store& store) {
  return ReactionTable(store.core());
}

}  // namespace orlind::store
