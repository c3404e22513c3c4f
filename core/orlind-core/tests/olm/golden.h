// Reading the golden files of tests/olm/data.
#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/bytes.h"

namespace orlind::crypto::olm::testing {

inline std::string read_data(const std::string& name) {
  std::ifstream in(std::string(ORLIND_TEST_DATA_DIR) + "/" + name);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Golden files give hex as JSON text.
inline std::vector<std::uint8_t> unhex(const std::string& h) { return test_support::unhex(h); }

// The keys of an object in their written order.
inline std::vector<std::string> keys_of(const nlohmann::ordered_json& j) {
  std::vector<std::string> out;
  for (auto& [k, v] : j.items()) out.push_back(k);
  return out;
}

}  // namespace orlind::crypto::olm::testing
