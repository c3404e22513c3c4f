// Changing sent messages: edits, reactions and poll votes, closing a poll, ticking a
// checklist, deletion, pins and retries. The outbound pipeline makes each change in one
// transaction and queues the item that tells the chat; the checks here that come before
// it read the stored message under one hold of the store lock.

#include <optional>
#include <string>
#include <utility>

#include "api/bodies.h"
#include "api/send_support.h"
#include "util/expected.h"

namespace orlind::ffi::fn {

namespace {

namespace out = messenger::outbound;

std::expected<Unit, MessengerError> answer(std::expected<void, messenger::MessengerError> r) {
  ORLIND_TRY_MAP(send::error, std::move(r));
  return Unit{};
}

std::expected<Unit, MessengerError> edit(objects::Messenger& m, const std::string& id,
                                         const std::string& text, const out::EditContent& content) {
  return answer(messenger::facade::edit(m.handle(), id, text, content));
}

}  // namespace

std::expected<Unit, MessengerError> body(Messenger_edit_message& call) {
  return edit(*call.self, call.a1, call.a2, {});
}

std::expected<Unit, MessengerError> body(Messenger_react& call) {
  auto& m = *call.self;
  std::optional<std::string_view> emoji;
  if (call.a2) emoji = *call.a2;
  return answer(messenger::facade::react(m.handle(), call.a1, emoji));
}

// A vote is the account's reaction with the option's keycap; none withdraws it.
std::expected<Unit, MessengerError> body(Messenger_vote& call) {
  auto& m = *call.self;
  auto row = send::stored(m, call.a1);
  ORLIND_TRY(row);
  if (!row->poll || row->deleted) return std::unexpected(send::invalid("not a poll"));
  if (row->poll->closed) return std::unexpected(send::invalid("the poll is closed"));
  std::optional<std::string> keycap;
  if (call.a2) {
    if (*call.a2 >= row->poll->options.size() || *call.a2 > 9)
      return std::unexpected(send::invalid("no such option"));
    keycap = messenger::facade::poll_option_emoji(static_cast<int>(*call.a2));
  }
  std::optional<std::string_view> emoji;
  if (keycap) emoji = *keycap;
  return answer(messenger::facade::react(m.handle(), call.a1, emoji));
}

std::expected<Unit, MessengerError> body(Messenger_close_poll& call) {
  auto& m = *call.self;
  auto row = send::stored(m, call.a1);
  ORLIND_TRY(row);
  if (!row->poll) return std::unexpected(send::invalid("not a poll"));
  if (row->poll->closed) return Unit{};
  out::EditContent content;
  content.poll = store::StoredPoll{row->poll->question, row->poll->options, true};
  return edit(m, call.a1, call.a2, content);
}

std::expected<Unit, MessengerError> body(Messenger_set_checklist_done& call) {
  auto& m = *call.self;
  auto row = send::stored(m, call.a1);
  ORLIND_TRY(row);
  if (!row->checklist) return std::unexpected(send::invalid("not a checklist"));
  auto list = messenger::facade::normalized_checklist(
      {row->checklist->title, row->checklist->items, call.a3});
  if (!list) return std::unexpected(send::invalid("not a checklist"));
  out::EditContent content;
  content.checklist = std::move(*list);
  return edit(m, call.a1, call.a2, content);
}

std::expected<Unit, MessengerError> body(Messenger_delete_message& call) {
  auto& m = *call.self;
  return answer(messenger::facade::delete_message(m.handle(), call.a1, call.a2));
}

std::expected<Unit, MessengerError> body(Messenger_pin_message& call) {
  auto& m = *call.self;
  std::optional<std::string_view> id;
  if (call.a2) id = *call.a2;
  return answer(messenger::facade::pin_message(m.handle(), call.a1, id));
}

std::expected<Unit, MessengerError> body(Messenger_retry& call) {
  auto& m = *call.self;
  return answer(messenger::facade::retry(m.handle(), call.a1));
}

}  // namespace orlind::ffi::fn
