// The job queue of a group: jobs go in order, one at a time, and leave only when settled.
#include "messenger/pipelines/group_engine/jobs.h"

#include <gtest/gtest.h>

#include "errors.pb.h"
#include "group_engine/group_fixture.h"
#include "store/tables.h"

namespace orlind::messenger::group_engine::test {
namespace {

using group_log::Job;

// The marker travels as the envelope id, which marker_of reads back from the sent frame, so a test
// can tell which job a frame came from.
Job post_job(const std::string& marker) {
  v1::GroupPost p;
  p.set_group_id(kGroupId);
  p.set_envelope_id(marker);
  return Job::post(p.SerializeAsString());
}

std::string marker_of(const v1::ClientFrame& f) {
  return f.group_post().envelope_id();
}

class JobsTest : public GroupEngineTest {
 protected:
  // A link that answers every post with `error_code` (0: an acceptance) and records them.
  FakeLink* serve(int error_code = 0) {
    return attach([this, error_code](const v1::ClientFrame& f, FakeLink& l) {
      // Frames of other kinds get no answer at all, so a job that waited for one in vain would
      // show up as a failure.
      if (!f.has_group_post() && !f.has_group_control() && !f.has_group_keys_upload()) return;
      auto a = answer_to(f);
      if (error_code != 0)
        a.mutable_error()->set_code(static_cast<v1::Error::Code>(error_code));
      else
        a.mutable_group_accepted();
      l.push(std::move(a));
    });
  }
  std::vector<std::string> posted(const FakeLink& link) {
    std::vector<std::string> out;
    for (const auto& f : link.sent)
      if (f.has_group_post()) out.push_back(marker_of(f));
    return out;
  }
};

TEST_F(JobsTest, AnEmptyQueueSendsNothing) {
  auto* link = serve();
  ASSERT_TRUE(run_jobs(engine(), kChat));
  EXPECT_TRUE(link->sent.empty());
}

TEST_F(JobsTest, JobsGoInOrderAndTheEmptiedQueueWakesTheOutbox) {
  auto* link = serve();
  v1::GroupControl create;
  create.set_group_id(kGroupId);
  create.mutable_group_create();
  queue({Job::control(create.SerializeAsString()), post_job("a"), post_job("b")});
  // The flag is cleared after queueing, so a set flag at the end can only come from the run that
  // emptied the queue.
  engine().set_outbox_due(false);
  ASSERT_TRUE(run_jobs(engine(), kChat));
  ASSERT_EQ(link->sent.size(), 3u);
  EXPECT_TRUE(link->sent[0].has_group_control());
  EXPECT_EQ(posted(*link), std::vector<std::string>({"a", "b"}));
  // The pair is the head and the tail of the queue. The tail counts the jobs put in and the head
  // moves past each settled one, so 3 and 3 means three jobs done and none left.
  EXPECT_EQ(ends(), std::make_pair(std::uint64_t{3}, std::uint64_t{3}));
  EXPECT_TRUE(engine().outbox_flush_due());
}

// A final refusal settles a job just as an acceptance does, because sending it again would change
// nothing. After the other codes the job stays at the head and the run ends with a time to retry.
TEST_F(JobsTest, ErrorAnswersEitherSettleTheJobOrKeepItForARetry) {
  struct Case {
    int code;
    bool settled;
  } cases[] = {{v1::Error::BadRequest, true},  {v1::Error::NotFound, true},
               {v1::Error::TooLarge, true},    {v1::Error::Blocked, true},
               {v1::Error::StaleEpoch, false}, {v1::Error::Internal, false},
               {v1::Error::RateLimited, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Each code gets a chat of its own, made from 16 bytes of that code, so the jobs kept by one
    // case do not stand before those of the next.
    const std::string chat = proto::group_chat_id(std::string(16, static_cast<char>(c.code)));
    auto* link = serve(c.code);
    queue({post_job("a"), post_job("b")}, chat);
    auto r = run_jobs(engine(), chat);
    if (c.settled) {
      // The run succeeds although both posts were refused; the refusals are no error of the queue,
      // and the head reaches 2.
      ASSERT_TRUE(r);
      EXPECT_EQ(posted(*link), std::vector<std::string>({"a", "b"}));
      EXPECT_EQ(ends(chat).first, 2u);
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().is(EngineErrorKind::retry_after));
      EXPECT_EQ(r.error().retry_after, std::chrono::seconds(3));
      // "b" is not sent past the kept "a", or the group would receive its posts out of order.
      EXPECT_EQ(posted(*link), std::vector<std::string>({"a"}));
      EXPECT_EQ(ends(chat).first, 0u);
      (void)run_jobs(engine(), chat);
      EXPECT_EQ(posted(*link), std::vector<std::string>({"a", "a"})) << "the same job again";
    }
  }
}

TEST_F(JobsTest, ATransportFailureKeepsTheJob) {
  auto* link = serve();
  link->send_error = net::TransportError::closed();
  queue({post_job("a")});
  ASSERT_FALSE(run_jobs(engine(), kChat));
  // A head of 0 with a tail of 1 means that the job is still first in line for the next run.
  EXPECT_EQ(ends(), std::make_pair(std::uint64_t{0}, std::uint64_t{1}));
}

// The first run has no link and must fail without dropping the job, although nobody would answer
// it. Once a link is attached the same job goes out, without being queued again.
TEST_F(JobsTest, SeenJobsGoWithoutWaitingAndNeedAConnection) {
  queue({Job::seen(77)});
  auto r = run_jobs(engine(), kChat);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(EngineErrorKind::closed));
  EXPECT_EQ(ends().first, 0u);

