/*
 * Runs one backup pass: exports the history with some extra records, packs it, decides whether it
 * has to be sent, uploads it and records the outcome. The entry point holds the backup lock
 * throughout, takes a snapshot of state, counts and fingerprint, lets job do the work, then
 * reloads the stored state and applies the result to it. A job ends as uploaded, unchanged, kept
 * back for a reason, or failed. The store handle is released before each network request, since
 * other work needs it meanwhile.
 */
#include "messenger/features/backup/upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "crypto/hash.h"
#include "messenger/base/folders.h"
#include "messenger/base/shared.h"
#include "messenger/features/backup/client.h"
#include "messenger/features/backup/extras.h"
#include "messenger/features/backup/transfer.h"
#include "messenger/features/backup/vault.h"
#include "messenger/features/history/export.h"
#include "messenger/pipelines/devices/own_devices.h"
#include "messenger/records/backup/shares.h"
#include "messenger/records/profile_stub.h"
#include "messenger/records/profiles/records.h"
#include "store/store.h"
#include "util/encoding.h"
#include "util/expected.h"
#include "util/fd.h"

namespace orlind::messenger::backup {
namespace {

namespace fs = std::filesystem;

MessengerError cannot_write() {
  return MessengerError::invalid(InvalidReason::backup_cannot_write, kCannotWriteArchive);
}

std::string b64(crypto::ByteView bytes) {
  return util::to_base64(bytes);
}
std::string kid_of(const KeyId& id) {
  return b64(id);
}

using util::Fd;
using util::write_all;

// The extra records of one try, read under the store handle.
std::expected<std::vector<std::string>, MessengerError> extra_lines(Shared& shared,
                                                                    bool own_photo) {
  namespace ex = backup_extras;
  // The settings record is written even when none of the three values is stored, the bots only
  // when there are some. A failed store read ends the attempt, while a missing, oversized or
  // unopenable photo is merely left out.
  std::vector<std::string> lines;
  auto db = shared.db();
  ex::Settings settings;
  for (std::string_view key : {"read_receipts", "media_policy", "safety_blocks"}) {
    auto value = db->meta(key);
    ORLIND_TRY_MAP(MessengerError::from, value);
    if (*value) settings.meta.emplace(std::string(key), b64(**value));
  }
  lines.push_back(ex::serialise(settings));
  auto bots = db->meta("bots");
  ORLIND_TRY_MAP(MessengerError::from, bots);
  if (*bots) lines.push_back(ex::serialise(ex::Bots{b64(**bots)}));
  if (!own_photo) return lines;
  auto profile = my_profile(*db);
  ORLIND_TRY_MAP(MessengerError::from, profile);
  if (!*profile || (*profile)->photos_size() == 0) return lines;
  const std::string& id = (*profile)->photos(0).photo_id();
  const fs::path file = profiles::photo_file(
      profiles::user_dir(shared.media_root(), *db, shared.config().user_id), id);
  std::error_code ec;
  if (!fs::is_regular_file(file, ec) || ec) return lines;
  const auto size = fs::file_size(file, ec);
  if (ec || size > kOwnPhotoMax) return lines;
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return lines;
  lines.push_back(ex::serialise(ex::OwnPhoto{
      profiles::hex(id),
      b64(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))}));
  return lines;
}

// Whether the current key is already kept somewhere the delete proofs may rely on.
std::expected<bool, MessengerError> key_held(store::Store& db, const Persisted& s,
                                             const std::string& kid, std::int64_t now) {
  // A passkey or recovery entry counts at once, a cloud vault entry only after it has aged, and a
  // device's acknowledgement only while that device is not revoked. The pending delete proofs are
  // sent only when this answers true.
  const auto& h = s.holders;
  if (std::find(h.passkey.begin(), h.passkey.end(), kid) != h.passkey.end() ||
      std::find(h.recovery.begin(), h.recovery.end(), kid) != h.recovery.end()) {
    return true;
  }
  // Searched from the back, so the last entry for this key decides. A cloud time of 0, one in the
  // future, or one no older than kRenewAfterMs does not count.
  auto vault = std::find_if(h.vaults.rbegin(), h.vaults.rend(),
                            [&](const auto& v) { return v.key_id == kid; });
  if (vault != h.vaults.rend() && vault->cloud_since_ms > 0 && vault->cloud_since_ms <= now &&
      now - vault->cloud_since_ms > kRenewAfterMs) {
    return true;
  }
  // The outer optional tells whether the list was loaded, the inner one whether there is a list.
  // It is loaded at the first usable acknowledgement and then reused; without a list no device
  // counts as revoked.
  std::optional<std::optional<v1::OwnDevices>> list;
  for (const auto& [key_id, device] : h.acks) {
    if (key_id != kid) continue;
    auto id = util::from_base64(device);
    if (!id) continue;
    if (!list) {
      auto loaded = own_devices::load(db);
      ORLIND_TRY_MAP(MessengerError::from, loaded);
      list = std::move(*loaded);
    }
    const std::string raw(id->begin(), id->end());
    const bool revoked = *list && std::find((*list)->revoked().begin(), (*list)->revoked().end(),
                                            raw) != (*list)->revoked().end();
    if (!revoked) return true;
  }
  return false;
}

// Refuses only when the current and the orphan slot both belong to other keys. With current A and
// orphan B, key C is refused; with the orphan slot empty, C passes.
bool remote_allows(const backup_e2e::Remote& r, const std::string& kid) {
  return r.current_key_id.empty() || r.current_key_id == kid || r.orphan_key_id.empty() ||
         r.orphan_key_id == kid;
}

struct Snapshot {
  Persisted state;
  backup_guard::Counts local;
  bool renewal = false;
  std::int64_t window_ms = 0;  // 0 for the default
};

std::expected<Done, MessengerError> job(Shared& shared, const Snapshot& snap, const RootKey& key) {
  const std::string kid = kid_of(key.id);
  const std::string& token = shared.config().device_token;
  const Persisted& s = snap.state;
  const std::int64_t now = wall_now(shared);
  const backup_client::Client client(shared.server_url(), &shared.dial_state());

  bool held = false;
  if (!s.pending_proofs.empty()) {
    {
      auto db = shared.db();
      auto h = key_held(*db, s, kid, now);
      ORLIND_TRY(h);
      held = *h;
    }
    // A key nobody holds yet may still be uploaded, without the proofs, unless both remote slots
    // belong to other keys. The remembered view is refreshed only once it is kRemoteCheckMs old;
    // until then the answer comes from the stored one.
    if (!held && !remote_allows(s.remote, kid)) {
      backup_e2e::Remote remote = s.remote;
      if (now - remote.checked_ms >= kRemoteCheckMs) {
        auto info = client.info(token);
        ORLIND_TRY_MAP(backup_client::api, info);
        auto db = shared.db();
        ORLIND_TRY(backup_e2e::note_remote(*db, info->generations(), now));
        auto fresh = load(*db);
        ORLIND_TRY(fresh);
        remote = fresh->remote;
      }
      if (!remote_allows(remote, kid)) return done::Kept{"waiting_holder"};
    }
  }

  const fs::path plain = work_file(shared, kOutPlain);
  const fs::path packed = work_file(shared, kOutPacked);
  const std::int64_t window = snap.window_ms;
  std::uint64_t packed_size = 0;
  std::uint64_t plain_size = 0;
  // Each attempt drops weight: the first has thumbnails and the own photo, the second only the
  // photo, the third neither. A truncated export moves on without being packed in the first two;
  // the third accepts truncation.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    auto extras = extra_lines(shared, attempt < 3);
    ORLIND_TRY(extras);
    history::ExportPlan plan;
    plan.recent_since_ms = now - (window != 0 ? window : kDefaultWindowMs);
    plan.avatar_budget_bytes = 1'048'576;
    plan.extra_lines = std::move(*extras);
    plan.soft_limit_bytes = 7'340'032;
    plan.hard_limit_bytes = 7'864'320;
    plan.max_messages_per_chat = 20'000;
    plan.older_messages_per_chat = 30;
    plan.defer_media = true;
    plan.keep_thumbnails = attempt == 1;
    auto summary = history::export_with(shared, plain, plan);
    ORLIND_TRY(summary);
    std::error_code ec;
    plain_size = fs::file_size(plain, ec);
    if (ec) plain_size = 0;
    if (attempt < 3 && summary->truncated) continue;
    auto size = pack(plain, packed);
    ORLIND_TRY(size);
    packed_size = *size;
    // The packed size is a multiple of 64 KiB, so at most 127 segments fit: 8,323,072 + 29 + 2,032
    // = 8,325,133 bytes. With 128, header and tags push it past 8,388,608.
    if (sealed_estimate(packed_size) <= kMaxSealed) break;
    if (attempt == 3) {
      fs::remove(plain, ec);
      fs::remove(packed, ec);
      return std::unexpected(MessengerError::invalid(InvalidReason::backup_too_large, kTooLarge));
    }
  }

