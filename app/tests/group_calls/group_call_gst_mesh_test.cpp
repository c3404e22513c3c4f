// Three group call controllers on GStreamer's webrtcbin in one process, over loopback: they
// form a full mesh through the in-process carrier, and each hears the other two (decoded
// audio counted per remote connection, not just connection states).

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "calls/rtc/gst/gst_rtc.h"
#include "group_calls/group_mesh.h"
#include "harness/qt_harness.h"

namespace orlind::app::calls::testing {
namespace {

using orlind::testing::QmlHarness;
using namespace rtc;
using namespace rtc::gst;

// A tone for the microphone; every audio sink made counts the samples it decodes.
struct CountingDevices : GstMediaDevices {
  int frequency = 440;
  std::mutex mutex;
  std::vector<std::shared_ptr<std::atomic<qint64>>> heard;  // one per remote audio

  std::expected<void, RtcMediaError> check(MediaKind) override { return {}; }
  GstElement* makeSource(MediaKind kind, const RtcMediaConstraints&) override {
    const std::string d = kind == MediaKind::audio
                              ? "audiotestsrc is-live=true wave=sine freq=" + std::to_string(frequency)
                              : "videotestsrc is-live=true ! capsfilter caps=video/x-raw,width=160,height=120,framerate=15/1";
    return gst_parse_bin_from_description(d.c_str(), TRUE, nullptr);
  }
  GstElement* makeSink(MediaKind kind) override {
    if (kind == MediaKind::video) {
      GstElement* sink = gst_element_factory_make("fakesink", nullptr);
      g_object_set(sink, "sync", FALSE, nullptr);
      return sink;
    }
    GstElement* bin = gst_parse_bin_from_description(
        "audioconvert ! audio/x-raw,format=S16LE ! appsink name=out sync=false", TRUE, nullptr);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "out");
    auto counter = std::make_shared<std::atomic<qint64>>(0);
    {
      std::lock_guard lock(mutex);
      heard.push_back(counter);
    }
    GstAppSinkCallbacks cb{};
    cb.new_sample = [](GstAppSink* s, gpointer data) {
      GstSample* sample = gst_app_sink_pull_sample(s);
      if (!sample) return GST_FLOW_OK;
      auto* n = static_cast<std::atomic<qint64>*>(data);
      if (GstBuffer* buf = gst_sample_get_buffer(sample)) *n += qint64(gst_buffer_get_size(buf) / 2);
      gst_sample_unref(sample);
      return GST_FLOW_OK;
    };
    // The counter outlives the sink: the devices keep it until the end of the test.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, counter.get(), nullptr);
    gst_object_unref(sink);
    return bin;
  }
  // How many remote audio streams have decoded at least `samples` samples.
  int streamsWith(qint64 samples) {
    std::lock_guard lock(mutex);
    int n = 0;
    for (auto& h : heard) n += *h >= samples;
    return n;
  }
};

TEST(GroupCallOnWebRtc, ThreeMembersFormAMeshAndEachHearsTheOtherTwo) {
  GroupMesh mesh;
  std::vector<std::shared_ptr<CountingDevices>> devices;
  const std::vector<GroupCallParticipant> who{{"ann", 1}, {"bob", 1}, {"cat", 1}};
  for (size_t i = 0; i < who.size(); ++i) {
    auto d = std::make_shared<CountingDevices>();
    d->frequency = 300 + 200 * int(i);
    devices.push_back(d);
    auto platform = std::make_unique<GstRtcPlatform>(d, GstRtcOptions{{QStringLiteral("127.0.0.1")}});
    if (!platform->ready()) GTEST_SKIP() << platform->initError().toStdString();
    mesh.add(who[i], std::move(platform));
    mesh[i].calls.iceServers.clear();  // loopback only
  }
  mesh[0].controller->start(mesh.chat, "Ann started a call", false);
  mesh.pump();
  ASSERT_EQ(mesh[1].controller->phase(), GroupCallPhase::ringing);
  mesh[1].controller->join(false);
  mesh[2].controller->join(false);
  const bool meshed = QmlHarness::waitFor(
      [&] {
        mesh.pump();
        return mesh.fullMesh();
      },
      std::chrono::seconds(60));
  for (auto& m : mesh.members) std::cerr << m->logged.join("\n").toStdString();
  ASSERT_TRUE(meshed);
  // A second of audio (48 kHz) from each of the two others, at every member.
  const qint64 second = 48'000;
  const bool heard = QmlHarness::waitFor(
      [&] {
        mesh.pump();
        for (auto& d : devices)
          if (d->streamsWith(second) < 2) return false;
        return true;
      },
      std::chrono::seconds(60));
  for (size_t i = 0; i < devices.size(); ++i) {
    std::lock_guard lock(devices[i]->mutex);
    for (auto& h : devices[i]->heard) std::cerr << who[i].id().toStdString() << " heard " << *h << "\n";
  }
  EXPECT_TRUE(heard);
  for (auto& m : mesh.members) EXPECT_EQ(m->controller->participants().size(), 3);

  // One leaves: the others keep hearing each other and drop the pair with the one who left.
  mesh[2].controller->leave();
  mesh.pump();
  for (size_t i : {0u, 1u}) {
    EXPECT_FALSE(mesh[i].controller->pairState(who[2])) << i;
    EXPECT_EQ(mesh[i].controller->pairState(who[1 - i]), CallPeerState::connected) << i;
  }
  for (size_t i = mesh.members.size(); i-- > 0;) mesh[i].controller->leave();
  mesh.pump();
  for (auto& m : mesh.members) EXPECT_EQ(m->mic->holders(), 0);
  QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(300));  // let the pipelines wind down
}

}  // namespace
}  // namespace orlind::app::calls::testing
