#pragma once
// Finds the release manifest document on the first server that has one.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/dial/http_agent.h"

namespace orlind::net::endpoints {

inline constexpr std::size_t kManifestMaxBytes = 65536;

// GETs "<base>/download/latest.json" from each cleaned, distinct base in turn
// and returns the first body that is a JSON object with text "payload" and
// "signature" members, unchanged. The signature is checked by the caller.
// The bearer token goes only to https:// bases or to loopback http:// bases.
// The connections are made with `state` (dial/http_agent.h).
std::optional<std::string> fetch_manifest(const std::vector<std::string>& bases,
                                          const std::optional<std::string>& token,
                                          DialState* state = nullptr);

// The same over a given agent (tests pass one with their own time limits).
std::optional<std::string> fetch_manifest_with(const dial::HttpAgent& agent,
                                               const std::vector<std::string>& bases,
                                               const std::optional<std::string>& token);

// The same, keeping only a document whose signature verifies under `public_key`
// (standard base64 of an Ed25519 key): answers the first verified payload that is valid
// UTF-8, trying the next base after a document that fails.
std::optional<std::string> fetch_verified_manifest(const std::vector<std::string>& bases,
                                                   const std::optional<std::string>& token,
                                                   std::string_view public_key,
                                                   DialState* state = nullptr);
std::optional<std::string> fetch_verified_manifest_with(const dial::HttpAgent& agent,
                                                        const std::vector<std::string>& bases,
                                                        const std::optional<std::string>& token,
                                                        std::string_view public_key);

}  // namespace orlind::net::endpoints
