// Applications, windows and addresses through the running program on the real desktop:
// "apps.open" starts a GTK application from its desktop entry and answers once it is in front,
// "apps.list" and "windows.list" show it and an xterm by their entry ids with frames,
// "apps.activate" brings the xterm back to the front, and "urls.open" hands addresses to the
// user's default handler unchanged, asking the owner first for those that are not web addresses.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>

#include <boost/json/serialize.hpp>

#include "owner_at_desktop_support.hpp"
#include "platform/localization.hpp"
#include "url_handler_support.hpp"
#include "x_windows_support.hpp"

#include <X11/keysym.h>

namespace kelvo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using boost::json::array;
using boost::json::object;

// The entry of `list` (an "apps.list" or "windows.list" result) with `bundleId`; none without.
std::optional<object> entryOf(const object& reply, const std::string& bundleId) {
  for (const auto& value : reply.at("result").as_array()) {
    const object& entry = value.as_object();
    if (entry.at("bundleId") == bundleId.c_str()) return entry;
  }
  return std::nullopt;
}

// An application entry of the user's, in their data folder; its path.
fs::path userEntry(const std::string& id, const std::string& exec) {
  const fs::path folder = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
  fs::create_directories(folder);
  const fs::path entry = folder / (id + ".desktop");
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=" << exec
                       << "\n";
  return entry;
}

// An executable script in `folder`; its path.
fs::path script(const fs::path& folder, const std::string& name, const std::string& text) {
  const fs::path file = folder / name;
  std::ofstream(file) << text;
  fs::permissions(file, fs::perms::owner_all);
  return file;
}

// An xterm in front of the program; one connection whose policy asks before addresses other
// than web ones.
class InstalledAppsTest : public OwnerAtDesktopTest {
 protected:
  FakeConnection start() {
    return OwnerAtDesktopTest::start(R"(["screen", "input"])",
                                     {"-T", "kelvo-apps-test", "-geometry", "80x5+40+40"});
  }

  // Sends a request of the connection and waits for its reply.
  std::optional<object> ask(FakeConnection& connection, const std::string& method,
                            const std::string& params) {
    const std::string id = "r" + std::to_string(++sent_);
    send(connection, id, method, params);
    return replyTo(connection, id);
  }

 private:
  int sent_ = 0;
};

TEST_F(InstalledAppsTest, ApplicationsAreOpenedListedAndActivatedByTheirEntries) {
  FakeConnection connection = start();

  // Started from its entry; the answer comes once it is in front.
  auto opened = ask(connection, "apps.open", R"({"bundleId": "gtk3-widget-factory"})");
  const auto frontAtAnswer = activeWindowPid();
  ASSERT_TRUE(opened) << process->output();
  EXPECT_EQ(
      boost::json::serialize(*opened),
      R"({"id":"r1","result":{"ok":true,"bundleId":"gtk3-widget-factory","name":"Widget Factory"}})");

  // This program's own window is open (there is no tray here), yet it is no application to
  // work in: the list leaves it out.
  ASSERT_TRUE(waitFor(
      [&] {
        const auto pids = stackingPids();
        return std::find(pids.begin(), pids.end(), process->pid()) != pids.end();
      },
      30s))
      << process->output();
  auto apps = ask(connection, "apps.list", "{}");
  ASSERT_TRUE(apps && apps->contains("result")) << process->output();
  for (const auto& value : apps->at("result").as_array()) {
    EXPECT_NE(value.at("pid").to_number<std::int64_t>(), process->pid())
        << boost::json::serialize(value);
  }
  const auto factory = entryOf(*apps, "gtk3-widget-factory");
  ASSERT_TRUE(factory) << boost::json::serialize(*apps);
  const auto factoryPid = static_cast<pid_t>(factory->at("pid").to_number<std::int64_t>());
  struct EndFactory {
    pid_t pid;
    ~EndFactory() { ::kill(pid, SIGTERM); }
  } endFactory{factoryPid};
  EXPECT_EQ(frontAtAnswer, factoryPid) << "answered before the application was in front";
  EXPECT_EQ(factory->at("active"), true);
  const auto xterm = entryOf(*apps, "debian-xterm");
  ASSERT_TRUE(xterm) << boost::json::serialize(*apps);
  EXPECT_EQ(xterm->at("pid").to_number<std::int64_t>(), terminal->pid());
  EXPECT_EQ(xterm->at("active"), false);

  auto windows = ask(connection, "windows.list", "{}");
  ASSERT_TRUE(windows && windows->contains("result")) << process->output();
  for (const std::string id : {"gtk3-widget-factory", "debian-xterm"}) {
    SCOPED_TRACE(id);
    const auto window = entryOf(*windows, id);
    ASSERT_TRUE(window) << boost::json::serialize(*windows);
    const object& frame = window->at("frame").as_object();
    EXPECT_GT(frame.at("w").to_number<double>(), 0);
    EXPECT_GT(frame.at("h").to_number<double>(), 0);
  }
  EXPECT_EQ(entryOf(*windows, "debian-xterm")->at("title"), "kelvo-apps-test");

  // The xterm, now behind the factory, comes to the front.
  auto activated = ask(connection, "apps.activate", R"({"bundleId": "debian-xterm"})");
  ASSERT_TRUE(activated && activated->contains("result")) << process->output();
  EXPECT_EQ(activated->at("result").at("bundleId"), "debian-xterm");
  EXPECT_TRUE(waitFor([&] { return activeWindowPid() == terminal->pid(); }, 20s))
      << "_NET_ACTIVE_WINDOW names another window";
}

