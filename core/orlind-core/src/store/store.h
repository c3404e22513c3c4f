#pragma once

// The handle of one profile's encrypted database. One SQLite connection with
// no mutex of its own: callers reach the handle only through `SharedStore`'s
// lock (shared_store.h). Operations never open a transaction of their own;
// several writes that belong together run inside `atomically`.

#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/change_records.h"
#include "store/chat_records.h"
#include "store/contact_row.h"
#include "store/keys.h"
#include "store/listed_memo.h"
#include "store/net_path.h"
#include "store/outbox_item.h"
#include "store/sqlite.h"
#include "store/store_error.h"
#include "store/stored_message.h"
#include "store/transfer_row.h"

namespace orlind::store {

// A user's record sealed for its row away from the store's lock (see Store::user_sealer).
struct SealedUser {
  std::string user_id;
  Bytes sealed;
  std::uint64_t handle = 0;  // the store handle whose keys sealed it
};

// Seals user records as Store::set_user does, with a holder of the handle's keys of its
// own: it shares no state with the handle, so one other thread may use it while the
// handle is in use, as long as that thread alone uses it.
class UserSealer {
 public:
  UserSealer(UserSealer&&) noexcept = default;
  UserSealer& operator=(UserSealer&&) noexcept = default;

  SealedUser seal(std::string_view user_id, std::span<const std::uint8_t> record) const;
  std::uint64_t handle() const { return handle_; }

 private:
  friend class Store;
  UserSealer(Keys keys, std::uint64_t handle) : keys_(std::move(keys)), handle_(handle) {}
  Keys keys_;
  std::uint64_t handle_ = 0;
};

class Store {
 public:
  // Opens (creating when missing) the database at `path` and sets it up.
  static std::expected<Store, StoreError> open(const std::filesystem::path& path,
                                               std::span<const std::uint8_t> root_key);
  // Sets up an open connection: keys, pragmas, schema, migrations, canary.
  static std::expected<Store, StoreError> init(sql::Connection connection,
                                               std::span<const std::uint8_t> root_key);

  Store(Store&&) noexcept = default;
  Store& operator=(Store&&) noexcept = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store() = default;

  // Runs `op(*this)` inside "BEGIN IMMEDIATE" ... "COMMIT". A failed result or
  // an exception from `op` rolls the transaction back (the exception goes on).
  // The result is a std::expected whose error a StoreError converts into.
  template <class F>
  std::invoke_result_t<F&, Store&> atomically(F&& op);
  // As `atomically` when no transaction is open; inside an open one, `op` runs under a
  // savepoint, so a failure undoes only its own writes and the outer transaction goes on.
  template <class F>
  std::invoke_result_t<F&, Store&> atomically_or_nested(F&& op);

  // Work the lock's holder wants done once the store lock is released (announcing what
  // changed). Queued inside `atomically`, it waits for the commit and is dropped with a
  // rollback or a failed commit.
  void after_unlock(std::function<void()> action);
  // Everything queued for after the release, in queue order; `SharedStore` takes it.
  std::vector<std::function<void()>> take_after_unlock();

  const Keys& keys() const { return keys_; }
  // The raw connection, for tests and fixtures that inspect or shape the file. Product code
  // goes through the table facades (store/tables.h), which keep every statement of the store
  // in one place.
  sql::Connection& connection() { return db_; }
  KeyedHash keyed_hash(std::string_view label, std::span<const std::uint8_t> data) const {
    return keys_.keyed_hash(label, data);
  }

  // ---- meta records and network paths ----
  std::expected<std::optional<Bytes>, StoreError> meta(std::string_view key);
  std::expected<void, StoreError> set_meta(std::string_view key,
                                           std::span<const std::uint8_t> value);
  std::expected<void, StoreError> delete_meta(std::string_view key);
  std::expected<std::optional<Bytes>, StoreError> raw_meta(std::string_view key);
  // As `meta`, kept in memory by this handle from the first read until the handle writes or
  // deletes the key, or a transaction or savepoint is undone: for records that are read with
  // nearly every envelope and seldom written. Never for secrets (the copy is not wiped).
  std::expected<std::optional<Bytes>, StoreError> cached_meta(std::string_view key);
  std::expected<std::optional<NetPath>, StoreError> net_path(std::string_view network);
  std::expected<void, StoreError> set_net_path(const NetPath& record, std::int64_t now_ms);

