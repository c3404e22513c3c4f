/*
 * Brings a backup generation from the service into the local store: it downloads the container,
 * checks and decrypts it, unpacks it when its version calls for that, imports the history and then
 * applies the settings, bots and own photo from the same archive. `restore_one` runs this chain
 * for one generation, while `backup_restore` and `late_restore` choose the generations and decide
 * what a success or a failure means for the saved state. The steps hand data on through shared
 * work files, so both callers hold the backup lock while it runs. Progress goes up to 600 during
 * the download and on to 1000 during the import.
 */
#include "messenger/features/backup/restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "account/attachments.h"
#include "json/reader.h"
#include "messenger/base/media_policy.h"
#include "messenger/base/media_state.h"
#include "messenger/base/shared.h"
#include "messenger/features/backup/client.h"
#include "messenger/features/backup/detect.h"
#include "messenger/features/backup/extras.h"
#include "messenger/features/backup/transfer.h"
#include "messenger/features/backup/upload.h"
#include "messenger/features/backup/vault.h"
#include "messenger/features/history/import.h"
#include "messenger/records/backup/shares.h"
#include "messenger/records/backup/state.h"
#include "messenger/records/profile_stub.h"
#include "messenger/records/profiles/records.h"
#include "store/store.h"
#include "util/encoding.h"
#include "util/expected.h"
#include "util/fd.h"
#include "util/utf8.h"

