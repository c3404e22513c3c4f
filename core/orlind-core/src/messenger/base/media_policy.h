#pragma once
// The user's media policy: automatic downloads per network, the quality of sent media,
// traffic saving and HD variants sent later on Wi-Fi. One sealed JSON record in the store's
// meta table; a record that does not read gives the defaults, never an error.
#include <array>
#include <expected>
#include <string_view>
#include <utility>

#include "json/record.h"
#include "store/store.h"
#include "store/store_error.h"

namespace orlind::messenger::media {

inline constexpr std::string_view kPolicyKey = "media_policy";

enum class SendQuality : std::uint8_t { Auto, Sd, Hd, Original };
// Ordered: each value downloads what the one before it does, and more.
enum class AutoDownload : std::uint8_t { Nothing, Photos, PhotosAndVideos, Everything };

constexpr auto json_enum_names(SendQuality) {
  return std::array{std::pair{SendQuality::Auto, std::string_view("Auto")},
                    std::pair{SendQuality::Sd, std::string_view("Sd")},
                    std::pair{SendQuality::Hd, std::string_view("Hd")},
                    std::pair{SendQuality::Original, std::string_view("Original")}};
}

constexpr auto json_enum_names(AutoDownload) {
  return std::array{std::pair{AutoDownload::Nothing, std::string_view("Nothing")},
                    std::pair{AutoDownload::Photos, std::string_view("Photos")},
                    std::pair{AutoDownload::PhotosAndVideos, std::string_view("PhotosAndVideos")},
                    std::pair{AutoDownload::Everything, std::string_view("Everything")}};
}

struct MediaPolicy {
  SendQuality send_quality = SendQuality::Auto;
  bool save_traffic = false;
  bool hd_later_on_wifi = true;
  AutoDownload on_wifi = AutoDownload::Everything;
  AutoDownload on_mobile = AutoDownload::Photos;
  AutoDownload on_roaming = AutoDownload::Nothing;

  bool operator==(const MediaPolicy&) const = default;

  static constexpr auto json_fields() {
    using json::field;
    using P = MediaPolicy;
    return json::fields(
        field("send_quality", &P::send_quality), field("save_traffic", &P::save_traffic),
        field("hd_later_on_wifi", &P::hd_later_on_wifi), field("on_wifi", &P::on_wifi),
        field("on_mobile", &P::on_mobile), field("on_roaming", &P::on_roaming));
  }
};

// The record's text as stored (compact, keys in field order).
std::string policy_record(const MediaPolicy& policy);
// The policy a record's text gives; the defaults for any text that does not read as one.
MediaPolicy policy_from_record(std::string_view text);

// The stored policy, the defaults when there is none or it does not read; only a store
// failure is an error. The caller holds the store's lock.
std::expected<MediaPolicy, store::StoreError> load_policy(store::Store& store);
// Writes the record; the caller holds the store's lock.
std::expected<void, store::StoreError> save_policy(store::Store& store, const MediaPolicy& policy);

}  // namespace orlind::messenger::media