  // ---- media root ----
  void set_media_root(std::filesystem::path folder) { media_root_ = std::move(folder); }
  const std::optional<std::filesystem::path>& media_root() const { return media_root_; }

  // Runs `op(*this)`, several reads that belong together, in one read transaction (one
  // snapshot and one lock of the file), or inside the transaction already open.
  template <class F>
  std::invoke_result_t<F&, Store&> read_snapshot(F&& op) {
    return reading([&] { return std::invoke(op, *this); });
  }

  // A second, read-only connection to the same file with the same keys and media root: a
  // long scan on it holds neither this connection nor the lock its callers share.
  std::expected<Store, StoreError> open_reader() const;
  // Moves the write-ahead log into the database file and empties it.
  std::expected<void, StoreError> checkpoint_log();

  // ---- the tables' row types ----
  // What a visitor of the open receipt rows asks for next (OutboxTable::visit_open_receipts).
  enum class ReceiptVisit { next, stop, write };
  // An id joined to a filed receipt row (OutboxTable::join_filed_receipt).
  struct ReceiptJoin {
    std::string id;
    Bytes part;
  };
  // The start of the chat list (ChatTable::first).
  struct ChatListStart {
    std::vector<StoredChat> chats;
    std::uint32_t archived = 0;
  };

  // The operations of the tables, each reached through its facade (store/tables.h), so a
  // caller names the table it works on.
 private:
  friend class OutboxTable;
  friend class TransferTable;
  friend class BlobDeleteTable;
  friend class GroupTable;
  friend class HeldTable;
  friend class UserTable;
  friend class ContactTable;
  friend class ChatTable;
  friend class MessageTable;
  friend class ReceiptTable;
  friend class ReactionTable;

  // ---- message rows ----
  // False when a row with the message's id exists already (left unchanged).
  std::expected<bool, StoreError> insert_message(const StoredMessage& message);
  std::expected<std::optional<StoredMessage>, StoreError> message(std::string_view id);
  // Rewrites the body, edited_at and deleted only.
  std::expected<void, StoreError> rewrite_message(const StoredMessage& message);
  // Newest first, strictly older than `before` (a message of this chat). The bodies opened
  // are kept for the next read of the same rows unless `keep_bodies` is false.
  std::expected<std::vector<StoredMessage>, StoreError> messages_where(
      std::string_view chat, const SubFilter& sub, std::optional<std::string_view> before,
      std::uint32_t limit, bool keep_bodies = true);
  std::expected<std::optional<std::int64_t>, StoreError> newest_notice_between(
      std::string_view chat, std::int64_t from, std::int64_t to);
  std::expected<std::vector<std::string>, StoreError> replies_to(std::string_view id);
  // The id of every stored message, in no particular order.
  std::expected<std::vector<std::string>, StoreError> message_ids();

  // ---- messages kept in a form this version could not read ----
  std::expected<void, StoreError> mark_unsupported(std::string_view id);
  // Forgets the marks of messages that are gone.
  std::expected<void, StoreError> drop_orphan_unsupported();
  // The marked ids, in order.
  std::expected<std::vector<std::string>, StoreError> unsupported_ids();
  std::expected<void, StoreError> clear_unsupported(std::string_view id);