namespace orlind::messenger::backup {
namespace {

namespace fs = std::filesystem;

// The reason matters more than the text: `archive_damaged` looks for it, which is how
// `backup_restore` tells a broken archive from an account with nothing to restore.
MessengerError damaged() {
  return MessengerError::invalid(InvalidReason::backup_damaged, kDamaged);
}

using util::Fd;
using util::read_full;
using util::write_all;

// A new plain work file: 0600 whatever the umask, truncated when it was there.
int create_private(const fs::path& path) {
  // The mode given to `open` is cut by the umask and ignored for a file that already exists, hence
  // the `fchmod` after it. With O_NOFOLLOW a symbolic link at this path makes the open fail, so
  // the target of the link is never truncated.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True only when the bytes were written, synced and the close succeeded too. The descriptor is
// taken out of `out` before the close, so its result can be checked and the wrapper does not close
// it a second time.
bool write_file(const fs::path& path, crypto::ByteView bytes) {
  Fd out{create_private(path)};
  if (out.fd < 0 || !write_all(out.fd, bytes.data(), bytes.size()) || ::fsync(out.fd) != 0)
    return false;
  const int fd = out.fd;
  out.fd = -1;
  return ::close(fd) == 0;
}

// Errors are dropped on purpose, since a file that is not there is a normal case on the clean-up
// paths.
void remove_file(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Turns a share into progress from 0 to 1000, rounded down. The cap keeps a count that runs past
// its stated total at 1000: a share of 0.3 gives 300, and 1.7 gives 1000.
std::uint32_t thousandths(double share) {
  return static_cast<std::uint32_t>(std::floor(1000.0 * std::min(1.0, share)));
}

// --- the extra records ---

std::expected<void, MessengerError> apply_settings(Shared& shared, media::MediaState& media,
                                                   const backup_extras::Settings& settings) {
  // Only these metas may come from an archive; any other key in it is ignored, so a backup cannot
  // write arbitrary metas into the store.
  static const std::set<std::string, std::less<>> kKeys = {"read_receipts", "media_policy",
                                                           "safety_blocks"};
  auto db = shared.db();
  for (const auto& [key, value] : settings.meta) {
    if (!kKeys.contains(key)) continue;
    auto stored = db->meta(key);
    ORLIND_TRY_MAP(MessengerError::from, stored);
    if (*stored) continue;  // the device's own choice stays
    auto bytes = util::from_base64(value);
    // A value that is not base64 is skipped and the remaining settings still apply; only a store
    // error stops the loop.
    if (!bytes) continue;
    ORLIND_TRY_MAP(MessengerError::from, db->set_meta(key, *bytes));
  }
  // The loop changes the store alone, so the policy is loaded again and handed to the running
  // media state, which would otherwise keep the one from before the restore.
  auto policy = media::load_policy(*db);
  ORLIND_TRY_MAP(MessengerError::from, policy);
  media.set_policy(*policy);
  return {};
}

bool one_json_value(std::string_view text) {
  json::Reader r(text);
  return r.skip_value() && r.finish();
}

// Takes the archived bots document only when the device has none. Bad base64 or a text that is not
// one JSON value is passed over as success, so a broken extra does not fail a restore whose
// history is already imported.
std::expected<void, MessengerError> apply_bots(Shared& shared, const backup_extras::Bots& bots) {
  auto db = shared.db();
  auto stored = db->meta("bots");
  ORLIND_TRY_MAP(MessengerError::from, stored);
  if (*stored) return {};
  auto bytes = util::from_base64(bots.data);
  if (!bytes) return {};
  const std::string_view doc(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!one_json_value(doc)) return {};
  ORLIND_TRY_MAP(MessengerError::from, db->set_meta("bots", *bytes));
  return {};
}

// Puts the archived photo where the profile's photo file belongs, provided the stored profile
// lists that photo id. The path is built from the profile's own id and not from text in the
// archive. Everything unsuitable is skipped without an error.
std::expected<void, MessengerError> apply_photo(Shared& shared,
                                                const backup_extras::OwnPhoto& photo) {
  fs::path file;
  {
    // The handle lives only in this block, so the decoding and the file work below run without it.
    auto db = shared.db();
    auto profile = my_profile(*db);
    ORLIND_TRY_MAP(MessengerError::from, profile);
    if (!*profile) return {};
    const auto& photos = (*profile)->photos();
    auto it = std::find_if(photos.begin(), photos.end(), [&](const auto& p) {
      return profiles::hex(p.photo_id()) == photo.photo_id;
    });
    if (it == photos.end()) return {};
    file = profiles::photo_file(
        profiles::user_dir(shared.media_root(), *db, shared.config().user_id),
        it->photo_id());
  }
  auto bytes = util::from_base64(photo.data);
  if (!bytes || bytes->size() < 4 || bytes->size() > kOwnPhotoMax) return {};
  // The data has to begin with FF D8 FF, as a JPEG file does; the size check above makes reading
  // these bytes valid.
  if ((*bytes)[0] != 0xFF || (*bytes)[1] != 0xD8 || (*bytes)[2] != 0xFF) return {};
  std::error_code ec;
  // A photo file already on the device is kept, and when its presence cannot be determined nothing
  // is written either.
  if (fs::exists(file, ec) || ec) return {};
  fs::create_directories(file.parent_path(), ec);
  if (ec) return {};
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes->data()),
            static_cast<std::streamsize>(bytes->size()));
  return {};
}

// --- one generation ---

// The container's checks, its body opened and unpacked into "in.jsonl".
std::expected<void, MessengerError> open_container(Shared& shared, const RootKey& key,
                                                   std::uint64_t generation,
                                                   const crypto::Bytes& sealed) {
  // The length check comes first because the lines below index into the header: magic from byte 0,
  // version at 4, key id from 5, and 16 bytes from 13 that go into the archive key.
  if (sealed.size() < kHeaderSize) return std::unexpected(damaged());
  if (!std::equal(kMagic.begin(), kMagic.end(), sealed.begin())) return std::unexpected(damaged());
  const std::uint8_t version = sealed[4];
  if (version < 1 || version > 3) return std::unexpected(damaged());
  if (!std::equal(key.id.begin(), key.id.end(), sealed.begin() + 5))
    return std::unexpected(damaged());

  const fs::path blob = work_file(shared, kInBlob);
  const fs::path plain = work_file(shared, kInPlain);
  const fs::path packed = work_file(shared, kInPacked);
  if (!write_file(blob, crypto::ByteView(sealed).subspan(kHeaderSize))) {
    remove_file(blob);
    return std::unexpected(damaged());
  }
  // The archive key depends on the version byte and on the 16 header bytes, so changing either in
  // the header yields a different key and the body no longer opens.
  const crypto::SecretBytes file_key =
      key.archive_key(version, crypto::ByteView(sealed).subspan(13, 16));
  const fs::path target = version == 3 ? packed : plain;
  // The account, key id and generation number are bound in as associated data. A body sealed for
  // generation 7 therefore does not open when it is served as generation 8.
  auto opened = account::attachments::decrypt_file_aad(
      blob, file_key.view(), aad(shared.config().user_id, key.id, generation), std::nullopt,
      target);
  remove_file(blob);
  if (!opened) return std::unexpected(damaged());
  // Versions 1 and 2 were decrypted straight into the plain file; only version 3 has a compressed
  // layer left to unpack.
  if (version != 3) return {};
  auto unpacked = unpack_file(packed, plain);
  remove_file(packed);
  if (!unpacked) {
    // A failed unpack may have written part of the text already, and `unpack_file` leaves its
    // removal to the caller.
    remove_file(plain);
    return std::unexpected(unpacked.error());
  }
  return {};
}

// Imports the plain file, then applies the extras, and deletes the file on success and on failure
// because it holds the decrypted history. The extras must come second: `apply_photo` matches
// against the profile that is in the store by then.
std::expected<RestoreOutcome, MessengerError> import_plain(Shared& shared, media::MediaState& media,
                                                           RestoreRun& run,
                                                           const v1::BackupGeneration& g) {
  const fs::path plain = work_file(shared, kInPlain);
  std::error_code ec;
  std::uint64_t total = fs::file_size(plain, ec);
  // An unknown or zero size becomes 1, so the progress hook never divides by zero; the cap in
  // `thousandths` absorbs the oversized share that follows.
  if (ec || total == 0) total = 1;
  history::ImportHooks hooks;
  hooks.proceed = [&shared] { return !shared.stop.load(); };
  hooks.progress = [&run, total](std::uint64_t read) {
    // The import fills the last 40 percent: 500 of 1000 bytes read gives 0.5 * 0.4 + 0.6, stored
    // as 800.
    run.progress.store(
        thousandths(static_cast<double>(read) * 0.4 / static_cast<double>(total) + 0.6));
  };
  auto count = history::import(shared, plain, false, hooks);
  if (count) {
    if (auto extras = apply_extras(shared, media, plain); !extras) {
      remove_file(plain);
      return std::unexpected(extras.error());
    }
  }
  remove_file(plain);
  // The import's error is returned only here, after the plain file is gone.
  ORLIND_TRY(count);

  RestoreOutcome out;
  out.generation = static_cast<std::uint64_t>(g.generation());
  out.chats = count->chats;
  out.messages = count->messages;
  out.restored = true;
  out.orphan = g.kind() == 3;
  {
    auto db = shared.db();
    auto profile = my_profile(*db);
    ORLIND_TRY_MAP(MessengerError::from, profile);
    if (*profile) {
      const std::string& name = (*profile)->display_name();
      // The profile counts as named when one character is not ASCII white space; an empty name or
      // one of blanks alone does not.
      out.profile_named = std::any_of(name.begin(), name.end(), [](char c) {
        return !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v');
      });
    }
  }
  run.progress.store(1000);
  return out;
}

// Whether a generation's key id (raw bytes) is this key's.
bool of_key(const std::string& raw, const RootKey& key) {
  return raw.size() == kKeyIdSize &&
         std::equal(key.id.begin(), key.id.end(), raw.begin(),
                    [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

// A failure that ends the whole restore instead of moving on to the next generation.
bool ends_restore(const MessengerError& e) {
  // These concern the local store or a client that is closing, so trying another generation would
  // not help.
  return e.kind == MessengerErrorKind::storage || e.kind == MessengerErrorKind::wrong_store_key ||
         e.kind == MessengerErrorKind::closed;
}

// A generation of this key whose archive does not read whole: no later attempt mends it,
// and the person is told so instead of "nothing to restore".
bool archive_damaged(const MessengerError& e) {
  using R = InvalidReason;
  return e.kind == MessengerErrorKind::invalid &&
         (e.reason == R::backup_damaged || e.reason == R::backup_unreadable ||
          e.reason == R::history_damaged || e.reason == R::history_unreadable);
}

// Failures that say nothing about the archive itself. `backup_restore` reports them ahead of
// damage when the last attempt ended in one, as a later try may succeed.
bool from_service(const MessengerError& e) {
  return e.kind == MessengerErrorKind::network || e.kind == MessengerErrorKind::rate_limited ||
         e.kind == MessengerErrorKind::server;
}

}  // namespace

// Unpacks a file made of a 4-byte big-endian length and one zstd frame of that length. The length
// bytes 00 00 01 00 announce 256 bytes of frame. On failure the plain file may be left partly
// written.
std::expected<void, MessengerError> unpack_file(const fs::path& packed, const fs::path& plain,
                                                std::uint64_t limit) {
  Fd in{::open(packed.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (in.fd < 0) return std::unexpected(damaged());
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) return std::unexpected(damaged());
  std::uint8_t len_bytes[4];
  if (read_full(in.fd, len_bytes, 4) != 4) return std::unexpected(damaged());
  const std::uint64_t frame = (std::uint64_t(len_bytes[0]) << 24) |
                              (std::uint64_t(len_bytes[1]) << 16) |
                              (std::uint64_t(len_bytes[2]) << 8) | len_bytes[3];
  // The 4 bytes just read prove the file has at least that size, so the subtraction cannot wrap.
  // Bytes beyond the stated length are allowed and never read.
  if (frame == 0 || frame > static_cast<std::uint64_t>(st.st_size) - 4)
    return std::unexpected(damaged());

  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> dctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  // Caps the window a frame may ask for, and with it the decoder's memory, before any input is
  // processed.
  if (!dctx || ZSTD_isError(ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, kMaxWindowLog)))
    return std::unexpected(damaged());
  Fd out{create_private(plain)};
  if (out.fd < 0) return std::unexpected(damaged());

  std::vector<std::uint8_t> inbuf(65'536), outbuf(ZSTD_DStreamOutSize());
  std::uint64_t left = frame;
  std::uint64_t written = 0;
  std::size_t pending = 1;  // what the decoder still wants; 0 once the frame is complete
  while (left > 0) {
    const auto got = read_full(
        in.fd, inbuf.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, inbuf.size())));
    if (!got || *got == 0) return std::unexpected(damaged());
    left -= *got;
    ZSTD_inBuffer input{inbuf.data(), *got, 0};
    while (input.pos < input.size) {
      // Bytes after the end of the frame but inside its stated length are damage.
      if (pending == 0) return std::unexpected(damaged());
      ZSTD_outBuffer output{outbuf.data(), outbuf.size(), 0};
      pending = ZSTD_decompressStream(dctx.get(), &output, &input);
      if (ZSTD_isError(pending)) return std::unexpected(damaged());
      written += output.pos;
      // The limit is tested before each write, so a small frame that expands enormously is stopped
      // without its excess reaching the disk.
      if (written > limit || !write_all(out.fd, outbuf.data(), output.pos))
        return std::unexpected(damaged());
    }
  }
  // The decoder may still hold output after the last input byte.
  while (pending != 0) {
    ZSTD_inBuffer input{nullptr, 0, 0};
    ZSTD_outBuffer output{outbuf.data(), outbuf.size(), 0};
    pending = ZSTD_decompressStream(dctx.get(), &output, &input);
    // With no input left, a decoder that still wants more but yields nothing has met a cut-off
    // frame; without this test the loop would never end.
    if (ZSTD_isError(pending) || output.pos == 0) return std::unexpected(damaged());
    written += output.pos;
    if (written > limit || !write_all(out.fd, outbuf.data(), output.pos))
      return std::unexpected(damaged());
  }
  const int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) return std::unexpected(damaged());
  return {};
}

// Reads the archive a second time for the extra records, which it picks out by line. A record that
// does not parse is skipped, whereas a store error while applying one is returned. `import_plain`
// must still have the plain file in place when it calls this.
std::expected<void, MessengerError> apply_extras(Shared& shared, media::MediaState& media,
                                                 const fs::path& plain) {
  namespace ex = backup_extras;
  std::string text;
  {
    std::ifstream in(plain, std::ios::binary);
    if (!in)
      return std::unexpected(
          MessengerError::invalid(InvalidReason::backup_unreadable, kUnreadable));
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
      return std::unexpected(
          MessengerError::invalid(InvalidReason::backup_unreadable, kUnreadable));
  }
  if (!util::is_valid_utf8(text))
    return std::unexpected(MessengerError::invalid(InvalidReason::backup_unreadable, kUnreadable));
  // A cheap filter ahead of the parser, matched byte for byte. A line starting {"t":"bots" goes
  // through; one with a space after the brace, or with another field first, is ignored.
  constexpr std::string_view kPrefixes[] = {R"({"t":"own_photo")", R"({"t":"settings")",
                                            R"({"t":"bots")"};
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  };
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // A last line without a newline is handled as well: `find` gives npos, the line takes all that
    // is left and `rest` becomes empty, which ends the loop.
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    if (std::none_of(std::begin(kPrefixes), std::end(kPrefixes),
                     [&](std::string_view p) { return line.starts_with(p); }))
      continue;
    auto extra = ex::parse(line);
    if (!extra) continue;
    std::expected<void, MessengerError> applied;
    if (const auto* s = std::get_if<ex::Settings>(&*extra)) {
      applied = apply_settings(shared, media, *s);
    } else if (const auto* b = std::get_if<ex::Bots>(&*extra)) {
      applied = apply_bots(shared, *b);
    } else if (const auto* p = std::get_if<ex::OwnPhoto>(&*extra)) {
      applied = apply_photo(shared, *p);
    }
    ORLIND_TRY(applied);
  }
  // Sent once after all records, under the account's own id, whether or not one of them changed
  // something.
  shared.emit(events::ChatChanged{shared.config().user_id});
  return {};
}

