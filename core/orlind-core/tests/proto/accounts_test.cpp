// Registration, recovery and own-device list rules.
#include <gtest/gtest.h>

#include "proto/own_devices.h"
#include "proto/registration.h"

namespace orlind::proto {
namespace {

TEST(Register, CodeOrProofOfWork) {
  v1::PowSolution pow;
  pow.set_challenge("c");
  auto with_code = build_register({.phone = "+15550001", .code = " 123456 ", .pow = &pow});
  ASSERT_TRUE(with_code);
  EXPECT_EQ(with_code->code(), " 123456 ");  // sent as entered
  EXPECT_FALSE(with_code->has_pow());
  EXPECT_TRUE(with_code->registration_lock().empty());
  EXPECT_TRUE(with_code->legacy_registration_lock().empty());

  auto blank = build_register({.phone = "+15550001", .code = " \t", .pow = &pow});
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->has_pow());
  EXPECT_TRUE(blank->code().empty());
  EXPECT_FALSE(build_register({.phone = "+1", .code = ""}));
}

TEST(Register, PinKeysAndMode) {
  const std::string a(32, 'a'), b(32, 'b');
  auto r = build_register({.code = "1", .registration_lock = a, .legacy_registration_lock = b,
                           .registration_flag = true});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->registration_lock(), a);
  EXPECT_EQ(r->legacy_registration_lock(), b);
  EXPECT_EQ(r->register_mode(), 2u);
  EXPECT_EQ(build_register({.code = "1"})->register_mode(), 1u);
  // forgot the PIN: no keys go out
  auto forgot = build_register({.code = "1", .registration_lock = a,
                                .legacy_registration_lock = b, .forgot_pin = true});
  ASSERT_TRUE(forgot);
  EXPECT_TRUE(forgot->registration_lock().empty());
  EXPECT_TRUE(forgot->forgot_pin());
  EXPECT_FALSE(build_register({.code = "1", .registration_lock = "short",
                               .legacy_registration_lock = b}));
}

TEST(Register, PreviousDeviceNeedsBothParts) {
  auto r = build_register({.code = "1", .previous_device_id = 4, .previous_device_token = "t"});
  EXPECT_EQ(r->previous_device_id(), 4u);
  EXPECT_EQ(r->previous_device_token(), "t");
  for (auto in : {RegisterInput{.code = "1", .previous_device_id = 0,
                                .previous_device_token = "t"},
                  RegisterInput{.code = "1", .previous_device_id = 4}}) {
    auto x = build_register(in);
    EXPECT_EQ(x->previous_device_id(), 0u);
    EXPECT_TRUE(x->previous_device_token().empty());
  }
}

TEST(Register, SourceTrimmedAndCutByCharacters) {
  std::string src = "  ";
  for (int i = 0; i < 70; ++i) src += "\xC3\xA9";  // é, two bytes each
  src += " ";
  auto r = build_register({.code = "1", .src = src});
  EXPECT_EQ(r->src().size(), 128u);  // 64 characters
}

TEST(RecoveryStatus, States) {
  v1::RecoveryStatus s;
  for (int pending : {0, 1, 4, -3}) {
    s.set_state(pending);
    EXPECT_EQ(read_recovery_status(s)->state, RecoveryState::Pending) << pending;
  }
  s.set_state(2);
  EXPECT_EQ(read_recovery_status(s)->state, RecoveryState::Cancelled);
  s.set_state(3);
  EXPECT_FALSE(read_recovery_status(s));
  s.mutable_registered()->mutable_credentials()->set_device_id(5);
  auto done = read_recovery_status(s);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->state, RecoveryState::Done);
  EXPECT_EQ(done->registered->credentials().device_id(), 5u);
}

v1::OwnDevices good_list() {
  v1::OwnDevices l;
  l.set_format(1);
  l.set_signer_ed25519(std::string(32, 's'));
  for (int i = 0; i < 32; ++i) {
    auto* d = l.add_devices();
    d->set_device_id(i);
    d->set_ed25519(std::string(32, 'k'));
    d->set_name(std::string(40, 'n'));
  }
  for (int i = 0; i < 256; ++i) l.add_revoked(std::string(32, 'r'));
  return l;
}

TEST(OwnDevices, LimitsAreInclusive) { EXPECT_TRUE(check_own_devices(good_list())); }

TEST(OwnDevices, RefusedWhole) {
  const std::vector<std::pair<const char*, void (*)(v1::OwnDevices&)>> bad = {
      {"33 devices", [](v1::OwnDevices& l) { *l.add_devices() = l.devices(0); }},
      {"41-byte name", [](v1::OwnDevices& l) { l.mutable_devices(3)->set_name(std::string(41, 'n')); }},
      {"31-byte revoked key", [](v1::OwnDevices& l) { l.set_revoked(7, std::string(31, 'r')); }},
      {"257 revoked", [](v1::OwnDevices& l) { l.add_revoked(std::string(32, 'r')); }},
      {"format 2", [](v1::OwnDevices& l) { l.set_format(2); }},
      {"format 0", [](v1::OwnDevices& l) { l.set_format(0); }},
      {"short device key", [](v1::OwnDevices& l) { l.mutable_devices(0)->set_ed25519("x"); }},
      {"no signer key", [](v1::OwnDevices& l) { l.clear_signer_ed25519(); }},
  };
  for (const auto& [name, breakit] : bad) {
    v1::OwnDevices l = good_list();
    breakit(l);
    EXPECT_FALSE(check_own_devices(l)) << name;
  }
}

TEST(Linking, ApproveTrimsTheName) {
  EXPECT_EQ(build_link_approve("id", "  Laptop \n", "sealed").name(), "Laptop");
  v1::LinkProvision p;
  stamp_link_provision(p);
  EXPECT_EQ(p.version(), 1);
}

}  // namespace
}  // namespace orlind::proto