  // ---- outbox ----
  std::expected<void, StoreError> insert_outbox(const std::optional<std::string>& message_id,
                                                const OutboxItem& item, bool low);
  // `low` is the class of `OutboxWalk::next_of_class`.
  std::expected<std::optional<OutboxEntry>, StoreError> outbox_query(OutboxWalk walk,
                                                                     std::int64_t cursor,
                                                                     bool low = false);
  std::expected<void, StoreError> set_prepared(std::int64_t n,
                                               const std::optional<Bytes>& prepared);
  // The item of row `n` as it is stored now; absent when the row is gone.
  std::expected<std::optional<OutboxItem>, StoreError> outbox_item(std::int64_t n);
  std::expected<void, StoreError> delete_outbox(std::int64_t n);
  std::expected<bool, StoreError> replace_outbox_item(std::int64_t n, const OutboxItem& item);
  std::expected<std::vector<std::pair<std::int64_t, OutboxItem>>, StoreError>
  outbox_open_receipts();
  // The same rows, opened one at a time newest first until `visit` stops, so a caller that
  // wants the newest match opens no older row. `write` stores the item as the visitor left
  // it in place of the row (sealed under the row's own key) and stops.
  // `unfiled_only` walks only the rows that are not filed receipt rows (see below).
  std::expected<void, StoreError> visit_open_receipts(
      const std::function<std::expected<ReceiptVisit, StoreError>(std::int64_t n,
                                                                  OutboxItem& item)>& visit,
      bool unfiled_only = false);
  // Filed receipt rows: a receipt row filed under `match` (a keyed hash of what it answers)
  // takes later ids without being rewritten. Each joined id is kept beside the row with its
  // `part`, content bytes that, appended to the row's content, add the id; every read of the
  // row (outbox_query, outbox_item, the open receipts) sees the content with its parts
  // appended in the order they joined.
  KeyedHash receipt_match(std::span<const std::uint8_t> what) const;
  // Joins the ids the row lacks to the newest filed row under `match` among the open
  // receipt rows that has room for them (at most `max_ids` in all); false when there is no
  // such row, and nothing is written. While every open row is filed, a row under `match`
  // joins wherever it lies; while some are not, only the newest open rows are looked at. With `unfiled_open`, a false result also says whether
  // those open rows hold any that is not filed, the only rows `visit_open_receipts` with
  // `unfiled_only` would walk.
  std::expected<bool, StoreError> join_filed_receipt(const KeyedHash& match,
                                                     std::span<const ReceiptJoin> ids,
                                                     std::size_t max_ids,
                                                     bool* unfiled_open = nullptr);
  // A new low-priority row filed under `match` whose content holds `ids`.
  std::expected<void, StoreError> insert_filed_receipt(const OutboxItem& item,
                                                       const KeyedHash& match,
                                                       std::span<const std::string> ids);
  std::expected<bool, StoreError> outbox_has_message(std::string_view message_id);
  // Drops the rows bound to the message that the engine has not prepared yet, so that a
  // message deleted before it went out is never sent.
  std::expected<void, StoreError> delete_unsent_outbox(std::string_view message_id);
  std::expected<void, StoreError> restart_outbox_clock(std::string_view message_id,
                                                       std::int64_t now_ms);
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

  // ---- text search ----
  // Every stored message row, deleted ones among them; 0 when the count is not above 0.
  std::expected<std::uint64_t, StoreError> message_count();
  // The rows a history export carries (`is_exportable`): not disappearing, view-once or
  // notice lines, nor own messages still sending or failed.
  std::expected<std::uint64_t, StoreError> exportable_message_count();
  // The messages that are not deleted, of one chat or of all chats, newest first (sent
  // time, then id), each opened and handed to `visit` until it answers false. One read
  // transaction; the order is fixed before the first body is opened.
  std::expected<void, StoreError> scan_messages(
      std::optional<std::string_view> chat,
      const std::function<std::expected<bool, StoreError>(StoredMessage&&)>& visit);

