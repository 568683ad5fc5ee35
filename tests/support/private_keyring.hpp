#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <signal.h>
#include <sys/stat.h>

#include "support/piped_process.hpp"

namespace kelvo::testing {

// A D-Bus session bus of its own, for what the program does with the owner's keyring: no Secret
// Service answers on it until startKeyring() runs a gnome-keyring whose login collection opens
// with kPassword. With `withPrompter` the bus starts the keyring's prompter (gcr-prompter, on this
// process's display, in the C locale) when the keyring asks the owner something; without, its
// prompts end unanswered. Programs on it keep the desktop's accessibility bus (env()). The
// keyring keeps its files in `folder`. Everything started here is stopped by pid; the prompter
// ends with the bus.
class PrivateKeyring {
 public:
  static constexpr std::string_view kPassword = "kelvotest";
  // The title of the prompter's window that asks for the login collection's password.
  static constexpr std::string_view kUnlockPromptTitle = "Unlock Login Keyring";

  PrivateKeyring(const std::filesystem::path& folder, bool withPrompter) : folder_(folder) {
    namespace fs = std::filesystem;
    for (const char* sub : {"data", "runtime", "home", "services"})
      fs::create_directories(folder / sub);
    ::chmod((folder / "runtime").c_str(), 0700);
    const auto startable = [&](const std::string& name, const std::string& program) {
      std::ofstream(folder / "services" / (name + ".service"))
          << "[D-BUS Service]\nName=" << name << "\nExec=" << program << "\n";
    };
    if (withPrompter) {
      startable("org.gnome.keyring.SystemPrompter", "/usr/libexec/gcr-prompter");
      startable("org.gnome.keyring.PrivatePrompter", "/usr/libexec/gcr-prompter");
    }
    std::ofstream(folder / "bus.conf") << busConfig(folder / "bus", folder / "services");
    bus_ = std::make_unique<PipedProcess>(
        std::vector<std::string>{"dbus-daemon", "--nofork", "--print-address=1",
                                 "--config-file=" + (folder / "bus.conf").string()},
        false, true, std::map<std::string, std::string>{{"LC_ALL", "C"}, {"LANGUAGE", ""}});
    if (bus_->started()) address_ = bus_->readLine();
    // The address this process's session bus gives, "('unix:path=...',)"; a bus of this
    // object's own would start a second accessibility bus, which takes over the display's.
    accessibilityBus_ =
        quoted(runProgram({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                           "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"})
                   .text);
  }
  ~PrivateKeyring() {
    stopKeyring();
    bus_.reset();
  }
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  bool started() const { return !address_.empty(); }
  const std::string& address() const { return address_; }
  // The environment that puts a program on this bus, with the desktop's accessibility bus.
  std::map<std::string, std::string> env() const {
    std::map<std::string, std::string> env{{"DBUS_SESSION_BUS_ADDRESS", address_}};
    if (!accessibilityBus_.empty()) env["AT_SPI_BUS_ADDRESS"] = accessibilityBus_;
    return env;
  }

  // Runs the keyring, its login collection unlocked (created at the first start), or locked as
  // a login that did not unlock it leaves it; true once it answers on the bus.
  bool startKeyring(bool unlocked = true) {
    auto env = this->env();
    env["XDG_DATA_HOME"] = (folder_ / "data").string();
    env["XDG_RUNTIME_DIR"] = (folder_ / "runtime").string();
    env["HOME"] = (folder_ / "home").string();
    std::vector<std::string> argv{"gnome-keyring-daemon", "--foreground", "--components=secrets"};
    if (unlocked) argv.insert(argv.begin() + 2, "--unlock");
    keyring_ = std::make_unique<PipedProcess>(argv, true, false, env);
    if (unlocked) keyring_->write(kPassword);
    keyring_->closeInput();
    return keyring_->started() &&
           gdbus({"wait", "--session", "--timeout", "60", "org.freedesktop.secrets"});
  }
  void stopKeyring() {
    resumeKeyring();
    keyring_.reset();
  }
  // Stops the running keyring in its tracks: it keeps its name on the bus but answers nothing
  // until resumeKeyring().
  bool pauseKeyring() { return keyring_ && ::kill(keyring_->pid(), SIGSTOP) == 0; }
  bool resumeKeyring() { return keyring_ && ::kill(keyring_->pid(), SIGCONT) == 0; }

  // Stores `token` as the program's machine token, as another program of the owner would.
  bool storeToken(const std::string& token) {
    PipedProcess store({"secret-tool", "store", "--label=KelvoAgent machine_token", "service",
                        "dev.kelvo.agent", "account", "machine_token"},
                       true, false, env());
    store.write(token);
    store.closeInput();
    return store.wait() == 0;
  }

  // Locks the login collection (the Secret Service's Lock).
  bool lock() {
    return gdbus({"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                  "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                  "['/org/freedesktop/secrets/collection/login']"});
  }

 private:
  // The text between the first and the last quote of gdbus's answer "('text',)".
  static std::string quoted(const std::string& reply) {
    const auto open = reply.find('\'');
    const auto close = reply.rfind('\'');
    if (open == std::string::npos || close <= open) return {};
    return reply.substr(open + 1, close - open - 1);
  }

  // A bus that starts nothing but what `services` names.
  static std::string busConfig(const std::filesystem::path& socket,
                               const std::filesystem::path& services) {
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" +
           socket.string() + R"(</listen>
  <servicedir>)" +
           services.string() +
           R"(</servicedir>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
  }

  bool gdbus(std::vector<std::string> args) const {
    args.insert(args.begin(), "gdbus");
    return runProgram(args, env()).status == 0;
  }

  std::filesystem::path folder_;
  std::unique_ptr<PipedProcess> bus_;
  std::string address_;
  std::string accessibilityBus_;
  std::unique_ptr<PipedProcess> keyring_;
};

}  // namespace kelvo::testing
