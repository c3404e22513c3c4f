#include <gtest/gtest.h>

#include <gst/gst.h>

#include "calls/call_audio_outputs.h"
#include "calls/rtc/gst/gst_rtc.h"

namespace orlind::app::calls {
namespace {

TEST(CallAudioOutputs, OutputsReadAsRoutesByTheirNames) {
  struct Case {
    const char* id;
    const char* description;
    CallAudioRoute route;
  } cases[] = {
      {"bluez_output.00_1B_66_A1_B2_C3.1", "Travel Buds", CallAudioRoute::bluetooth},
      {"alsa_output.usb-1", "Bluetooth Speaker Dock", CallAudioRoute::bluetooth},
      {"alsa_output.usb-Logitech_Headset-00.analog-stereo", "USB Headset Analog Stereo", CallAudioRoute::wired},
      {"alsa_output.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Headphones", CallAudioRoute::wired},
      {"alsa_output.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo", CallAudioRoute::speaker},
      {"alsa_output.pci-0000_01_00.1.hdmi-stereo", "HDMI Audio", CallAudioRoute::speaker},
      {"", "", CallAudioRoute::speaker},
  };
  for (const auto& c : cases)
    EXPECT_EQ(routeOfOutput({c.id, c.description, false}), c.route) << c.id << " / " << c.description;
}

struct Outputs {
  QList<AudioOutput> list;
  QList<QByteArray> moves;
  DesktopCallAudioRouter router{[this] { return list; }, [this](const QByteArray& id) { moves << id; }};
};

TEST(CallAudioOutputs, TheRouterOffersEachRouteOnceAndMovesTheSoundToTheChosenOutput) {
  Outputs o;
  EXPECT_TRUE(o.router.routes().isEmpty());
  EXPECT_FALSE(o.router.route().has_value()) << "no outputs, no route";

  o.list = {{"hdmi", "HDMI Audio", false},
            {"speakers", "Built-in Audio Analog Stereo", true},
            {"bluez_a", "Buds A", false},
            {"bluez_b", "Buds B", false},
            {"usb", "USB Headset", false}};
  EXPECT_EQ(o.router.routes(),
            (QList<CallAudioRoute>{CallAudioRoute::bluetooth, CallAudioRoute::wired, CallAudioRoute::speaker}));
  EXPECT_EQ(o.router.route(), CallAudioRoute::speaker) << "the default output's route";

  o.router.select(CallAudioRoute::bluetooth);
  EXPECT_EQ(o.moves, QList<QByteArray>{"bluez_a"}) << "the first output of the route, none being default";
  EXPECT_EQ(o.router.route(), CallAudioRoute::bluetooth);
  o.router.select(CallAudioRoute::bluetooth);
  o.router.select(CallAudioRoute::earpiece);
  EXPECT_EQ(o.moves.size(), 1) << "the same route again or one no output has moves nothing";

  // Back to the loudspeakers: the default one of the two.
  o.router.select(CallAudioRoute::speaker);
  EXPECT_EQ(o.moves.back(), "speakers");

  // The chosen output is unplugged: the route reads as the default output's again.
  o.router.select(CallAudioRoute::wired);
  o.list.removeIf([](const AudioOutput& a) { return a.id == "usb"; });
  EXPECT_EQ(o.router.route(), CallAudioRoute::speaker);

  // The call's end gives the sound back to the system's default output.
  o.router.stop();
  EXPECT_EQ(o.moves.back(), QByteArray());
  const auto count = o.moves.size();
  o.router.stop();
  EXPECT_EQ(o.moves.size(), count);
}

// Outputs come and go during a call: a choice whose output went gives the sound back to the
// default output, one still there stays, and each change is told to the watcher.
TEST(CallAudioOutputs, AChosenOutputThatGoesGivesTheSoundBackToTheDefault) {
  Outputs o;
  int told = 0;
  o.router.watch([&] { ++told; });
  o.list = {{"speakers", "Built-in Audio Analog Stereo", true}, {"usb", "USB Headset", false}};
  o.router.outputsChanged();
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(o.moves.isEmpty()) << "nothing chosen, nothing to move";

  o.router.select(CallAudioRoute::wired);
  o.list << AudioOutput{"bluez_a", "Buds A", false};
  o.router.outputsChanged();
  EXPECT_EQ(o.moves, QList<QByteArray>{"usb"}) << "the chosen headset is still there";
  EXPECT_EQ(o.router.route(), CallAudioRoute::wired);

  o.list.removeIf([](const AudioOutput& a) { return a.id == "usb"; });
  o.router.outputsChanged();
  EXPECT_EQ(o.moves, (QList<QByteArray>{"usb", QByteArray()})) << "back on the system's default output";
  EXPECT_EQ(o.router.route(), CallAudioRoute::speaker);
  EXPECT_EQ(told, 3);
  // The headset returns: the sound stays where it went; choosing it again moves it back.
  o.list << AudioOutput{"usb", "USB Headset", false};
  o.router.outputsChanged();
  EXPECT_EQ(o.moves.size(), 2);
  o.router.select(CallAudioRoute::wired);
  EXPECT_EQ(o.moves.back(), "usb");

  // Everything unplugged, and a watcher gone: no route, and no call into nothing.
  o.router.watch({});
  o.list.clear();
  o.router.outputsChanged();
  EXPECT_EQ(o.moves.back(), QByteArray());
  EXPECT_FALSE(o.router.route().has_value());
  EXPECT_EQ(told, 4);
}

QByteArray deviceOf(GstElement* e) {
  gchar* d = nullptr;
  g_object_get(e, "device", &d, nullptr);
  QByteArray out(d ? d : "");
  g_free(d);
  return out;
}

// The desktop's playback sinks follow the chosen output: new ones start on it and a live one
// is pointed at the next choice.
TEST(CallAudioOutputs, ThePlaybackSinksFollowTheChosenOutput) {
  gst_init(nullptr, nullptr);
  if (GstElementFactory* f = gst_element_factory_find("pulsesink"))
    gst_object_unref(f);
  else
    GTEST_SKIP() << "no pulsesink here";
  rtc::gst::DesktopMediaDevices devices;
  rtc::gst::setCallAudioOutput("bluez_a");
  GstElement* sink = GST_ELEMENT(gst_object_ref_sink(devices.makeSink(rtc::MediaKind::audio)));
  ASSERT_TRUE(sink);
  EXPECT_STREQ(GST_OBJECT_NAME(gst_element_get_factory(sink)), "pulsesink");
  EXPECT_EQ(deviceOf(sink), "bluez_a");
  rtc::gst::setCallAudioOutput("usb");
  EXPECT_EQ(deviceOf(sink), "usb");
  rtc::gst::setCallAudioOutput({});
  EXPECT_EQ(deviceOf(sink), "");
  GstElement* plain = GST_ELEMENT(gst_object_ref_sink(devices.makeSink(rtc::MediaKind::audio)));
  ASSERT_TRUE(plain);
  EXPECT_STREQ(GST_OBJECT_NAME(gst_element_get_factory(plain)), "autoaudiosink") << "the default output again";
  gst_object_unref(plain);
  gst_object_unref(sink);
  rtc::gst::setCallAudioOutput({});  // the sinks are gone: nothing is left to point
}

}  // namespace
}  // namespace orlind::app::calls