  // ---- chat rows ----
  std::expected<Tag, StoreError> ensure_chat(std::string_view peer);
  std::expected<std::vector<StoredChat>, StoreError> chats();
  // The row chats() lists for `peer`, read alone; none when the list has no such chat.
  std::expected<std::optional<StoredChat>, StoreError> listed_chat(std::string_view peer);
  // The start of the list as a person sees it: the first `limit` chats that are not
  // archived, pinned ones first, then the newest (each row as chats() gives it, in the
  // order pinned, last_at_ms, then chats()'s own order), and how many archived chats the
  // list holds. Only the rows it returns are opened.
  std::expected<ChatListStart, StoreError> first_chats(std::uint32_t limit);
  std::expected<ChatSettings, StoreError> chat_settings(std::string_view peer);
  std::expected<std::vector<ChatSettings>, StoreError> all_chat_settings();
  std::expected<ChatFlags, StoreError> chat_flags(std::string_view peer);
  // As chat_settings, chat_flags and newest_notice_between(peer, from, to) in one statement.
  std::expected<ChatOnArrival, StoreError> chat_on_arrival(std::string_view peer, std::int64_t from,
                                                           std::int64_t to);
  // Absent values keep the stored flag; false when nothing changed.
  std::expected<bool, StoreError> set_chat_flags(std::string_view peer, std::optional<bool> muted,
                                                 std::optional<bool> pinned,
                                                 std::optional<bool> archived);
  std::expected<void, StoreError> set_chat_timer(std::string_view peer, std::uint32_t expires_in,
                                                 std::uint32_t version, bool mine);
  std::expected<bool, StoreError> set_chat_secure(std::string_view peer, bool secure);
  std::expected<std::optional<StoredPin>, StoreError> chat_pin(std::string_view peer);
  std::expected<void, StoreError> set_chat_pin(std::string_view peer, const StoredPin& pin);
  std::expected<std::vector<std::string>, StoreError> chat_peers();

  // ---- message changes ----
  // Absent when the message is missing or the change is refused.
  std::expected<std::optional<StoredMessage>, StoreError> edit_message(std::string_view id,
                                                                       std::string_view text,
                                                                       std::int64_t at);
  std::expected<std::optional<StoredMessage>, StoreError> edit_meeting(std::string_view id,
                                                                       std::string_view text,
                                                                       const StoredMeeting& meeting,
                                                                       std::int64_t at);
  std::expected<std::optional<StoredMessage>, StoreError> edit_location(
      std::string_view id, std::string_view text, const StoredLocation& location,
      std::int64_t at);
  std::expected<std::optional<StoredMessage>, StoreError> edit_checklist(
      std::string_view id, std::string_view text, const StoredChecklist& checklist,
      std::int64_t at);
  std::expected<std::optional<StoredMessage>, StoreError> edit_poll(std::string_view id,
                                                                    std::string_view text,
                                                                    const StoredPoll& poll,
                                                                    std::int64_t at);
  // Removes the row with its reactions, transfers and receipts; the message as it was.
  std::expected<std::optional<StoredMessage>, StoreError> delete_message(std::string_view id);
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
  // Marks the device as one whose receipt the message waits for; a row it has keeps its kind.
  std::expected<void, StoreError> expect_receipt(std::string_view message_id,
                                                 std::string_view user_id, std::uint32_t device);
  // True when the row was created or its kind raised.
  std::expected<bool, StoreError> record_receipt(std::string_view message_id,
                                                 std::string_view user_id, std::uint32_t device,
                                                 std::uint8_t kind);
  // Delivered or read once every target has it; absent otherwise.
  std::expected<std::optional<MessageStatus>, StoreError> group_receipt_status(
      std::string_view message_id, std::span<const std::string> members);
  // An absent or empty reaction removes the person's reaction.
  std::expected<bool, StoreError> set_reaction(std::string_view message_id,
                                               std::string_view user_id,
                                               std::optional<std::string_view> emoji,
                                               std::int64_t at);
  std::expected<std::vector<ReactionCount>, StoreError> reactions(std::string_view message_id,
                                                                  std::string_view me);
  std::expected<std::vector<std::pair<std::string, std::string>>, StoreError> reactions_by(
      std::string_view message_id, std::span<const std::string> users);
  // The same, with the time each reaction was set.
  std::expected<std::vector<UserReaction>, StoreError> reactions_at(
      std::string_view message_id, std::span<const std::string> users);
  std::expected<void, StoreError> set_expire_at(std::string_view id, std::int64_t at);
  std::expected<void, StoreError> set_view_once(std::string_view id, std::uint8_t code,
                                                std::optional<std::int64_t> expire_at);
  std::expected<std::vector<std::string>, StoreError> start_read_timers(std::string_view chat,
                                                                        std::int64_t now_ms);