  // Hashed while the plain file exists but checked only after its removal, so a hashing failure
  // does not leave the plain text behind.
  auto digest = content_digest(plain);
  std::error_code ec;
  fs::remove(plain, ec);  // the packed copy is all the rest needs
  ORLIND_TRY(digest);
  // A pass is skipped only for the same key and the same content with no renewal due. A true held
  // means proofs are waiting, and they travel only with an upload, so it forces one.
  if (s.uploaded_key_id == kid && !snap.renewal && !held && s.content == *digest) {
    return done::Unchanged{};
  }

  std::uint64_t estimate = sealed_estimate(packed_size);
  // For a state of an earlier format the size is worked out from the plain text, as if it were
  // padded and sealed without compression: 100,000 bytes give b = 2 and 131,072 + 32 + 29 =
  // 131,133.
  if (s.format < kArchiveFormat) {
    const std::uint64_t b = std::max<std::uint64_t>(1, (plain_size + kSegment - 1) / kSegment);
    estimate = b * kSegment + 16 * b + kHeaderSize;
  }
  auto keep = backup_guard::keep_reason(s, snap.local, key.id, estimate, [&] {
    auto info = client.info(token);
    if (!info)
      return std::expected<v1::BackupInfo, MessengerError>(
          std::unexpected(backup_client::api(info.error())));
    return std::expected<v1::BackupInfo, MessengerError>(std::move(*info));
  });
  ORLIND_TRY(keep);
  if (*keep) return done::Kept{**keep};

