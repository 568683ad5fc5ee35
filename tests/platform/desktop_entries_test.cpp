#include "platform/desktop_entries.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kelvo::platform {
namespace {

namespace fs = std::filesystem;

class DesktopEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(user_ / "applications");
    fs::create_directories(system_ / "applications/vendor");
    entry(user_, "org.example.Editor", "Name=My Editor\nExec=editor %F\n");
    entry(system_, "org.example.Editor", "Name=System Editor\nExec=editor\n");
    entry(system_, "debian-xterm", "Name=XTerm\nExec=xterm\nStartupWMClass=XTerm\n");
    entry(system_, "debian-uxterm", "Name=UXTerm\nExec=uxterm\nStartupWMClass=UXTerm\n");
    entry(system_, "vendor/tool", "Name=Tool\nExec=env A=1 B=2 \"/opt/my tools/tool\" --x\n");
    entry(system_, "gone", "Name=Gone\nExec=gone\nHidden=true\n");
    entry(system_, "link", "Name=Link\nURL=https://example.com\n", "Link");
    entry(system_, "Calc", "Name=Calculator\nExec=calc-bin\n");
    index_ = DesktopEntryIndex::load({user_, system_, temp_.path() / "missing"});
  }

  static void entry(const fs::path& dir, const std::string& id, const std::string& body,
                    const std::string& type = "Application") {
    std::ofstream(dir / "applications" / (id + ".desktop"))
        << "# comment\n[Desktop Entry]\nType=" << type << "\n"
        << body << "[Desktop Action other]\nName=Other\nExec=other\n";
  }

  kelvo::testing::TempDir temp_{"kelvo-desktop-entries"};
  fs::path user_ = temp_.path() / "user";
  fs::path system_ = temp_.path() / "system";
  DesktopEntryIndex index_;
};

TEST_F(DesktopEntriesTest, ReadsApplicationEntriesWithTheFirstFolderWinning) {
  EXPECT_EQ(index_.size(), 5u);  // Hidden and Link entries left out
  EXPECT_EQ(index_.byId("org.example.Editor")->name, "My Editor");
  const auto* tool = index_.byId("vendor-tool");
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->executable, "tool");
  // Keys of other groups do not leak into the entry.
  EXPECT_EQ(index_.byId("debian-xterm")->executable, "xterm");
}

TEST_F(DesktopEntriesTest, WindowsAreNamedByEntryThenClassThenProgram) {
  struct Case {
    const char* name;
    WindowIdentity window;
    std::optional<std::string> bundleId;
  };
  const std::vector<Case> cases = {
      {"GTK application id", {"org.example.Editor", "x", "X", "x"}, "org.example.Editor"},
      {"unknown GTK id falls through to the class",
       {"org.none", "xterm", "XTerm", {}},
       "debian-xterm"},
      {"StartupWMClass by instance first", {{}, "UXTerm", "XTerm", {}}, "debian-uxterm"},
      {"entry id equal to the class, any case", {{}, "calc", "CALC", {}}, "Calc"},
      {"program name", {{}, {}, {}, "tool"}, "vendor-tool"},
      {"no entry: the class", {{}, "foo", "Foo", "foo-bin"}, "Foo"},
      {"no entry and no class: the program", {{}, {}, {}, "foo-bin"}, "foo-bin"},
      {"nothing known", {{}, {}, {}, {}}, std::nullopt},
      {"hidden entries never match", {{}, {}, {}, "gone"}, "gone"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(index_.bundleId(c.window), c.bundleId) << c.name;
  }
}

}  // namespace
}  // namespace kelvo::platform
