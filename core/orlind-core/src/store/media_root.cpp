#include "store/media_root.h"

#include <optional>
#include <vector>

#include "util/utf8.h"

namespace orlind::store::media_root {

namespace {

constexpr std::string_view current_prefix = "orlind-";
constexpr std::string_view older_prefix = "vexon-";

// The root's last component, ignoring trailing separators; none when there is
// no usable name.
std::optional<std::string_view> last_component(std::string_view root) {
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  const auto slash = root.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? root : root.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || !util::is_valid_utf8(name))
    return std::nullopt;
  return name;
}

std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

std::string rebase(std::string_view stored, const std::filesystem::path& root) {
  const std::string& root_text = root.native();
  const auto name = last_component(root_text);
  if (!name) return std::string(stored);
  if (stored.starts_with(root_text)) return std::string(stored);

  std::optional<std::string> twin;
  if (name->starts_with(current_prefix)) {
    twin = std::string(older_prefix) + std::string(name->substr(current_prefix.size()));
  }
  const auto parts = split(stored);
  std::size_t match = parts.size();
  for (std::size_t i = parts.size(); i-- > 0;) {
    if (parts[i] == *name || (twin && parts[i] == *twin)) {
      match = i;
      break;
    }
  }
  if (match >= parts.size() || match + 1 == parts.size()) return std::string(stored);
  for (std::size_t i = match + 1; i < parts.size(); ++i) {
    if (parts[i].empty() || parts[i] == "." || parts[i] == "..") return std::string(stored);
  }

  std::string_view base = root_text;
  while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.remove_suffix(1);
  const char sep = root_text.find('/') != std::string::npos    ? '/'
                   : root_text.find('\\') != std::string::npos ? '\\'
                                                               : '/';
  std::string out(base);
  for (std::size_t i = match + 1; i < parts.size(); ++i) {
    out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace orlind::store::media_root
