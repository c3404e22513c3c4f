#pragma once

// The durable queue of attachment transfers: one row per message, media
// quality and direction, and the in-memory live state of running transfers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.h"
#include "store/keys.h"
#include "store/records/attachment.h"

namespace orlind::store {

// What a worker needs to resume a transfer after a restart.
struct TransferJob {
  std::string peer_user_id;
  std::optional<std::string> upload_id;
  std::optional<std::string> upload_token;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::string path;
  // The largest chunk the service took for this upload, as its creation said.
  std::optional<std::uint64_t> max_chunk;
  // What the upload's answered chunks carried, over every run and restart of it, each
  // counted as at least the smallest chunk; a person's retry starts it again.
  std::uint64_t sent = 0;

  static constexpr auto json_fields() {
    using json::field;
    using J = TransferJob;
    return json::fields(field("peer_user_id", &J::peer_user_id),
                        field("upload_id", &J::upload_id),
                        field("upload_token", &J::upload_token), field("offset", &J::offset),
                        field("size", &J::size), field("path", &J::path),
                        field("max_chunk", &J::max_chunk), field("sent", &J::sent).omit_default());
  }

  std::string to_json() const;
  static std::optional<TransferJob> from_json(std::string_view json);

  // How far the transfer got, 0 to 1 (0 while its size is unknown).
  double fraction() const {
    if (size == 0) return 0;
    const double f = static_cast<double>(offset) / static_cast<double>(size);
    return f < 1.0 ? f : 1.0;
  }

  bool operator==(const TransferJob&) const = default;
};

struct TransferRow {
  std::string message_id;
  TransferJob job;
  std::int64_t n = 0;
  bool upload = false;
  bool wifi_only = false;
  bool failed = false;
  MediaQuality quality = MediaQuality::Standard;
  std::uint8_t transfer_class = 1;  // the `class` column, 1 to 9; lower goes first

  TransferRow clone() const { return *this; }

  bool operator==(const TransferRow&) const = default;
};

// The eight selected columns of one transfers row, before its job is opened.
struct TransferCells {
  std::int64_t n = 0;
  std::string message_id;
  std::int64_t quality = 0;
  bool upload = false;
  std::int64_t transfer_class = 0;
  bool wifi_only = false;
  bool failed = false;
  Bytes job;
};

// In the order of the transfer states at the call interface.
enum class TransferState : std::uint8_t { none, queued, running, paused, done, failed };

struct LiveTransfer {
  TransferState state = TransferState::none;
  double progress = 0;  // fraction of the file done

  bool operator==(const LiveTransfer&) const = default;
};

// The `quality` column's value of a quality, and the quality a column value
// reads as (anything but 1 to 4 reads as Standard).
std::int64_t quality_column(MediaQuality quality);
MediaQuality quality_of_column(std::int64_t value);

// Associated data of a row's job: "transfers:" id ":" quality ":" 0|1.
std::string transfer_ad(std::string_view message_id, MediaQuality quality, bool upload);

}  // namespace orlind::store
