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

struct Status {
  Direction direction = Direction::send;
  Stage stage = Stage::uploading;
  double progress = 0.0;  // 0.0 to 1.0
  std::uint32_t chats = 0;
  std::uint32_t messages = 0;
  std::optional<std::string> error;  // a reason code: "expired", "damaged", ...

  bool operator==(const Status&) const = default;
};

}  // namespace orlind::messenger::history
