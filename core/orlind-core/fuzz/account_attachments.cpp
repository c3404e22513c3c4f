// Feeds arbitrary bytes to the opener of sealed attachment files and to the classification
// of attachment-storage error answers. A sealed file of arbitrary bytes must fail cleanly
// (or open to exactly its plain length); the same bytes sealed as plain must open back to
// themselves.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "account/attachments.h"
#include "account/attachments_client.h"

namespace {

using namespace orlind;

void write_file(const std::filesystem::path& p, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::uintmax_t size_of(const std::filesystem::path& p) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(p, ec);
  return ec ? 0 : n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("fuzz-attach-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const crypto::Bytes key(32, 0x5a);

  // As a sealed file: fails, or opens to the plain length its sealed length gives.
  write_file(dir / "sealed", data, size);
  std::filesystem::remove(dir / "out");
  auto opened =
      account::attachments::decrypt_file_aad(dir / "sealed", key, {}, std::nullopt, dir / "out");
  if (opened) {
    const auto plain = crypto::segments::plain_size(size);
    if (!plain || size_of(dir / "out") != *plain) std::abort();
  } else if (std::filesystem::exists(dir / "out")) {
    std::abort();  // a failure never leaves a plain copy
  }

  // As a plain file: the sealed stream opens back to the same bytes.
  write_file(dir / "plain", data, size);
  auto sealer = account::attachments::Sealer::open(dir / "plain", key, size);
  if (!sealer) std::abort();
  auto sealed = sealer->range(0, sealer->sealed_size());
  if (!sealed || sealed->size() != account::attachments::sealed_size(size)) std::abort();
  write_file(dir / "sealed", sealed->data(), sealed->size());
  if (!account::attachments::decrypt_file_aad(dir / "sealed", key, {}, size, dir / "out")) {
    std::abort();
  }

  // As an error answer of any status.
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const unsigned status = size > 0 ? 400u + data[0] : 500u;
  auto e = account::attachments::AttachmentsClient::error(status, body);
  using Kind = account::attachments::TransferError::Kind;
  if (e.kind == Kind::Retry && e.retry_after_s < 1) std::abort();
  (void)e.describe();
  return 0;
}
