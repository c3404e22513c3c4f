#include "util/channel.h"

namespace orlind::util {

const char* recv_error_text(RecvError e) {
  switch (e) {
    case RecvError::timeout:
      return "timed out";
    case RecvError::empty:
      return "nothing received";
    case RecvError::disconnected:
      return "channel disconnected";
  }
  return "unknown";
}

}  // namespace orlind::util
