#pragma once
// A service fixture whose HTTPS clients trust the service's own certificate while a test
// runs, and whole files written and read back for the tests that move files through it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "crypto/bytes.h"
#include "fixture.h"
#include "net/config.h"

namespace orlind::testsvc {

class TrustedServiceFixture : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    net::config::set_extra_anchor_pem(service().ca_pem());
  }
  void TearDown() override {
    net::config::set_extra_anchor_pem({});
    ServiceFixture::TearDown();
  }
};

inline void write_file(const std::filesystem::path& p, crypto::ByteView bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline crypto::Bytes read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return crypto::Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace orlind::testsvc
