#pragma once

// Notices, meetings, locations, contact cards, polls and checklists of a
// stored message.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "json/record.h"

namespace orlind::store {

struct StoredNotice {
  std::uint8_t kind = 0;
  std::string actor;
  std::uint32_t expires_in_s = 0;
  std::uint32_t device_id = 0;
  std::string device_label;

  static constexpr auto json_fields() {
    using json::field;
    using N = StoredNotice;
    return json::fields(field("kind", &N::kind), field("actor", &N::actor),
                        field("expires_in_s", &N::expires_in_s).defaulted(),
                        field("device_id", &N::device_id).omit_default(),
                        field("device_label", &N::device_label).omit_empty());
  }

  bool operator==(const StoredNotice&) const = default;
};

struct StoredMeeting {
  std::int64_t starts_at_ms = 0;
  std::uint32_t duration_min = 0;
  std::int32_t tz_offset_min = 0;
  std::string tz_name;
  std::string topic;
  std::string agenda;
  bool cancelled = false;
  bool conference = false;
  bool video = false;

  static constexpr auto json_fields() {
    using json::field;
    using M = StoredMeeting;
    return json::fields(
        field("starts_at_ms", &M::starts_at_ms), field("duration_min", &M::duration_min),
        field("tz_offset_min", &M::tz_offset_min), field("tz_name", &M::tz_name).defaulted(),
        field("topic", &M::topic), field("agenda", &M::agenda).defaulted(),
        field("cancelled", &M::cancelled).defaulted(),
        field("conference", &M::conference).defaulted(), field("video", &M::video).defaulted());
  }

  bool operator==(const StoredMeeting&) const = default;
};

// Floating-point fields compare numerically: NaN equals nothing, 0.0 equals -0.0.
struct StoredLocation {
  double lat = 0;
  double lon = 0;
  float accuracy_m = 0;
  std::int64_t live_until_ms = 0;
  bool stopped = false;
  std::string title;

  static constexpr auto json_fields() {
    using json::field;
    using L = StoredLocation;
    return json::fields(field("lat", &L::lat), field("lon", &L::lon),
                        field("accuracy_m", &L::accuracy_m).defaulted(),
                        field("live_until_ms", &L::live_until_ms).defaulted(),
                        field("stopped", &L::stopped).defaulted(),
                        field("title", &L::title).defaulted());
  }

  // The stored form cannot hold NaN or infinity: a body with one could not be
  // read back.
  bool is_storable() const {
    return std::isfinite(lat) && std::isfinite(lon) && std::isfinite(accuracy_m);
  }

  bool operator==(const StoredLocation&) const = default;
};

struct StoredContact {
  std::string user_id;
  std::string name;
  std::string phone;

  static constexpr auto json_fields() {
    using json::field;
    using C = StoredContact;
    return json::fields(field("user_id", &C::user_id).defaulted(), field("name", &C::name),
                        field("phone", &C::phone).defaulted());
  }

  bool operator==(const StoredContact&) const = default;
};

struct StoredPoll {
  std::string question;
  std::vector<std::string> options;
  bool closed = false;
  // When this device took the close, in the time its reactions are stored with (the
  // service's time of a received close); a vote made later does not count. 0 on a poll that
  // came closed or was closed before the time was kept.
  std::int64_t closed_at_ms = 0;

  static constexpr auto json_fields() {
    using json::field;
    using P = StoredPoll;
    return json::fields(field("question", &P::question), field("options", &P::options),
                        field("closed", &P::closed).defaulted(),
                        field("closed_at_ms", &P::closed_at_ms).omit_default());
  }

  bool operator==(const StoredPoll&) const = default;
};

struct StoredChecklist {
  std::string title;
  std::vector<std::string> items;
  std::vector<std::uint32_t> done;

  static constexpr auto json_fields() {
    using json::field;
    using C = StoredChecklist;
    return json::fields(field("title", &C::title).defaulted(), field("items", &C::items),
                        field("done", &C::done).defaulted());
  }

  bool operator==(const StoredChecklist&) const = default;
};

}  // namespace orlind::store
