#pragma once

// The test service as a child process (tests/e2e_service), spoken to by lines over its
// standard input and output; every read is a bounded wait.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "orlind_ffi_gen/wire_types.h"

extern char** environ;

namespace orlind::ffi::e2e {

struct ServiceDevice {
  std::string phone, user_id, token;
  std::uint32_t device_id = 0;
};

class ServiceProcess {
 public:
  // Starts the service with one device per phone; check `ready()`.
  explicit ServiceProcess(const std::vector<std::string>& phones) {
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    std::vector<std::string> args{ORLIND_E2E_SERVICE};
    args.insert(args.end(), phones.begin(), phones.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, ORLIND_E2E_SERVICE, &actions, nullptr, argv.data(),
                                      environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    if (spawned != 0) {
      pid_ = -1;
      return;
    }
    for (;;) {
      auto line = read_line();
      if (!line) return;
      std::istringstream words(*line);
      std::string tag;
      words >> tag;
      if (tag == "ws") words >> ws_url;
      if (tag == "http") words >> http_url;
      if (tag == "signing-key") words >> signing_key;
      if (tag == "device") {
        ServiceDevice d;
        words >> d.phone >> d.user_id >> d.device_id >> d.token;
        devices.push_back(d);
      }
      if (tag == "ready") {
        ready_ = true;
        return;
      }
    }
  }

  ~ServiceProcess() {
    if (in_ >= 0) ::close(in_);  // the service ends when its input closes
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  bool ready() const { return ready_; }

  // One command, one answer line (none when the service did not answer in time).
  std::optional<std::string> ask(const std::string& command) {
    const std::string line = command + "\n";
    if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      return std::nullopt;
    return read_line();
  }

  // Another device of the account that `phone` names, as the service's "add" makes it; none
  // when the service refuses or does not answer.
  std::optional<ServiceDevice> add_device(const std::string& phone) {
    const auto line = ask("add " + phone);
    if (!line || !line->starts_with("device ")) return std::nullopt;
    std::istringstream words(*line);
    std::string tag;
    ServiceDevice d;
    words >> tag >> d.phone >> d.user_id >> d.device_id >> d.token;
    return d;
  }

  // What opens `device`'s messenger in `dir` against this service.
  MessengerConfig config_for(const ServiceDevice& device, const std::filesystem::path& dir) const {
    MessengerConfig c;
    c.data_dir = dir.string();
    c.server_url = ws_url;
    c.user_id = device.user_id;
    c.device_id = device.device_id;
    c.device_token = device.token;
    c.store_key = wire::Bytes(32, 0x42);
    c.phone = device.phone;
    c.signing_key = signing_key;
    c.app_version = "1.0.0+1";
    return c;
  }

  std::string ws_url, http_url, signing_key;
  std::vector<ServiceDevice> devices;

 private:
  std::optional<std::string> read_line() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
      char chunk[512];
      const auto n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool ready_ = false;
  std::string buffer_;
};

}  // namespace orlind::ffi::e2e