  // ---- read state and chat deletion ----
  std::expected<std::optional<std::pair<std::string, std::int64_t>>, StoreError> mark_read(
      std::string_view peer);
  std::expected<std::optional<ReadState>, StoreError> chat_read_state(std::string_view peer);
  // The chat's unread incoming messages, newest first, at most `limit`: not deleted, sent at
  // or after the read time, no call line, no notice, not the read message itself.
  std::expected<std::vector<std::string>, StoreError> unread_incoming_ids(std::string_view peer,
                                                                          std::uint32_t limit);
  // True when the chat had unread messages before and has none now.
  std::expected<bool, StoreError> apply_read_marker(std::string_view peer,
                                                    const ReadMarker& marker);
  // Lowers `unread` to the number of messages after the marker that count.
  std::expected<void, StoreError> recount_unread(const Tag& tag);
  std::expected<bool, StoreError> delete_chat(std::string_view peer, std::int64_t up_to);

  // ---- transfers ----
  std::expected<bool, StoreError> put_transfer(const TransferRow& row);
  std::expected<void, StoreError> update_transfer(const TransferRow& row);
  std::expected<std::vector<TransferRow>, StoreError> transfers(bool upload);
  std::expected<std::vector<TransferRow>, StoreError> transfers_of(std::string_view message_id);
  std::expected<void, StoreError> delete_transfer(std::int64_t n);

  // ---- users, contacts, profiles and trust ----
  std::expected<std::optional<Bytes>, StoreError> user(std::string_view user_id);
  std::expected<void, StoreError> set_user(std::string_view user_id,
                                           std::span<const std::uint8_t> record);
  // For records sealed before the write, off the store's lock.
  UserSealer user_sealer() const { return UserSealer(keys_.clone(), handle_id_); }
  bool made(const UserSealer& sealer) const { return sealer.handle() == handle_id_; }
  // Writes a record sealed by a sealer of this handle for `user_id`, as set_user would;
  // false, writing nothing, when the bytes were sealed for another user or another handle.
  std::expected<bool, StoreError> set_sealed_user(std::string_view user_id,
                                                  const SealedUser& record);
  std::expected<std::optional<Bytes>, StoreError> trust(std::string_view user_id);
  std::expected<void, StoreError> set_trust(std::string_view user_id,
                                            std::span<const std::uint8_t> record);
  std::expected<void, StoreError> delete_trust(std::string_view user_id);
  // A row with only `peer` set when the user has no contact row.
  std::expected<ContactRow, StoreError> contact_row(std::string_view user_id);
  std::expected<std::pair<std::optional<std::string>, std::optional<std::string>>, StoreError>
  contact(std::string_view user_id);
  std::expected<std::vector<std::string>, StoreError> known_peers();
  std::expected<std::vector<ContactRow>, StoreError> contacts();
  std::expected<void, StoreError> set_contact_phone(std::string_view user_id,
                                                    std::string_view phone);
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

  // ---- groups, group store, held items, blob deletes ----
  std::expected<void, StoreError> set_group(std::string_view group_id,
                                            std::span<const std::uint8_t> record);
  std::expected<std::optional<Bytes>, StoreError> group(std::string_view group_id);
  std::expected<void, StoreError> set_gv2(std::string_view key,
                                          std::span<const std::uint8_t> value);
  std::expected<std::optional<Bytes>, StoreError> gv2(std::string_view key);
  std::expected<void, StoreError> delete_gv2(std::string_view key);
  // Every held item that opens, by sequence, and the sequences of the rows that do not.
  // Writes nothing: the caller deletes what can never be handled (`delete_held`).
  std::expected<HeldRows, StoreError> held();
  // Holds (or replaces) the item at `seq`.
  std::expected<void, StoreError> put_held(std::int64_t seq, std::string_view text,
                                           std::span<const std::uint8_t> data);
  std::expected<void, StoreError> delete_held(std::int64_t seq);
  std::expected<void, StoreError> queue_blob_delete(std::string_view blob_id,
                                                    std::string_view message_id,
                                                    std::uint32_t expires_in,
                                                    std::int64_t due_at,
                                                    std::int64_t created_at);
  std::expected<int, StoreError> blob_deletes_due(std::string_view message_id,
                                                  std::int64_t due_at, bool overwrite);
  std::expected<std::vector<DueBlobDelete>, StoreError> due_blob_deletes(std::int64_t now,
                                                                         std::int64_t limit);

