#pragma once
// The service's record of a v2 group, in memory: who is in it and who controls it, its log
// of posts in server order, and the key material admins and members uploaded for it. The
// service sees only ciphertext; it checks membership, never content.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "group_keys.pb.h"
#include "group_log.pb.h"

namespace orlind::testsvc {

inline constexpr std::uint32_t kGroupLogLimit = 500;
inline constexpr std::size_t kGroupPostMax = 64 * 1024;

struct ServiceGroup {
  std::string owner;
  std::set<std::string> controllers;
  std::set<std::string> members;
  std::set<std::string> banned;
  std::set<std::string> muted;  // members who may post again only once they consented
  std::vector<v1::GroupLogEntry> log;                         // gseq = position + 1
  std::map<std::string, std::uint64_t> by_envelope;           // a resent post lands once
  std::map<std::uint64_t, v1::GroupKeysUpload> epochs;        // wraps and bundle per epoch
  std::map<std::string, v1::GroupSenderKeyBlob> sender_keys;  // by session id
  std::map<std::string, std::uint64_t> acked;                 // "user:device" -> gseq
  std::map<std::string, std::uint64_t> seen;                  // "user:device" -> gseq
  std::map<std::uint64_t, std::string> reaction_tags;         // gseq -> tag of a reaction post
  std::uint64_t refused_posts = 0;                            // posts of non-members
  std::string join_token_hash;  // SHA-256 of the link's join token; empty: no open link

  std::uint64_t head() const { return log.size(); }
};

}  // namespace orlind::testsvc
