#include "desktop/file_access.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "desktop/await_task.hpp"
#include "protocol/agent_error.hpp"
#include "support/temp_dir.hpp"

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using testing::awaitTask;

std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The layout: <tmp>/home/Projects is the root; beside it Projects2, and <tmp>/outside with a
// secret. Links inside the root point outside; <tmp>/linkToRoot points at the root.
class FileAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* home = std::getenv("HOME");
    if (home != nullptr) savedHome_ = home;
    ::setenv("HOME", (base_ / "home").c_str(), 1);
    fs::create_directories(root_);
    fs::create_directories(base_ / "home/Projects2");
    fs::create_directories(outside_);
    std::ofstream(outside_ / "secret.txt") << "secret";
    std::ofstream(root_ / "inside.txt") << "inside";
    fs::create_symlink(outside_ / "secret.txt", root_ / "toSecret");
    fs::create_symlink(outside_, root_ / "toOutside");
    fs::create_symlink(outside_ / "planted.txt", root_ / "dangling");
    fs::create_symlink(root_, base_ / "linkToRoot");
  }
  void TearDown() override {
    if (savedHome_) {
      ::setenv("HOME", savedHome_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

  std::string read(const std::string& path) { return awaitTask(io_, files_.read(path)); }
  void write(const std::string& path, const std::string& data) {
    awaitTask(io_, files_.write(path, data));
  }
  template <class F>
  std::optional<AgentError> refusal(F&& operation) {
    try {
      operation();
      return std::nullopt;
    } catch (const AgentErrorException& e) {
      return e.error();
    } catch (const DetailedAgentError& e) {
      return e.error;
    }
  }
  // The refusal of a path outside every root: the fixed message, and `reason` in its details.
  template <class F>
  void expectOutside(F&& operation, const char* reason) {
    try {
      operation();
      ADD_FAILURE() << "not refused";
    } catch (const DetailedAgentError& e) {
      EXPECT_EQ(e, DetailedAgentError(AgentError::scopeDenied,
                                      "The connection does not have the required permission",
                                      {{"reason", reason}}));
    }
  }

  kelvo::testing::TempDir temp_{"kelvo-files"};
  // Resolved, so expectations compare with what the code resolves.
  const fs::path base_ = fs::canonical(temp_.path());
  const fs::path root_ = base_ / "home/Projects";
  const fs::path outside_ = base_ / "outside";
  std::optional<std::string> savedHome_;
  boost::asio::io_context io_;
  FileAccess files_{{root_}, io_.get_executor()};
};

TEST_F(FileAccessTest, WritesCannotEscapeTheRoot) {
  const std::string root = root_.string();
  struct Case {
    std::string path;
    AgentError refusal;
  };
  const std::vector<Case> cases = {
      {root + "/../../outside/climbed.txt", AgentError::scopeDenied},
      {root + "/toSecret", AgentError::scopeDenied},
      {root + "/toOutside/direct.txt", AgentError::scopeDenied},
      {root + "/toOutside/new/sub/deep.txt", AgentError::scopeDenied},
      {(base_ / "home/Projects2/sibling.txt").string(), AgentError::scopeDenied},
      {"~/Projects2/sibling.txt", AgentError::scopeDenied},
      {"relative.txt", AgentError::scopeDenied},
      {"", AgentError::invalidRequest},
      {root + "/a" + '\0' + "/../../../outside/nul.txt", AgentError::invalidRequest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(refusal([&] { write(c.path, "agent"); }), c.refusal);
    if (c.refusal == AgentError::scopeDenied) {
      expectOutside([&] { write(c.path, "agent"); }, kOutsideAllowedFolders);
    }
  }
  EXPECT_EQ(contentOf(outside_ / "secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(outside_ / "climbed.txt"));
  EXPECT_FALSE(fs::exists(outside_ / "direct.txt"));
  EXPECT_FALSE(fs::exists(outside_ / "new"));
  EXPECT_FALSE(fs::exists(base_ / "home/Projects2/sibling.txt"));
}

TEST_F(FileAccessTest, ReadsCannotEscapeTheRoot) {
  const std::string root = root_.string();
  EXPECT_EQ(refusal([&] { read(root + "/toSecret"); }), AgentError::scopeDenied);
  EXPECT_EQ(refusal([&] { read(root + "/toOutside/secret.txt"); }), AgentError::scopeDenied);
  EXPECT_EQ(refusal([&] { read(root + "/../../outside/secret.txt"); }), AgentError::scopeDenied);
  // A missing path is refused as such before the folder test, inside a root or not.
  EXPECT_EQ(refusal([&] { read(root + "/missing.txt"); }), AgentError::invalidRequest);
  EXPECT_EQ(refusal([&] { read((outside_ / "missing.txt").string()); }),
            AgentError::invalidRequest);
}

TEST_F(FileAccessTest, WritesInsideTheRootCreateMissingFoldersAndReplaceFiles) {
  write("~/Projects/tilde.txt", "by tilde");
  EXPECT_EQ(contentOf(root_ / "tilde.txt"), "by tilde");
  EXPECT_EQ(read("~/Projects/tilde.txt"), "by tilde");

  write((root_ / "new/sub/deep.txt").string(), "deep");
  EXPECT_EQ(contentOf(root_ / "new/sub/deep.txt"), "deep");

  write((root_ / "inside.txt").string(), "replaced");
  EXPECT_EQ(read((root_ / "inside.txt").string()), "replaced");
  write((root_ / "inside.txt").string(), "");
  EXPECT_EQ(read((root_ / "inside.txt").string()), "");

  // A dangling link is replaced by the file; its target outside stays absent.
  write((root_ / "dangling").string(), "here");
  EXPECT_FALSE(fs::is_symlink(root_ / "dangling"));
  EXPECT_FALSE(fs::exists(outside_ / "planted.txt"));

  // No temporary file is left behind.
  for (const auto& item : fs::directory_iterator(root_)) {
    EXPECT_EQ(item.path().filename().string().find(".kelvo-write"), std::string::npos);
  }
}

TEST_F(FileAccessTest, RootsReachedThroughLinksWorkWithAndWithoutTheLink) {
  const std::string viaLink = (base_ / "linkToRoot").string();
  EXPECT_EQ(read(viaLink + "/inside.txt"), "inside");
  write(viaLink + "/linked.txt", "linked");
  EXPECT_EQ(contentOf(root_ / "linked.txt"), "linked");
  // resolve() answers the standardised path with its links as written.
  EXPECT_EQ(awaitTask(io_, files_.resolve(viaLink + "/a/..//b.txt", false)),
            fs::path(viaLink + "/b.txt"));

  awaitTask(io_, files_.setRoots({base_ / "linkToRoot"}));
  EXPECT_EQ(read((root_ / "inside.txt").string()), "inside");
  write((root_ / "fresh.txt").string(), "fresh");
  EXPECT_EQ(read(viaLink + "/fresh.txt"), "fresh");
  EXPECT_EQ(refusal([&] { read(viaLink + "/toSecret"); }), AgentError::scopeDenied);
}

// What another process does between the test of a path and its use: the walk from the root
// meets the link it put in place of a tested folder, and refuses it.
TEST_F(FileAccessTest, AFolderSwappedForALinkAfterTheTestIsRefused) {
  fs::create_directories(root_ / "sub/deeper");
  std::ofstream(root_ / "sub/deeper/file.txt") << "inside";
  for (const bool create : {false, true}) {
    SCOPED_TRACE(create ? "writing" : "reading");
    const ConfinedPath tested =
        confinePath((root_ / "sub/deeper/file.txt").string(), !create, {root_});
    EXPECT_EQ(tested.root, root_);
    EXPECT_EQ(tested.below, fs::path("sub/deeper/file.txt"));
    fs::rename(root_ / "sub", root_ / "held");
    fs::create_symlink(outside_, root_ / "sub");
    fs::create_directories(outside_ / "deeper");
    EXPECT_EQ(refusal([&] { openConfinedFolder(tested, create); }), AgentError::scopeDenied);
    fs::remove(root_ / "sub");
    fs::rename(root_ / "held", root_ / "sub");
    // Back in place, the same walk reaches the folder.
    const base::UniqueFd folder = openConfinedFolder(tested, create);
    struct stat seen {
    }, real{};
    ASSERT_EQ(::fstat(folder.get(), &seen), 0);
    ASSERT_EQ(::stat((root_ / "sub/deeper").c_str(), &real), 0);
    EXPECT_EQ(seen.st_ino, real.st_ino);
  }
  EXPECT_FALSE(fs::exists(outside_ / "deeper/file.txt"));
}

TEST_F(FileAccessTest, SizeLimitIsOneHundredMebibytesBothWays) {
  const auto big = root_ / "big.bin";
  {
    std::ofstream(big).close();
    fs::resize_file(big, FileAccess::kMaxBytes);  // sparse, quick to make
  }
  EXPECT_EQ(read(big.string()).size(), FileAccess::kMaxBytes);
  fs::resize_file(big, FileAccess::kMaxBytes + 1);
  EXPECT_EQ(refusal([&] { read(big.string()); }), AgentError::invalidRequest);

  std::string data(FileAccess::kMaxBytes, 'x');
  write((root_ / "max.bin").string(), data);
  EXPECT_EQ(fs::file_size(root_ / "max.bin"), FileAccess::kMaxBytes);
  data.push_back('x');
  // Too long is refused before the path is looked at, even outside every root.
  EXPECT_EQ(refusal([&] { write((outside_ / "huge.bin").string(), data); }),
            AgentError::invalidRequest);
}

TEST_F(FileAccessTest, FoldersAndPipesFailWithTheFileSystemsError) {
  EXPECT_THROW(write(root_.string(), "x"), std::system_error);
  fs::create_directories(root_ / "folder");
  EXPECT_THROW(write((root_ / "folder").string(), "x"), std::system_error);
  EXPECT_TRUE(fs::is_directory(root_ / "folder"));
  EXPECT_THROW(read((root_ / "folder").string()), std::system_error);
  // A pipe nobody writes to would block the reader for ever.
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
  EXPECT_THROW(read((root_ / "pipe").string()), std::system_error);
}

TEST_F(FileAccessTest, WithoutRootsEverythingIsOutside) {
  awaitTask(io_, files_.setRoots({}));
  EXPECT_TRUE(awaitTask(io_, files_.roots()).empty());
  EXPECT_EQ(refusal([&] { write((root_ / "x.txt").string(), "x"); }), AgentError::scopeDenied);
  EXPECT_EQ(refusal([&] { read((root_ / "inside.txt").string()); }), AgentError::scopeDenied);
  // The agent learns that no folder is allowed at all, not merely that its path is outside.
  expectOutside([&] { write((root_ / "x.txt").string(), "x"); }, kNoAllowedFolders);
  expectOutside([&] { read((root_ / "inside.txt").string()); }, kNoAllowedFolders);

  // The file system's root as a root holds every path.
  awaitTask(io_, files_.setRoots({"/"}));
  EXPECT_EQ(read((outside_ / "secret.txt").string()), "secret");
}

}  // namespace
}  // namespace kelvo
