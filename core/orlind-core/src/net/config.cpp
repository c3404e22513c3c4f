#include "net/config.h"

#include <atomic>
#include <mutex>
#include <optional>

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

std::vector<DohResolver> builtin_doh_resolvers() {
  return {
      {"cloudflare-dns.com", "1.1.1.1", 443},
      {"cloudflare-dns.com", "1.0.0.1", 443},
      {"dns.google", "8.8.8.8", 443},
      {"dns.google", "8.8.4.4", 443},
      {"dns.quad9.net", "9.9.9.9", 443},
  };
}

std::mutex g_doh_mutex;
std::optional<std::vector<DohResolver>> g_doh;
}  // namespace

std::vector<DohResolver> doh_resolvers() {
  std::lock_guard lock(g_doh_mutex);
  return g_doh ? *g_doh : builtin_doh_resolvers();
}

void set_doh_resolvers(std::vector<DohResolver> resolvers) {
  std::lock_guard lock(g_doh_mutex);
  g_doh = std::move(resolvers);
}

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

namespace orlind::net::config {

const ControlHosts& builtin_control_hosts() {
  static const ControlHosts hosts{{"ya.ru", "vk.com"}, {"www.google.com", "www.cloudflare.com"}};
  return hosts;
}

}  // namespace orlind::net::config
