/*
 * Drains a group's stored job queue, the numbers from head up to but not including tail, by
 * sending the job at the head and then moving the head on. Each pass of the loop reads the head
 * job from the store, sends it with the store handle released, and takes the handle again to
 * settle it. The stored ends are the only progress kept, so a pass that returns early leaves its
 * job at the head for the next run. When settling empties the queue, the outbox is woken, since
 * its rows wait for these jobs.
 */
#include "messenger/pipelines/group_engine/jobs.h"

#include <chrono>

#include "errors.pb.h"
#include "frames.pb.h"
#include "messenger/base/shared.h"
#include "messenger/engine/engine.h"
#include "messenger/records/groups/group_log.h"
#include "messenger/records/groups/v2_record.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/log.h"

namespace orlind::messenger::group_engine {

namespace {

using group_log::Job;

// The frame of a job that awaits an answer; nothing when its payload does not decode.
std::optional<v1::ClientFrame> request_of(const Job& job) {
  v1::ClientFrame f;
  bool ok = false;
  switch (job.kind) {
    case Job::Kind::Control:
      ok = f.mutable_group_control()->ParseFromString(job.payload);
      break;
    case Job::Kind::KeysUpload:
      ok = f.mutable_group_keys_upload()->ParseFromString(job.payload);
      break;
    case Job::Kind::Post:
      ok = f.mutable_group_post()->ParseFromString(job.payload);
      break;
    case Job::Kind::Seen:
      break;
  }
  if (!ok) return std::nullopt;
  return f;
}

// Decides whether the job may leave the queue. NotFound gives true and the job is dropped;
// StaleEpoch falls to the default, and run_jobs keeps the job and returns the retry error.
bool settles(const v1::ServerFrame& answer) {
  if (!answer.has_error()) return true;
  switch (answer.error().code()) {
    case v1::Error::BadRequest:
    case v1::Error::NotFound:
    case v1::Error::TooLarge:
    case v1::Error::Blocked:
      return true;
    default:
      return false;
  }
}


// Moves the head past job `n` when it is still the head; true when the queue is now empty.
std::expected<bool, EngineError> settle(Engine& engine, const std::string& chat, std::uint64_t n,
                                        bool remove) {
  auto db = engine.shared().db();
  auto ends = group_log::queue_ends(*db, chat);
  ORLIND_TRY_MAP(EngineError, ends);
  auto [head, tail] = *ends;
  // The ends are read afresh because the store was released during the send, and only the job just
  // handled may be passed. With head 4, tail 6 and n 4, the ends become 5 and 6 and the result is
  // false; n 5 then gives 6 and 6, and true.
  if (head == n && head < tail) {
    if (remove)
      ORLIND_TRY_MAP(EngineError, store::groups(*db).remove(group_log::job_name(chat, n)));
    // Written after the removal: if this write fails, the next run finds no job under the old head
    // and steps past it.
    ORLIND_TRY_MAP(EngineError, group_log::set_queue_ends(*db, chat, head + 1, tail));
    return head + 1 >= tail;
  }
  return head >= tail;
}

}  // namespace

std::expected<void, EngineError> run_jobs(Engine& engine, const std::string& chat) {
  while (true) {
    std::uint64_t n = 0;
    std::optional<Job> job;
    {
      auto db = engine.shared().db();
      auto ends = group_log::queue_ends(*db, chat);
      ORLIND_TRY_MAP(EngineError, ends);
      if (ends->first >= ends->second) return {};
      n = ends->first;
      auto value = store::groups(*db).get(group_log::job_name(chat, n));
      ORLIND_TRY_MAP(EngineError, value);
      // A missing value leaves the job empty, which is handled below like one that does not parse.
      if (*value) job = Job::parse(std::string((*value)->begin(), (*value)->end()));
    }
    std::optional<v1::ClientFrame> request;
    if (job && job->kind != Job::Kind::Seen) request = request_of(*job);
    if (!job || (job->kind != Job::Kind::Seen && !request)) {
      const std::string line =
          "group job " + std::to_string(n) + " of " + chat + " cannot be read and is set aside";
      util::log(util::LogArea::messenger, util::LogLevel::warn, line);
      engine.shared().diag().write(util::LogArea::store, util::LogLevel::warn, line);
      auto emptied = settle(engine, chat, n, false);
      ORLIND_TRY(emptied);
      if (*emptied) wake_held_posts(engine);
      continue;
    }
    if (job->kind == Job::Kind::Seen) {
      std::string group_id;
      {
        auto db = engine.shared().db();
        auto record = groups_v2::V2Record::load(*db, chat);
        ORLIND_TRY_MAP(EngineError, record);
        if (*record) group_id = (*record)->group_id;
      }
      v1::ClientFrame f;
      f.mutable_group_seen()->set_group_id(group_id);
      f.mutable_group_seen()->set_gseq(*job->seen_position());
      // No answer is awaited, so a successful send is enough to settle the job; a failed one
      // returns with the job still at the head.
      if (auto sent = engine.send_unanswered(std::move(f)); !sent) return sent;
    } else {
      auto answer = engine.request_inner(std::move(*request));
      ORLIND_TRY(answer);
      if (!settles(*answer)) return std::unexpected(EngineError::retry(std::chrono::seconds(3)));
    }
    engine.fault("gv2_job_answered");
    // Until this succeeds the job is still queued, so a stop after the answer makes the next run
    // send the same job again.
    auto emptied = settle(engine, chat, n, true);
    ORLIND_TRY(emptied);
    if (*emptied) wake_held_posts(engine);
  }
}

void wake_held_posts(Engine& engine) {
  engine.mark_outbox_due();
  // A deadline that has passed is cleared by the next flush check.
  engine.set_outbox_retry_at(engine.shared().clock().monotonic());
}

}  // namespace orlind::messenger::group_engine
