#pragma once
// A GoogleTest fixture that gives each test its own service instance on fresh
// ephemeral ports, so tests may run in parallel. Only test programs include it.
#include <gtest/gtest.h>

#include <memory>

#include "service.h"

namespace orlind::testsvc {

class ServiceFixture : public ::testing::Test {
 protected:
  // Override to start the instance with other settings.
  virtual Options service_options() const { return {}; }

  void SetUp() override {
    auto started = TestService::start(service_options());
    ASSERT_TRUE(started.has_value()) << started.error().message;
    service_ = std::move(*started);
  }

  void TearDown() override { service_.reset(); }

  TestService& service() { return *service_; }

 private:
  std::unique_ptr<TestService> service_;
};

}  // namespace orlind::testsvc