// Takes one listed generation through download, container checks and import. The key and size are
// checked first, so a generation of another key or an oversized one costs no transfer. The work
// files are overwritten by the next call, so calls must not overlap.
std::expected<RestoreOutcome, MessengerError> restore_one(Shared& shared, media::MediaState& media,
                                                          RestoreRun& run, const RootKey& key,
                                                          const v1::BackupGeneration& g) {
  if (!of_key(g.key_id(), key)) {
    return std::unexpected(MessengerError::invalid(std::string(kOtherKey)));
  }
  // The sign is tested before the cast, as a negative size would otherwise turn into a huge
  // unsigned one.
  if (g.size() < 0 || static_cast<std::uint64_t>(g.size()) > kMaxSealed)
    return std::unexpected(MessengerError::invalid(InvalidReason::backup_too_large, kTooLarge));
  const auto size = static_cast<std::uint64_t>(g.size());
  crypto::Bytes sealed;
  if (size > 0) {
    auto got = download(shared, g, run.retry_delay, [&run, size](std::uint64_t received) {
      // The download fills the first 60 percent: 500 of 1000 bytes gives 300. This branch runs
      // only for a size above zero, so the division is valid.
      run.progress.store(
          thousandths(static_cast<double>(received) * 0.6 / static_cast<double>(size)));
    });
    ORLIND_TRY(got);
    sealed = std::move(*got);
  } else if (!g.sha256().empty() &&
             g.sha256() != std::string_view(reinterpret_cast<const char*>(
                                                crypto::sha256(crypto::ByteView()).data()),
                                            32)) {
    return std::unexpected(damaged());
  }
  // An empty generation arrives here with no bytes and is turned down as shorter than the header.
  ORLIND_TRY(open_container(shared, key, static_cast<std::uint64_t>(g.generation()), sealed));
  return import_plain(shared, media, run, g);
}