  // ---- expiry sweeper and blob-delete worker ----
  // Messages due to go: their timer ran out by `now`, or it never started and they were
  // sent by `unstarted_before` (incoming ones, and outgoing ones whose timer waits for the
  // peer's read, that is at most `short_timer_s`). At most `limit`.
  std::expected<std::vector<std::string>, StoreError> expired_message_ids(
      std::int64_t now, std::int64_t unstarted_before, std::int64_t limit,
      std::uint32_t short_timer_s);
  std::expected<NextExpiry, StoreError> next_expiry(std::uint32_t short_timer_s);
  // Waiting rows (never scheduled) queued before `created_before`.
  std::expected<void, StoreError> drop_waiting_blob_deletes(std::int64_t created_before);
  std::expected<void, StoreError> remove_blob_delete(std::string_view blob_id);
  // One more failed attempt; the row is due again at `due_at`.
  std::expected<void, StoreError> retry_blob_delete(std::string_view blob_id,
                                                    std::int64_t due_at);
  // The earliest due time of a scheduled row.
  std::expected<std::optional<std::int64_t>, StoreError> next_blob_delete_due();
  // The largest timer kept with the message's queued rows; absent when it has none.
  std::expected<std::optional<std::int64_t>, StoreError> blob_delete_timer(
      std::string_view message_id);

 private:
  Store(sql::Connection db, Keys keys);

  std::expected<std::string, StoreError> encode_body(const StoredMessage& message) const;
  std::expected<StoredMessage, StoreError> row_to_message(MessageRow row,
                                                          bool keep_body = true) const;
  // The same, with the body `opened` from the row's cell instead of opening it again.
  StoredMessage row_to_message(MessageRow row, Body opened) const;
  // The body sealed as `body` under message `id`.
  std::expected<Body, StoreError> open_body(std::string_view id,
                                            std::span<const std::uint8_t> body) const;
  // Every listed chat, or only the row of the chat tagged `only`.
  std::expected<std::vector<StoredChat>, StoreError> chat_list(std::optional<Tag> only);
  // The CONTACT_COLUMNS of the current row from column `first`, opened for `user_id`.
  // Text cells opened before, by associated data and sealed bytes: a cell that reads the
  // same under the same associated data opens to the same text, so it is not opened again.
  // The memos of opened cells are keyed by texts that end in the sealed cell, whose last bytes
  // are its authentication tag: hashing those alone spares hashing a whole body for every row.
  // Deliberately not noexcept: the standard library then keeps each entry's hash beside it,
  // so a lookup passes other entries of its bucket by their hashes instead of reading and
  // comparing their keys (long, and mostly alike up to their cells), a cache miss each.
  struct SealedKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const;
  };
  template <class V>
  using SealedMemo = std::unordered_map<std::string, V, SealedKeyHash, std::equal_to<>>;
  using OpenedCells = ListedMemo<std::string, SealedKeyHash>*;
  // The cell's associated data is `ad` followed by `ad_tail`.
  std::expected<std::string, StoreError> open_text_cell(std::string_view ad,
                                                        std::string_view ad_tail,
                                                        std::span<const std::uint8_t> cell,
                                                        std::string_view label,
                                                        OpenedCells memo) const;
  std::expected<ContactRow, StoreError> open_contact(const sql::Statement& stmt, int first,
                                                     std::string_view user_id,
                                                     OpenedCells memo) const;
  std::expected<ContactRow, StoreError> open_contact(const sql::Statement& stmt, int first,
                                                     std::string_view user_id) const {
    return open_contact(stmt, first, user_id, nullptr);
  }
  std::expected<std::vector<StoredMessage>, StoreError> page_where(
      std::string_view chat, const SubFilter& sub, std::optional<std::string_view> before,
      std::uint32_t limit, bool keep_bodies);
  // Reads every row of a MESSAGE_COLUMNS selection, then opens each.
  std::expected<std::vector<StoredMessage>, StoreError> read_messages(sql::Statement& stmt,
                                                                      bool keep_bodies = true);
  Bytes seal_outbox(std::string_view key, const OutboxItem& item) const;
  // Appends the parts of the ids that joined row `n` since it was written.
  std::expected<void, StoreError> append_receipt_parts(std::int64_t n, Bytes& content);
  // Row `n` is no longer filed: its content is written whole from now on.
  std::expected<void, StoreError> unfile_receipt(std::int64_t n);
  // The id rows of filed row `n`, and whether one of them is `id`.
  std::expected<std::int64_t, StoreError> filed_id_rows(std::int64_t n);
  std::expected<bool, StoreError> holds_receipt_id(std::int64_t n, std::string_view id);
  std::expected<std::pair<std::string, OutboxItem>, StoreError> open_outbox(
      std::span<const std::uint8_t> cell) const;
  std::expected<TransferRow, StoreError> open_transfer(TransferCells cells) const;
  template <class Apply>
  std::expected<std::optional<StoredMessage>, StoreError> edit_with(std::string_view id,
                                                                    std::string_view text,
                                                                    std::int64_t at, Apply apply);
  std::expected<std::int64_t, StoreError> count_unread_after_marker(const Tag& tag,
                                                                    std::int64_t cap);
  std::expected<std::vector<TransferRow>, StoreError> read_transfers(sql::Statement& stmt);
  // Runs one of the fixed contact upserts: ?1 the tag, ?`peer_index` the
  // sealed identifier, the value columns bound by `bind`.
  std::expected<void, StoreError> upsert_contact(std::string_view user_id, const char* sql,
                                                 int peer_index,
                                                 const std::function<void(sql::Statement&)>& bind);
  // Runs `op()`, a read of several statements, inside one read transaction (one snapshot
  // and one lock of the file instead of one per statement), or as it is inside an open one.
  template <class F>
  std::invoke_result_t<F&> reading(F&& op);
  std::expected<void, StoreError> check_canary(std::span<const std::uint8_t> root_key);
  std::expected<void, StoreError> begin_immediate();
  std::expected<void, StoreError> commit();
  void rollback();
  // Ends the transaction's queue of work for after the release: kept on a commit.
  void settle_after_unlock(bool committed);

