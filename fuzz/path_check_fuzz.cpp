// Paths as "files.download" and "files.upload" get them, checked against one allowed folder of a
// small tree made at start: a link inside it pointing out, a link loop, a sibling whose name
// begins with the allowed folder's. A path the check lets through must, with every link
// resolved, lie inside the allowed folder; a refusal is a refusal or a file-system error, never
// anything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "desktop/path_confinement.hpp"
#include "protocol/agent_error.hpp"

namespace fs = std::filesystem;

namespace {

struct Tree {
  fs::path root;
  fs::path allowed;

  Tree() {
    std::string pattern = (fs::temp_directory_path() / "kelvo-path-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = fs::canonical(pattern);
    allowed = root / "Docs";
    fs::create_directories(allowed / "sub");
    fs::create_directories(root / "Docs2");
    fs::create_directories(root / "outside");
    fs::create_symlink("../outside", allowed / "out");
    fs::create_symlink("sub", allowed / "in");
    fs::create_symlink("loop", allowed / "loop");
    fs::create_symlink(root / "Docs2", allowed / "sub" / "sibling");
    fs::current_path(allowed);
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

bool inside(const fs::path& path, const fs::path& folder) {
  const std::string text = path.string();
  const std::string prefix = folder.string();
  return text == prefix ||
         (text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0 &&
          text[prefix.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Tree tree;
  if (size == 0) return 0;
  const bool mustExist = (data[0] & 1) != 0;
  const std::string path(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<fs::path> roots{tree.allowed};
  try {
    const auto confined = kelvo::confinePath(path, mustExist, roots);
    for (const auto& part : confined.standardised) {
      if (part == "." || part == "..") std::abort();
    }
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(confined.tested, ec);
    if (ec || !inside(resolved, tree.allowed)) std::abort();
  } catch (const kelvo::AgentErrorException& e) {
    if (e.error() != kelvo::AgentError::invalidRequest &&
        e.error() != kelvo::AgentError::scopeDenied) {
      std::abort();
    }
  } catch (const kelvo::DetailedAgentError& e) {
    if (e.error != kelvo::AgentError::scopeDenied) std::abort();
  } catch (const fs::filesystem_error&) {
  }
  return 0;
}
