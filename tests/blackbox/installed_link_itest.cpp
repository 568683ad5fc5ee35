// The installed program, started by a "kelvo:" link through its installed desktop entry: this
// build is installed under a scratch prefix, the entry is made the link handler of a private
// desktop configuration, and the desktop's opener opens the link.
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <boost/json/parse.hpp>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include "blackbox_support.hpp"
#include "platform/localization.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A program found on PATH, or nothing.
std::optional<fs::path> onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder) / name;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// The processes whose executable is `program`.
std::vector<pid_t> running(const fs::path& program) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unreadable;
    if (fs::read_symlink(entry.path() / "exe", unreadable) == program) {
      found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
  }
  return found;
}

// True once `pid` has ended (reaped when it is our child, its exit status then in `status`;
// else gone or a zombie).
bool ended(pid_t pid, int* status = nullptr) {
  int raw = 0;
  const pid_t done = ::waitpid(pid, &raw, WNOHANG);
  if (done == pid) {
    if (status != nullptr) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return true;
  }
  if (done == 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, command, state;
  if (!(stat >> pidText >> command >> state)) return true;
  return state == "Z";
}

class InstalledLinkTest : public BlackBoxTest {
 protected:
  InstalledLinkTest() {
    // The opener exits once it has started the handler: the handler becomes our child, so it
    // can be stopped and reaped here.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  }

  ~InstalledLinkTest() override {
    for (const pid_t pid : running(program)) {
      ::kill(pid, SIGKILL);
      waitFor([pid] { return ended(pid); }, 5s);
    }
  }

  // Installs this build under `prefix` with the install rules; the exit status.
  std::optional<int> install() {
    AgentProcess cmake({"--install", KELVO_BINARY_DIR, "--prefix", prefix.string()}, {},
                       dir.path() / "install.log", KELVO_CMAKE_COMMAND);
    return cmake.wait(120s);
  }

  // What the installer's output said.
  std::string installLog() const {
    std::ifstream file(dir.path() / "install.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  const fs::path prefix = dir.path() / "prefix";
  const fs::path program = prefix / "libexec/kelvo-agent/KelvoAgent";
};

TEST_F(InstalledLinkTest, TheDesktopsOpenerStartsTheInstalledProgramWhichResolvesTheLink) {
  const auto gio = onPath("gio");
  ASSERT_TRUE(gio) << "gio (libglib2.0-bin) is not installed";
  ASSERT_EQ(install(), 0) << installLog();
  ASSERT_TRUE(fs::exists(prefix / "share/applications/dev.kelvo.agent.desktop"));

  // A private desktop configuration, as the owner's would be once the package is installed:
  // the installed entry found among the system's, and made the link handler.
  const fs::path config = dir.path() / "config";
  fs::create_directories(config);
  std::ofstream(config / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/kelvo=dev.kelvo.agent.desktop\n";
  fs::create_directories(dir.path() / "data");
  settings(R"({"kelvo.welcomeSeen": true})");
  service.route("POST", "/machines/link/resolve", 200,
                R"({"platform": {"name": "Acme"}, "requestedScopes": ["screen"],
                    "machineToken": "new-token"})");
  auto environment = env;
  environment.erase("KELVO_SIM_SCENARIO");
  environment.erase("KELVO_SIM_CONTROL");
  environment["KELVO_BACKEND"] = "linux";
  environment["XDG_CONFIG_HOME"] = config.string();
  environment["XDG_DATA_HOME"] = (dir.path() / "data").string();
  environment["XDG_DATA_DIRS"] = (prefix / "share").string() + ":/usr/local/share:/usr/share";
  // The program checks where it runs from against the install location it was built for; the
  // scratch prefix stands in for it, so the installed program finds itself in place.
  environment["KELVO_SKIP_LOCATION_CHECK"] = "";
  environment["KELVO_INSTALLED_PROGRAM"] = program.string();

  process = std::make_unique<AgentProcess>(
      std::vector<std::string>{"open", "kelvo://link?token=tok-installed"}, environment,
      dir.path() / "agent.log", *gio);
  EXPECT_EQ(process->wait(20s), 0) << process->output();

  const auto resolve = service.waitForHttpRequest(0, 20s);
  ASSERT_TRUE(resolve) << process->output();
  EXPECT_EQ(resolve->target, "/machines/link/resolve");
  EXPECT_EQ(boost::json::parse(resolve->body).as_object()["token"], "tok-installed");
  // The program's output goes where the opener's went.
  EXPECT_TRUE(says(L("terminal.link.resolved", "Acme"))) << process->output();
  const auto started = running(program);
  ASSERT_EQ(started.size(), 1u) << process->output();

  // Stopped as the session ends it; nothing keeps running.
  ::kill(started[0], SIGTERM);
  int status = -1;
  EXPECT_TRUE(waitFor([&] { return ended(started[0], &status); }, 20s)) << process->output();
  EXPECT_EQ(status, 0) << process->output();
  EXPECT_TRUE(running(program).empty());
}

}  // namespace
}  // namespace kelvo::testing