  // The row writes of user records of both kinds.
  std::expected<void, StoreError> write_user(const Tag& tag, std::span<const std::uint8_t> sealed);

  sql::Connection db_;
  Keys keys_;
  // Tells this handle's keys from those of any other handle in the process, for the values
  // sealed away from it.
  std::uint64_t handle_id_ = 0;
  std::optional<std::filesystem::path> media_root_;
  bool in_atomically_ = false;
  std::vector<std::function<void()>> uncommitted_, after_unlock_;
  // The receipt row this handle wrote last, as written. Every received message joins that
  // row; while the row still holds exactly these sealed bytes (no rollback, no other
  // writer), the item is taken from here instead of being opened and parsed again.
  struct WrittenReceipt {
    std::int64_t n = 0;
    Bytes cell;
    std::string key;
    OutboxItem item;
  };
  std::optional<WrittenReceipt> written_receipt_;
  // The id rows of the filed receipt rows this handle joined or wrote, by row, as counted
  // then, with the last id it added to each: every received message joins its chat's row,
  // a backlog from many peers joins many rows in turn, and counting a row's ids again reads
  // up to a few hundred keys. Bounded: starts over when full, and after an undone write.
  struct FiledRows {
    std::int64_t rows = 0;
    std::string last_id;
  };
  static constexpr std::size_t filed_rows_limit = 1024;
  std::unordered_map<std::int64_t, FiledRows> filed_rows_;
  void note_filed_rows(std::int64_t n, std::int64_t rows, std::string last_id);
  // Whether a low-priority outbox row is not filed as a receipt row (a row of an earlier
  // version, or one rewritten whole): looked up when unknown, and unknown again after a
  // write that may add such a row or an undone transaction. While none is, a receipt finds
  // the row it joins through the filing alone.
  enum class Unfiled : std::uint8_t { unknown, none, some };
  Unfiled unfiled_receipts_ = Unfiled::unknown;
  // What `cached_meta` read, by key. The handle is the file's only writer, so its own writes
  // and undone transactions are all that can make an entry wrong.
  std::map<std::string, std::optional<Bytes>, std::less<>> cached_meta_;
  // The text cells the last chat list opened (peers and names): chat rows and contacts
  // change rarely, so the next list opens only the cells it has not seen.
  ListedMemo<std::string, SealedKeyHash> listed_cells_;
  // What the chat list shows of a preview's body: the rest of the body is not kept.
  struct ListedPreview {
    std::string text;
    std::optional<std::uint8_t> attachment_kind;
    std::optional<std::string> sender;
    std::optional<StoredGroupEvent> system;
    std::optional<CallRecord> call;
    std::optional<StoredNotice> notice;
    bool unsupported = false;
    bool thread_root = false;
    static ListedPreview of(Body&& body);
  };
  // The previews the last chat list opened, by message id and sealed cell: most chats' last
  // message is the same from one list to the next.
  ListedMemo<ListedPreview, SealedKeyHash> listed_previews_;
  // Bodies opened for message rows, by message id and sealed cell: a chat's newest page is
  // read again each time its view refreshes. Emptied when full, like the keys' tag memo.
  mutable SealedMemo<Body> opened_bodies_;
  // The memos' lookup key is put together here, so a cell seen before allocates no key.
  mutable std::string memo_key_;
  // The lookup key of the body sealed as `body` under message `id`, in `memo_key_`.
  std::string_view body_memo_key(std::string_view id, std::span<const std::uint8_t> body) const;
};