// Records what the store holds now as the base of the backup state. It has to run after an import,
// or the base would still describe the store without the restored history.
std::expected<void, MessengerError> adopt(Shared& shared) {
  auto db = shared.db();
  auto state = load(*db);
  ORLIND_TRY(state);
  auto local = backup_guard::local(*db, shared.config().user_id);
  ORLIND_TRY(local);
  state->base = *local;
  return save(*db, *state);
}

// Tries the generations sealed under the given key until one restores, then adopts the result and
// remembers the key. A store failure or a closing client ends it at once; other failures move on
// to the next candidate.
std::expected<RestoreOutcome, MessengerError> backup_restore(Shared& shared,
                                                             media::MediaState& media,
                                                             Runtime& backup, RestoreRun& run,
                                                             crypto::ByteView key_bytes) {
  if (shared.stop.load()) return std::unexpected(MessengerError::closed());
  // Waits for a running pass, unlike `reset`, which gives up at once. Holding the lock to the end
  // also keeps `reset` out while the work files and the state are in use.
  std::lock_guard lock(backup.lock);
  run.progress.store(0);
  auto key = root_key(shared, key_bytes);
  ORLIND_TRY(key);
  const backup_client::Client client(shared.server_url(), &shared.dial_state());
  const std::string& token = shared.config().device_token;

  std::set<std::int64_t> tried;
  std::optional<MessengerError> last;
  bool damaged_seen = false;
  // The second pass is for a list that went stale: it runs only when a generation was not found,
  // fetches the list anew and skips those already tried.
  for (int pass = 0; pass < 2; ++pass) {
    auto info = client.info(token);
    ORLIND_TRY_MAP(backup_client::api, info);
    {
      // The handle ends with this block and is not held across the downloads below.
      auto db = shared.db();
      ORLIND_TRY(backup_e2e::note_remote(*db, info->generations(), wall_now(shared)));
    }
    std::vector<v1::BackupGeneration> candidates;
    for (const auto& g : info->generations()) {
      if (of_key(g.key_id(), *key) && !tried.contains(g.generation())) candidates.push_back(g);
    }
    if (candidates.empty()) break;
    // Kind 1 goes first, then the higher generation number. Generations 7 and 9 of kind 2 with 5
    // of kind 1 are tried as 5, 9, 7.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
      if ((a.kind() == 1) != (b.kind() == 1)) return a.kind() == 1;
      return static_cast<std::uint64_t>(a.generation()) >
             static_cast<std::uint64_t>(b.generation());
    });
    bool not_found = false;
    for (const auto& g : candidates) {
      tried.insert(g.generation());
      auto outcome = restore_one(shared, media, run, *key, g);
      if (outcome) {
        remove_work(shared);
        ORLIND_TRY(adopt(shared));
        {
          auto db = shared.db();
          ORLIND_TRY(backup_e2e::remember_vault(*db, *key));
        }
        return outcome;
      }
      if (ends_restore(outcome.error())) {
        remove_work(shared);
        return std::unexpected(outcome.error());
      }
      // Both flags are read from the error before it is moved into `last`, and both stay set
      // across later attempts.
      not_found = not_found || outcome.error().kind == MessengerErrorKind::not_found;
      damaged_seen = damaged_seen || archive_damaged(outcome.error());
      last = std::move(outcome.error());
    }
    if (!not_found) break;
  }
  remove_work(shared);
  // The order decides what the caller learns. If generation 9 was damaged and 7 then failed on the
  // network, the network error is returned; damage is reported when the last failure was not the
  // service's. With neither, the outcome is empty and not an error.
  if (last && from_service(*last)) return std::unexpected(*last);
  if (damaged_seen) return std::unexpected(damaged());
  return RestoreOutcome{};
}

