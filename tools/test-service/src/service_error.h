#pragma once
// Why the test service could not start or a hook could not run.
#include <string>

namespace orlind::testsvc {

enum class ServiceErrorKind {
  tls,       // making the test CA or the server context failed
  listen,    // binding or listening on 127.0.0.1 failed
  thread,    // the I/O thread could not start
  timeout,   // a hook waited for the I/O thread longer than its bound
  not_found, // the account or device a hook names does not exist
  invalid,   // a hook argument is not acceptable
  state,     // the local mode's state file could not be read or written
};

struct ServiceError {
  ServiceErrorKind kind = ServiceErrorKind::invalid;
  std::string message;
};

}  // namespace orlind::testsvc
