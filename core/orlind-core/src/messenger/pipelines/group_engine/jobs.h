// The job queue of a v2 group: every change the server must see is queued in the group
// store ("jobq:" + chat holds head and tail, "job:" + chat + ":" + n the jobs) and sent
// strictly in order, one at a time; a job leaves the queue only when the server settled it,
// so jobs survive restarts and lost connections.
#pragma once

#include <expected>
#include <string>

#include "messenger/base/engine_error.h"

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::group_engine {

// Sends the queued jobs of one group until the queue is empty or a send fails. Answers with
// the codes BadRequest, NotFound, TooLarge and Blocked settle a job (the server will never
// take it); other error answers give the retry-after error of 3 seconds and the job stays.
// A job that cannot be read is set aside (left under its own key, out of the queue) with a
// log line, so the jobs behind it still go.
std::expected<void, EngineError> run_jobs(Engine& engine, const std::string& chat_id);

// Ends the outbox's hold on rows of v2 groups at once: something they waited for (the
// group's jobs sent, its keys or its membership certificate) is here now, so they go with
// the next flush instead of after the hold's deadline.
void wake_held_posts(Engine& engine);

}  // namespace orlind::messenger::group_engine