  const std::vector<crypto::SecretBytes> proofs =
      held ? backup_e2e::proofs(s.pending_proofs) : std::vector<crypto::SecretBytes>{};
  {
    // The key is recorded before the upload starts, so a store failure here ends the run before it
    // has created a generation.
    auto db = shared.db();
    ORLIND_TRY(backup_e2e::remember_vault(*db, key));
  }
  auto generation =
      upload(shared, key, packed, packed_size, proofs, [&] { fs::remove(packed, ec); });
  ORLIND_TRY(generation);
  return done::Uploaded{std::move(*generation), std::move(*digest), key.id, held};
}

}  // namespace

fs::path work_file(const Shared& shared, std::string_view suffix) {
  const auto& c = shared.config();
  return c.data_dir /
         ("orlind-" + profile_hash(c.user_id, c.device_id) + "-backup." + std::string(suffix));
}

// Matches a known suffix alone or followed by .part- and exactly 16 lower-case hex digits; a name
// with another ending is not matched, even under this profile's prefix.
void remove_work(const Shared& shared) {
  const auto& c = shared.config();
  const auto hex = [](std::string_view s) {
    return s.size() == 16 && std::all_of(s.begin(), s.end(), [](char ch) {
             return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f');
           });
  };
  remove_work_files(c.data_dir, "orlind-" + profile_hash(c.user_id, c.device_id) + "-backup.",
                    [&](std::string_view rest) {
                      for (std::string_view suffix : kWorkSuffixes) {
                        if (!rest.starts_with(suffix)) continue;
                        const std::string_view tail = rest.substr(suffix.size());
                        // The temporary name a decryption writes under, left by a crash.
                        if (tail.empty() || (tail.starts_with(".part-") && hex(tail.substr(6))))
                          return true;
                      }
                      return false;
                    });
}

// A key that does not decode and a key of another account get different errors, so the caller can
// tell them apart.
std::expected<RootKey, MessengerError> root_key(const Shared& shared, crypto::ByteView bytes) {
  auto key = RootKey::decode(bytes);
  if (!key) return std::unexpected(MessengerError::invalid(InvalidReason::backup_bad_key, kBadKey));
  if (key->tag != account_tag(shared.config().user_id)) {
    return std::unexpected(MessengerError::invalid(InvalidReason::backup_foreign_key, kForeignKey));
  }
  return std::move(*key);
}

