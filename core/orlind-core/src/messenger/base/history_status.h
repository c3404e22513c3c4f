#pragma once
// The reported form of the profile's one history transfer: which way it runs, how far it
// came and why it failed. Plain values, copied to every history listener.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orlind::messenger::history {

enum class Direction : std::uint8_t { send = 0, receive = 1 };
enum class Stage : std::uint8_t { uploading = 0, waiting, downloading, importing, done, failed };

constexpr auto json_enum_names(Direction) {
  return std::array{std::pair{Direction::send, std::string_view("Send")},
                    std::pair{Direction::receive, std::string_view("Receive")}};
}
constexpr auto json_enum_names(Stage) {
  return std::array{std::pair{Stage::uploading, std::string_view("Uploading")},
                    std::pair{Stage::waiting, std::string_view("Waiting")},
                    std::pair{Stage::downloading, std::string_view("Downloading")},
                    std::pair{Stage::importing, std::string_view("Importing")},
                    std::pair{Stage::done, std::string_view("Done")},
                    std::pair{Stage::failed, std::string_view("Failed")}};
}

// Why a transfer failed. The job's record and the reported status keep the reason's word,
// which the app turns into a text; code that acts on a failure decides by the reason.
enum class FailReason : std::uint8_t {
  expired,     // the archive or its upload is gone from the service
  signed_out,  // the service refused the device's credentials
  refused,     // any other refusal of the service
  damaged,     // the archive does not open, or does not read
  account,     // the archive is another account's
  timeout,     // the offer ran out before the archive could be fetched
  storage,     // a work file could not be written or read
  other,
};

inline constexpr std::array kFailWords{
    std::pair{FailReason::expired, std::string_view("expired")},
    std::pair{FailReason::signed_out, std::string_view("signed_out")},
    std::pair{FailReason::refused, std::string_view("refused")},
    std::pair{FailReason::damaged, std::string_view("damaged")},
    std::pair{FailReason::account, std::string_view("account")},
    std::pair{FailReason::timeout, std::string_view("timeout")},
    std::pair{FailReason::storage, std::string_view("storage")},
    std::pair{FailReason::other, std::string_view("other")}};

constexpr std::string_view word_of(FailReason reason) {
  for (const auto& [r, word] : kFailWords)
    if (r == reason) return word;
  return "other";
}

// The reason a stored word names, spelled exactly; none for a word no reason has (one an
// earlier build wrote, say).
constexpr std::optional<FailReason> reason_of(std::string_view word) {
  for (const auto& [r, w] : kFailWords)
    if (w == word) return r;
  return std::nullopt;
}

struct Status {
  Direction direction = Direction::send;
  Stage stage = Stage::uploading;
  double progress = 0.0;  // 0.0 to 1.0
  std::uint32_t chats = 0;
  std::uint32_t messages = 0;
  std::optional<std::string> error;  // the failure's word (word_of)

  bool operator==(const Status&) const = default;
};

}  // namespace orlind::messenger::history
