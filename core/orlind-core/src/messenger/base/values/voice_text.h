// The words of a voice note as this device's recogniser heard them, apart from their keeping.
#pragma once

#include <string>

namespace orlind::messenger::media {

struct VoiceText {
  std::string text;
  bool cut = false;  // heard only the start of the note
};

}  // namespace orlind::messenger::media
