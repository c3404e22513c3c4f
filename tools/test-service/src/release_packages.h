#pragma once
// Release packages for the app's updater: GET "/download/<name>" of a file a test put
// there, whole (200) or from a byte on ("Range: bytes=N-", 206 with Content-Range), so a
// download can resume. Faults for the next requests of a path make the answer misbehave:
//   cut     sends the head of the whole answer, then `at` bytes of body, then closes
//   stall   sends the head and `at` bytes of body, then holds the connection silent
//   whole   ignores the range and answers 200 with the whole file
//   extra   appends `at` bytes of "x" beyond the file's end (a wrong announced size)
//   status  answers `status` with an empty body
// Every request's range header is recorded, in arrival order ("" for none). Only paths a
// test put a file at are answered here; "/download/latest.json" stays the hub's document.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orlind::testsvc {

struct PackageFault {
  enum class Kind { cut, stall, whole, extra, status };
  Kind kind = Kind::cut;
  std::uint64_t at = 0;
  unsigned status = 503;
};

struct ReleasePackages {
  std::map<std::string, std::string, std::less<>> files;  // path -> bytes
  std::map<std::string, std::deque<PackageFault>, std::less<>> faults;
  std::map<std::string, std::vector<std::string>, std::less<>> ranges;
};

}  // namespace orlind::testsvc