TEST_F(InstalledAppsTest, AddressesReachTheDefaultHandlerUnchangedOthersThanWebAfterAsking) {
  RecordingHandler handler;
  const fs::path note = dir.write("note.txt", "plain text\n");
  FakeConnection connection = start();

  // A web address opens without a question.
  const std::string web = "https://example.com/path?q=1&r=%20";
  auto reply = ask(connection, "urls.open", R"({"url": ")" + web + R"("})");
  ASSERT_TRUE(reply) << process->output();
  EXPECT_EQ(boost::json::serialize(reply->at("result")), R"({"ok":true})");
  ASSERT_TRUE(waitFor([&] { return handler.received() == web + "\n"; }, 20s)) << handler.received();

  // Another scheme asks first; allowed with Return, the address reaches the handler with its
  // spaces and accents as they were sent.
  const std::string custom = "kelvotest://host/a path/caf\xC3\xA9?q=1";
  send(connection, "c", "urls.open", R"({"url": ")" + custom + R"("})");
  answer(XK_Return);
  auto allowed = replyTo(connection, "c");
  ASSERT_TRUE(allowed) << process->output();
  EXPECT_EQ(boost::json::serialize(allowed->at("result")), R"({"ok":true})");
  ASSERT_TRUE(waitFor([&] { return handler.received() == web + "\n" + custom + "\n"; }, 20s))
      << handler.received();

  // So does a file address (a %u handler gets a local file as its address or its path, and GIO
  // passes the path).
  const std::string file = "file://" + note.string();
  send(connection, "f", "urls.open", R"({"url": ")" + file + R"("})");
  answer(XK_Return);
  auto allowedFile = replyTo(connection, "f");
  ASSERT_TRUE(allowedFile) << process->output();
  EXPECT_EQ(boost::json::serialize(allowedFile->at("result")), R"({"ok":true})");
  const std::string before = web + "\n" + custom + "\n";
  EXPECT_TRUE(waitFor(
      [&] {
        const std::string got = handler.received();
        return got == before + file + "\n" || got == before + note.string() + "\n";
      },
      20s))
      << handler.received();

  // Refused with Escape: nothing is opened.
  send(connection, "k", "urls.open", R"({"url": "kelvotest://host/refused"})");
  answer(XK_Escape);
  auto denied = replyTo(connection, "k");
  ASSERT_TRUE(denied) << process->output();
  EXPECT_EQ(boost::json::serialize(denied->at("error")),
            R"({"code":"denied_by_user","message":"The user denied the action"})");
  const std::string afterDenial = handler.received();
  // Had it been opened, the handler would have run by the time a later address arrives. That one
  // is a web address with a space and an accent: still a web address, so no question.
  const std::string later = "https://example.com/a later page/caf\xC3\xA9";
  ASSERT_TRUE(ask(connection, "urls.open", R"({"url": ")" + later + R"("})"));
  ASSERT_TRUE(waitFor([&] { return handler.received().ends_with(later + "\n"); }, 20s));
  EXPECT_EQ(handler.received(), afterDenial + later + "\n");

  // This program's own addresses are neither asked about nor opened for an agent: the start
  // they make would bring its windows forward.
  send(connection, "o", "urls.open", R"({"url": "KELVO://link?token=agent"})");
  auto own = replyTo(connection, "o");
  ASSERT_TRUE(own) << process->output();
  EXPECT_EQ(own->at("error").at("code"), "kelvo_ui_protected");
}

// Started, any entry whose command is this program hands over to it and brings its window
// forward, taking the owner's keyboard: whatever its id, it is refused and nothing starts.
TEST_F(InstalledAppsTest, NoEntryOfThisProgramIsOpenedForAnAgent) {
  // The build's own entry (scripts/register-url-scheme.sh), through its launcher, and an owner's
  // entry naming the program itself.
  const fs::path launcher = script(
      dir.path(), "KelvoAgent-build",
      "#!/bin/sh\nKELVO_SKIP_LOCATION_CHECK=1 exec '" + agentBinary().string() + "' \"$@\"\n");
  const fs::path build = userEntry("kelvo-test-build", launcher.string() + " %u");
  const fs::path own = userEntry("kelvo-test-own", agentBinary().string() + " %u");
  FakeConnection connection = start();
  for (const std::string id : {"kelvo-test-build", "kelvo-test-own"}) {
    SCOPED_TRACE(id);
    auto reply = ask(connection, "apps.open", R"({"bundleId": ")" + id + R"("})");
    ASSERT_TRUE(reply) << process->output();
    EXPECT_EQ(
        boost::json::serialize(reply->at("error")),
        R"({"code":"kelvo_ui_protected","message":"Kelvo's own interface is off limits to the agent"})");
  }
  // Had one started, its hand-over would have moved the keyboard by now.
  syncWithWindowManager();
  EXPECT_EQ(inputFocusPid(), terminal->pid());
  fs::remove(build);
  fs::remove(own);
}

// An entry that starts this program in a way nobody could tell from the entry (a script that
// runs it under another name) is opened; the starts it makes come from what the program started
// for the agent, and bring nothing forward and show nothing, a link offer included: the owner
// keeps the keyboard.
TEST_F(InstalledAppsTest, AStartOfThisProgramFromAnAgentsLaunchBringsNothingForward) {
  const fs::path helper = dir.path() / "helper";
  fs::create_symlink(agentBinary(), helper);
  const fs::path ended = dir.path() / "ended";
  const fs::path wrapper =
      script(dir.path(), "wrapper",
             "#!/bin/sh\n'" + helper.string() + "'; '" + helper.string() +
                 "' 'kelvo://link?token=AGENT'; echo $? > '" + ended.string() + "'\n");
  const fs::path entry = userEntry("kelvo-test-wrapper", wrapper.string());
  FakeConnection connection = start();

  send(connection, "w", "apps.open", R"({"bundleId": "kelvo-test-wrapper"})");
  // The start handed over to the running program and ended.
  ASSERT_TRUE(waitFor([&] { return fileText(ended) == "0\n"; }, 30s))
      << fileText(ended) << process->output();
  ASSERT_TRUE(replyTo(connection, "w")) << process->output();
  syncWithWindowManager();
  EXPECT_FALSE(waitFor([&] { return inputFocusPid() != terminal->pid(); }, 2s))
      << "the keyboard went to " << inputFocusPid().value_or(0);
  EXPECT_TRUE(says(L("terminal.agentStartIgnored"))) << process->output();
  for (const auto& request : service.httpRequests()) {
    EXPECT_EQ(request.target.find("link"), std::string::npos) << "a link began: " << request.target;
  }
  fs::remove(entry);
}

}  // namespace
}  // namespace kelvo::testing
