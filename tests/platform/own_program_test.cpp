// Which desktop-entry commands start this program: by its name, by its file through links, or
// through a script that names it; and which do not.
#include "platform/own_program.hpp"

#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kelvo::platform {
namespace {

namespace fs = std::filesystem;
using kelvo::testing::TempDir;

fs::path executable(const TempDir& dir, const std::string& name, const std::string& text) {
  const fs::path file = dir.write(name, text);
  fs::permissions(file, fs::perms::owner_all);
  return file;
}

TEST(OwnProgram, TellsTheCommandsThatStartThisProgram) {
  TempDir dir;
  fs::create_directories(dir.path() / "build");
  fs::create_directories(dir.path() / "bin");
  // This program, under a name of a build's choosing.
  const fs::path own = executable(dir, "build/kelvo-test-program",
                                  "\x7f"
                                  "ELF");
  const fs::path bin = dir.path() / "bin";
  fs::create_symlink(own, bin / "agent-copy");
  fs::create_hard_link(own, bin / "hard-copy");
  fs::create_symlink(own, bin / "KelvoAgent");
  executable(dir, "bin/launcher", "#!/bin/sh\nexec '" + own.string() + "' \"$@\"\n");
  executable(dir, "bin/named-launcher", "#!/bin/sh\nexec /opt/kelvo/KelvoAgent \"$@\"\n");
  executable(dir, "bin/editor",
             "\x7f"
             "ELF");
  executable(dir, "bin/other-script",
             "#!/bin/sh\ncat /opt/KelvoAgent.info.json\nexec /opt/KelvoAgent-build/x \"$@\"\n");
  executable(dir, "bin/binary-naming-it",
             "\x7f"
             "ELF " +
                 own.string());
  const OwnProgram program({own}, "relative:" + bin.string());

  struct Case {
    std::string exec;
    bool starts;
  };
  const Case cases[] = {
      {"KelvoAgent %u", true},             // bare, found on the search path
      {"/opt/other/KelvoAgent %u", true},  // another copy, by its name
      {"\"/opt/my apps/KelvoAgent\" %u", true},
      {"env KELVO_SKIP_LOCATION_CHECK=1 /old/KelvoAgent %u", true},
      {"sh -c 'exec KelvoAgent \"$0\"' %u", true},
      {own.string() + " %u", true},
      {"agent-copy %u", true},               // a link under another name
      {(bin / "hard-copy").string(), true},  // the same file
      {"launcher %u", true},                 // the build's launcher names the file
      {"env A=1 named-launcher", true},      // a script naming a copy
      {"editor %U", false},
      {"other-script %u", false},   // longer names and other files
      {"binary-naming-it", false},  // a program, not a script
      {"/opt/KelvoAgent-build/x %u", false},
      {"missing-program", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(program.startedBy(c.exec), c.starts) << c.exec;
  }
}

}  // namespace
}  // namespace kelvo::platform
