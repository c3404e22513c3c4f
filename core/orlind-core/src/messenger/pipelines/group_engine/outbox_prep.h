// An outbox item of a v2 group becomes one stored group post ("prep:" + row number in the
// group store), which every later attempt sends unchanged so that an item spends its
// encryption once; or the item is finished without a post, failed, or left waiting for the
// group round to settle the queue, the chain, the epoch key or the member certificate.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "messenger/base/engine_error.h"
#include "messenger/pipelines/group_engine/round_state.h"
#include "messenger/pipelines/outbound/outbox.h"
#include "store/outbox_item.h"

namespace orlind::v1 {
class GroupPost;
}  // namespace orlind::v1

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::group_engine {

struct Preparation {
  enum class Outcome { post, finish, fail, wait };
  Outcome outcome = Outcome::wait;
  std::optional<v1::GroupPost> post;  // with `post`
};

std::string prepared_name(std::int64_t n);

// The stored post of the row, or the one made now and stored.
std::expected<Preparation, EngineError> prepare_post(Engine& engine, Gv2& gv2,
                                                     const store::OutboxEntry& row);

// A row of the outbox flush: nothing when its chat is not a v2 group; otherwise prepared
// and its post sent. An accepted post finishes the row and keeps its place in the log for
// the message; a refused one fails it; a stale epoch makes it wait for the round and be
// prepared again; other refusals are the retry-after error of 3 seconds, the post kept.
std::expected<std::optional<outbound::V2Sent>, EngineError> send_v2_item(
    Engine& engine, Gv2& gv2, const store::OutboxEntry& row);

}  // namespace orlind::messenger::group_engine