// Writes a 4-byte big-endian frame length, one zstd frame, then zeros up to a multiple of 64 KiB,
// the layout unpack_file reads; the two must change together. The length is known only at the end,
// so zeros hold its place. The answer is the padded size, which the upload needs as packed_size.
std::expected<std::uint64_t, MessengerError> pack(const fs::path& plain, const fs::path& packed) {
  Fd in{::open(plain.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return std::unexpected(cannot_write());
  Fd out{::open(packed.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
  // The mode given to open applies only to a file it creates; fchmod brings a leftover one to 0600
  // too.
  if (out.fd < 0 || ::fchmod(out.fd, 0600) != 0) return std::unexpected(cannot_write());
  const std::uint8_t zeros[4] = {0, 0, 0, 0};
  if (!write_all(out.fd, zeros, 4)) return std::unexpected(cannot_write());

  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
  if (!cctx ||
      ZSTD_isError(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, kZstdLevel)))
    return std::unexpected(cannot_write());
  std::vector<std::uint8_t> inbuf(8192), outbuf(32768);
  std::uint64_t written = 0;
  const auto drain = [&](ZSTD_inBuffer& input, ZSTD_EndDirective mode) -> bool {
    for (;;) {
      ZSTD_outBuffer output{outbuf.data(), outbuf.size(), 0};
      const std::size_t left = ZSTD_compressStream2(cctx.get(), &output, &input, mode);
      if (ZSTD_isError(left)) return false;
      if (!write_all(out.fd, outbuf.data(), output.pos)) return false;
      written += output.pos;
      // While continuing, a call is done once its input is consumed, though the compressor may
      // still hold output. At the end it is done only when zstd reports nothing left to flush,
      // which can take several rounds.
      const bool finished = mode == ZSTD_e_end ? left == 0 : input.pos == input.size;
      if (finished) return true;
    }
  };
  for (;;) {
    const ssize_t n = ::read(in.fd, inbuf.data(), inbuf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(cannot_write());
    if (n == 0) break;
    ZSTD_inBuffer input{inbuf.data(), static_cast<std::size_t>(n), 0};
    if (!drain(input, ZSTD_e_continue)) return std::unexpected(cannot_write());
  }
  ZSTD_inBuffer none{nullptr, 0, 0};
  if (!drain(none, ZSTD_e_end)) return std::unexpected(cannot_write());
  if (written >= 4'294'967'296ULL) return std::unexpected(cannot_write());
  const std::uint8_t len[4] = {
      static_cast<std::uint8_t>(written >> 24), static_cast<std::uint8_t>(written >> 16),
      static_cast<std::uint8_t>(written >> 8), static_cast<std::uint8_t>(written)};
  // pwrite does not move the file position, so the padding still lands behind the frame. With
  // 100,000 bytes written, end is 100,004, padded is 131,072 and 31,068 zeros follow.
  if (::pwrite(out.fd, len, 4, 0) != 4) return std::unexpected(cannot_write());
  const std::uint64_t end = written + 4;
  const std::uint64_t padded =
      std::max<std::uint64_t>(1, (end + kSegment - 1) / kSegment) * kSegment;
  const std::vector<std::uint8_t> pad(static_cast<std::size_t>(padded - end), 0);
  if (!write_all(out.fd, pad.data(), pad.size()) || ::fsync(out.fd) != 0)
    return std::unexpected(cannot_write());
  // Closed by hand so that a close error is reported; the descriptor is taken out of its owner
  // first so that it is not closed twice.
  const int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) return std::unexpected(cannot_write());
  return padded;
}

// Hashes the bytes after the first line, so exports that differ only in that line have the same
// digest. The newline getline removed is put back only where the file had one; a file of one line
// gives the digest of empty input.
std::expected<std::string, MessengerError> content_digest(const fs::path& plain) {
  std::ifstream in(plain, std::ios::binary);
  if (!in) return std::unexpected(cannot_write());
  crypto::Sha256 hash;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    const bool ended = !in.eof();
    if (!first) {
      if (ended) line.push_back('\n');
      hash.update(
          crypto::ByteView(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
    }
    first = false;
  }
  if (in.bad()) return std::unexpected(cannot_write());
  return util::to_hex(hash.finish());
}

std::expected<Status, MessengerError> backup_upload(Shared& shared, Runtime& backup,
                                                    NetworkIdentity& network,
                                                    crypto::ByteView key_bytes) {
  if (shared.stop.load()) return std::unexpected(MessengerError::closed());
  std::unique_lock lock(backup.lock, std::try_to_lock);
  if (!lock.owns_lock()) return std::unexpected(MessengerError::invalid(std::string(kBusy)));
  ORLIND_TRY(refresh(shared, backup));
  const std::int64_t t0 = wall_now(shared);
  // Cleared before the fingerprint and the export are taken: a change from here on sets it again,
  // and settle then leaves the backup dirty. Clearing it later would lose changes made during the
  // run.
  backup.changed_since.store(0);
  const std::string& user_id = shared.config().user_id;

  std::string f0;
  Snapshot snap;
  {
    auto db = shared.db();
    auto print = fingerprint(*db, user_id);
    ORLIND_TRY(print);
    f0 = std::move(*print);
    auto state = load(*db);
    ORLIND_TRY(state);
    auto local = backup_guard::local(*db, user_id);
    ORLIND_TRY(local);
    snap.state = std::move(*state);
    snap.local = *local;
  }
  snap.window_ms = backup.window_ms.load();
  const Persisted& s = snap.state;
  // Due without an earlier upload or a recorded digest, with a format of 2 or lower, or when the
  // last upload is older than kRenewAfterMs.
  snap.renewal = !(s.last_upload_ms != 0 && !s.content.empty() && s.format > 2) ||
                 t0 - s.last_upload_ms > kRenewAfterMs;

  std::expected<Done, MessengerError> result = std::unexpected(MessengerError::closed());
  if (auto key = root_key(shared, key_bytes); key) {
    result = job(shared, snap, *key);
  } else {
    result = std::unexpected(key.error());
  }
  // Runs after success and failure alike, since job can return early with work files still on
  // disk.
  remove_work(shared);

  Persisted saved;
  {
    auto db = shared.db();
    // Loaded again instead of saving the snapshot: job may have stored a new remote view and the
    // vault entry, which the older copy would undo.
    auto state = load(*db);
    ORLIND_TRY(state);
    saved = std::move(*state);
    saved.last_attempt_ms = t0;
    // Used when the content is on the service, newly sent or unchanged. The mark shows changes
    // delivered during the run, the second fingerprint those that set no mark; either one leaves
    // the backup dirty from now.
    const auto settle = [&]() -> std::expected<void, MessengerError> {
      saved.error.reset();
      saved.fingerprint = f0;
      if (backup.changed_since.load() > 0) {
        saved.dirty_since_ms = wall_now(shared);
        return {};
      }
      auto f1 = fingerprint(*db, user_id);
      ORLIND_TRY(f1);
      saved.dirty_since_ms = *f1 != f0 ? wall_now(shared) : 0;
      return {};
    };
    if (!result) {
      saved.error = kind_of(result.error());
    } else if (auto* up = std::get_if<done::Uploaded>(&*result)) {
      const std::string kid = kid_of(up->key_id);
      saved.uploaded_key_id = kid;
      // Only the proofs in the snapshot were sent; one added while the upload ran stays pending
      // for the next.
      if (up->proofs_sent) {
        std::erase_if(saved.pending_proofs, [&](const std::string& p) {
          return std::find(s.pending_proofs.begin(), s.pending_proofs.end(), p) !=
                 s.pending_proofs.end();
        });
      }
      saved.remote.current_key_id = kid;
      saved.last_upload_ms = wall_now(shared);
      saved.generation = static_cast<std::uint64_t>(up->generation.generation());
      saved.size = static_cast<std::uint64_t>(up->generation.size());
      saved.content = up->content;
      saved.format = kArchiveFormat;
      saved.allow_shrink = false;
      // These are the counts from before the export, read together with the state, not those at
      // the end of the run.
      saved.base = snap.local;
      ORLIND_TRY(settle());
    } else if (std::holds_alternative<done::Unchanged>(*result)) {
      ORLIND_TRY(settle());
    } else {
      saved.error = "kept_" + std::get<done::Kept>(*result).reason;
    }
    // Saved before the result is examined, so a failed run's error is on record by the time the
    // caller receives it.
    ORLIND_TRY(save(*db, saved));
  }
  ORLIND_TRY(result);
  return status_of(saved, wall_now(shared), metered(network));
}

}  // namespace orlind::messenger::backup
