#pragma once
// One test of this program run again in a child process, for the tests that end a
// messenger the way a crash does. The child's environment is this one's plus the given
// variables; ThreadSanitizer is told not to count the threads a crash leaves unjoined
// as leaks.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orlind::testsvc {

class TestChild {
 public:
  // Starts the test `test_name` ("Suite.Name") of this program; nothing when it cannot.
  static std::optional<TestChild> start(const std::string& test_name,
                                        const std::vector<std::string>& vars) {
    std::vector<std::string> env;
    bool tsan_options = false;
    for (char** e = environ; *e != nullptr; ++e) {
      env.emplace_back(*e);
      if (env.back().starts_with("TSAN_OPTIONS=")) {
        env.back() += ":report_thread_leaks=0";
        tsan_options = true;
      }
    }
    if (!tsan_options) env.push_back("TSAN_OPTIONS=report_thread_leaks=0");
    env.insert(env.end(), vars.begin(), vars.end());
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + test_name;
    std::vector<char*> argv{self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
      return std::nullopt;
    return TestChild(pid);
  }

  // The exit code once the child ended on its own within `limit`; nothing when it was
  // ended by a signal, or killed because the limit passed.
  std::optional<int> exit_code(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill();
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
  }

  // Kills the child and reaps it; true when the kill is what ended it.
  bool kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return WIFSIGNALED(status);
  }

 private:
  explicit TestChild(pid_t pid) : pid_(pid) {}
  pid_t pid_;
};

}  // namespace orlind::testsvc
