#pragma once
// The answers of "/download/<name>" for the packages of release_packages.h: served from
// the connection itself, so a body can be cut or held silent half-way.
#include <string_view>

#include "session.h"

namespace orlind::testsvc {

bool is_package_target(const Hub& hub, std::string_view target);
void start_package_answer(PlainStream stream, Request request, Hub& hub);
void start_package_answer(TlsStream stream, Request request, Hub& hub);

}  // namespace orlind::testsvc
