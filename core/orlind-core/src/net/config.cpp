#include "net/config.h"

#include <atomic>
#include <mutex>

// The bundle is embedded by the assembler so no build step has to generate a
// source file from it.
asm(".section .rodata\n"
    ".global orlind_net_ca_bundle_begin\n"
    ".global orlind_net_ca_bundle_end\n"
    ".hidden orlind_net_ca_bundle_begin\n"
    ".hidden orlind_net_ca_bundle_end\n"
    ".balign 16\n"
    "orlind_net_ca_bundle_begin:\n"
    ".incbin \"" ORLIND_NET_CA_BUNDLE_PATH "\"\n"
    "orlind_net_ca_bundle_end:\n"
    ".byte 0\n"
    ".previous\n");

extern "C" __attribute__((visibility("hidden"))) const char orlind_net_ca_bundle_begin[];
extern "C" __attribute__((visibility("hidden"))) const char orlind_net_ca_bundle_end[];

namespace orlind::net::config {
namespace {
std::mutex g_mutex;
std::string g_extra;
std::atomic<unsigned> g_generation{0};
}  // namespace

std::string_view builtin_anchors_pem() {
  return {orlind_net_ca_bundle_begin,
          static_cast<std::size_t>(orlind_net_ca_bundle_end - orlind_net_ca_bundle_begin)};
}

void set_extra_anchor_pem(std::string pem) {
  std::lock_guard lock(g_mutex);
  g_extra = std::move(pem);
  g_generation.fetch_add(1);
}

std::string extra_anchor_pem() {
  std::lock_guard lock(g_mutex);
  return g_extra;
}

unsigned anchors_generation() { return g_generation.load(); }

}  // namespace orlind::net::config