  auto* link = attach();  // answers nothing: a seen notice waits for no answer
  ASSERT_TRUE(run_jobs(engine(), kChat));
  ASSERT_EQ(link->sent.size(), 1u);
  // Request id 0 marks a frame that expects no answer.
  EXPECT_EQ(link->sent[0].request_id(), 0u);
  EXPECT_EQ(link->sent[0].group_seen().gseq(), 77u);
  EXPECT_EQ(link->sent[0].group_seen().group_id(), "") << "no record, no group id";

  // With a record saved, the next notice can name its group; the one before went out with an empty
  // id instead of failing.
  save(record_of({}));
  queue({Job::seen(78)});
  ASSERT_TRUE(run_jobs(engine(), kChat));
  EXPECT_EQ(link->sent.back().group_seen().group_id(), kGroupId);
}

// "a" takes number 0, the five damaged jobs 1 to 5 and "b" number 6, so both ends stand at 7
// afterwards. Were a damaged job treated as a failure to retry, "b" would never leave.
TEST_F(JobsTest, ADamagedJobIsSetAsideAndTheJobsBehindItGo) {
  auto* link = serve();
  queue({post_job("a")});
  {
    auto db = engine().shared().db();
    // A seen job one byte short, a job of an unknown kind, a post that does not decode,
    // an empty value, and a number with no value at all.
    for (const std::string& bad : {std::string("\x04\0\0\0\0\0\0\0", 8), std::string("\x09x"),
                                   std::string("\x03\xff\xff\xff"), std::string()}) {
      // The tail is the number the next job is written under. The raw bytes are stored there first
      // and the tail is moved after, past the helper that would only build well-formed jobs.
      const auto [head, tail] = *group_log::queue_ends(*db, kChat);
      ASSERT_TRUE(store::groups(*db).put(
          group_log::job_name(kChat, tail),
          std::span(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size())));
      ASSERT_TRUE(group_log::set_queue_ends(*db, kChat, head, tail + 1));
    }
    const auto [head, tail] = *group_log::queue_ends(*db, kChat);
    // The tail moves without a value being written, which leaves number 5 as a gap in the queue.
    ASSERT_TRUE(group_log::set_queue_ends(*db, kChat, head, tail + 1));
  }
  queue({post_job("b")});
  ASSERT_TRUE(run_jobs(engine(), kChat));
  EXPECT_EQ(posted(*link), std::vector<std::string>({"a", "b"}));
  EXPECT_EQ(ends(), std::make_pair(std::uint64_t{7}, std::uint64_t{7}));
  auto db = engine().shared().db();
  // Number 1 is the seen job that is one byte short. The head has passed it, yet its value can
  // still be read.
  EXPECT_TRUE(store::groups(*db).get(group_log::job_name(kChat, 1)).value().has_value())
      << "the damaged job is kept aside, not deleted";
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test