// Imports an older key's history after the device has settled on a key. Unlike `backup_restore` it
// does not remember the given key, so a kept one stays in use, and it makes one pass in the
// service's order.
std::expected<RestoreOutcome, MessengerError> late_restore(Shared& shared, media::MediaState& media,
                                                           Runtime& backup, RestoreRun& run,
                                                           crypto::ByteView key_bytes) {
  if (shared.stop.load()) return std::unexpected(MessengerError::closed());
  auto key = root_key(shared, key_bytes);
  ORLIND_TRY(key);
  std::optional<RootKey> kept;
  {
    auto db = shared.db();
    auto found = backup_e2e::remembered(*db, shared.config().user_id);
    ORLIND_TRY(found);
    kept = std::move(*found);
  }
  // The kept key's own backup needs no late import, so this returns before the lock and any
  // request.
  if (kept && kept->id == key->id) return RestoreOutcome{};

  std::lock_guard lock(backup.lock);
  run.progress.store(0);
  const backup_client::Client client(shared.server_url(), &shared.dial_state());
  auto info = client.info(shared.config().device_token);
  ORLIND_TRY_MAP(backup_client::api, info);
  {
    auto db = shared.db();
    ORLIND_TRY(backup_e2e::note_remote(*db, info->generations(), wall_now(shared)));
  }
  std::optional<RestoreOutcome> done;
  for (const auto& g : info->generations()) {
    if (!of_key(g.key_id(), *key)) continue;
    auto outcome = restore_one(shared, media, run, *key, g);
    if (outcome) {
      done = *outcome;
      break;
    }
    // Other failures are passed over without a trace: if no generation restores, the caller gets
    // an empty outcome.
    if (ends_restore(outcome.error())) {
      remove_work(shared);
      return std::unexpected(outcome.error());
    }
  }
  remove_work(shared);
  if (!done || !done->restored) return done.value_or(RestoreOutcome{});
  {
    auto db = shared.db();
    auto state = load(*db);
    ORLIND_TRY(state);
    // The given key is not remembered, so its delete proof is put into the state, where `reset`
    // can pick it up from the waiting ones.
    backup_e2e::add_proof(*state, *key);
    // An earlier dirty time is kept, so this import does not make older unsaved changes look
    // newer.
    if (state->dirty_since_ms == 0) state->dirty_since_ms = wall_now(shared);
    ORLIND_TRY(save(*db, *state));
  }
  // The base moves only when the device had a kept key; otherwise it stays as it was. `adopt`
  // loads the state again, so the save above must come first for the proof to survive.
  if (kept) {
    ORLIND_TRY(adopt(shared));
  }
  return *done;
}

}  // namespace orlind::messenger::backup
