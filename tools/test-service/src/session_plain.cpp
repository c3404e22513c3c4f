#include "session_stream.h"

namespace orlind::testsvc {

void start_session(PlainStream stream, Request request, Hub& hub) {
  std::make_shared<detail::Session<PlainStream>>(std::move(stream), hub)->run(std::move(request));
}

}  // namespace orlind::testsvc