template <class F>
std::invoke_result_t<F&, Store&> Store::atomically(F&& op) {
  using Result = std::invoke_result_t<F&, Store&>;
  using Error = typename Result::error_type;
  static_assert(std::is_constructible_v<Error, StoreError>,
                "the operation's error must take a StoreError");
  if (auto begun = begin_immediate(); !begun)
    return Result(std::unexpect, Error(std::move(begun.error())));
  in_atomically_ = true;
  try {
    Result result = std::invoke(op, *this);
    if (!result.has_value()) {
      rollback();
      settle_after_unlock(false);
      return result;
    }
    if (auto committed = commit(); !committed) {
      settle_after_unlock(false);
      return Result(std::unexpect, Error(std::move(committed.error())));
    }
    settle_after_unlock(true);
    return result;
  } catch (...) {
    rollback();
    settle_after_unlock(false);
    throw;
  }
}

template <class F>
std::invoke_result_t<F&, Store&> Store::atomically_or_nested(F&& op) {
  using Result = std::invoke_result_t<F&, Store&>;
  using Error = typename Result::error_type;
  if (!db_.in_transaction()) return atomically(std::forward<F>(op));
  if (auto begun = db_.exec("SAVEPOINT orlind_nested"); !begun)
    return Result(std::unexpect, Error(std::move(begun.error())));
  auto undo = [&] {
    cached_meta_.clear();
    filed_rows_.clear();
    unfiled_receipts_ = Unfiled::unknown;
    (void)db_.exec("ROLLBACK TO orlind_nested");
    (void)db_.exec("RELEASE orlind_nested");
  };
  try {
    Result result = std::invoke(op, *this);
    if (!result.has_value()) {
      undo();
      return result;
    }
    if (auto released = db_.exec("RELEASE orlind_nested"); !released) {
      undo();
      return Result(std::unexpect, Error(std::move(released.error())));
    }
    return result;
  } catch (...) {
    undo();
    throw;
  }
}

template <class F>
std::invoke_result_t<F&> Store::reading(F&& op) {
  using Result = std::invoke_result_t<F&>;
  if (db_.in_transaction()) return std::invoke(op);
  if (auto begun = db_.run_cached("BEGIN"); !begun)
    return Result(std::unexpect, std::move(begun.error()));
  try {
    Result result = std::invoke(op);
    // Nothing was written, so ending the transaction either way keeps the result.
    if (!db_.run_cached("COMMIT")) rollback();
    return result;
  } catch (...) {
    rollback();
    throw;
  }
}

}  // namespace orlind::store
