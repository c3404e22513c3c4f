#pragma once

namespace orlind::crypto {

// Initialises libsodium once per process. Every function of this module calls it, so callers
// never need to; the core's start-up may call it early. A failure to initialise (no entropy
// source) leaves nothing safe to do and aborts the process.
void ensure_sodium();

}  // namespace orlind::crypto
