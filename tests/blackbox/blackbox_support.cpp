#include "blackbox_support.hpp"

#include <fstream>
#include <sstream>
#include <thread>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/base64.hpp"

namespace kelvo::testing {

BlackBoxTest::BlackBoxTest()
    : settingsFile(dir.path() / "settings.json"),
      infoFile(dir.write("info.json", R"({"KelvoGatewayURL": ")" + service.baseUrl() + R"("})")),
      scenarioFile(dir.write("scenario.json", "{}")),
      controlPipe(dir.path() / "control") {
  ::mkfifo(controlPipe.c_str(), 0600);
  env = {{"KELVO_SETTINGS_FILE", settingsFile.string()},
         {"KELVO_INFO_FILE", infoFile.string()},
         {"KELVO_SIM_SCENARIO", scenarioFile.string()},
         {"KELVO_SIM_CONTROL", controlPipe.string()}};
  service.route("POST", "/machines/link/resolve", 200, "{}");
}

BlackBoxTest::~BlackBoxTest() {
  if (process && process->wait(std::chrono::milliseconds(0)) == std::nullopt) {
    process->signal(SIGTERM);
    process->wait(std::chrono::seconds(5));
  }
}

void BlackBoxTest::scenario(const std::string& json) {
  dir.write("scenario.json", json);
}

void BlackBoxTest::settings(const std::string& json) {
  dir.write("settings.json", json);
}

std::string BlackBoxTest::linkedScenario(const std::string& token, const std::string& more) {
  return R"({"secrets": [{"service": "dev.kelvo.agent", "account": "machine_token", "value": ")" +
         token + R"("}])" + (more.empty() ? "" : ", " + more) + "}";
}

AgentProcess& BlackBoxTest::launch(std::vector<std::string> args, bool real) {
  if (!showWelcome) {
    std::ifstream file(settingsFile);
    std::stringstream text;
    text << file.rdbuf();
    boost::system::error_code ec;
    auto seeded = boost::json::parse(text.str().empty() ? "{}" : text.str(), ec);
    if (!ec && seeded.is_object()) {
      seeded.as_object()["kelvo.welcomeSeen"] = true;
      settings(boost::json::serialize(seeded));
    }
  }
  auto environment = env;
  environment["KELVO_BACKEND"] = real ? "linux" : "sim";
  if (real) {
    environment.erase("KELVO_SIM_SCENARIO");
    environment.erase("KELVO_SIM_CONTROL");
  }
  process = std::make_unique<AgentProcess>(std::move(args), environment, dir.path() / "agent.log");
  return *process;
}

bool BlackBoxTest::says(const std::string& text, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (process->output().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string dataValue(const std::string& text) {
  return R"({"$data": ")" +
         base::base64Encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}) +
         R"("})";
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::optional<boost::json::value> BlackBoxTest::storedValue(const std::string& key) const {
  std::ifstream file(settingsFile);
  std::stringstream text;
  text << file.rdbuf();
  boost::system::error_code ec;
  auto settings = boost::json::parse(text.str(), ec);
  if (ec || !settings.is_object()) return std::nullopt;
  const auto* value = settings.as_object().if_contains(key);
  if (value == nullptr) return std::nullopt;
  return *value;
}

std::optional<boost::json::value> BlackBoxTest::storedList(const std::string& key) const {
  const auto stored = storedValue(key);
  const auto* data = stored ? &*stored : nullptr;
  if (data == nullptr || !data->is_object() || !data->as_object().contains("$data")) {
    return std::nullopt;
  }
  const auto& encoded = data->as_object().at("$data").as_string();
  std::string bytes(encoded.size(), '\0');
  const int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                   reinterpret_cast<const unsigned char*>(encoded.data()),
                                   static_cast<int>(encoded.size()));
  if (size < 0) return std::nullopt;
  // The decoder counts the padding as zero bytes.
  const auto padding =
      std::count(encoded.end() - std::min<std::size_t>(2, encoded.size()), encoded.end(), '=');
  bytes.resize(static_cast<std::size_t>(size) - static_cast<std::size_t>(padding));
  boost::system::error_code ec;
  auto list = boost::json::parse(bytes, ec);
  if (ec) return std::nullopt;
  return list;
}

std::unique_ptr<AgentProcess> BlackBoxTest::launchAnother(std::vector<std::string> args) {
  auto environment = env;
  environment["KELVO_BACKEND"] = "sim";
  return std::make_unique<AgentProcess>(std::move(args), environment, dir.path() / "second.log");
}

void BlackBoxTest::control(const std::string& command) {
  const int fd = ::open(controlPipe.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string line = command + "\n";
  ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ::close(fd);
}

std::vector<boost::json::object> BlackBoxTest::objects(const FakeConnection& connection) {
  std::vector<boost::json::object> out;
  for (const auto& frame : connection.frames()) {
    if (frame.kind != FakeFrame::Kind::text) continue;
    boost::system::error_code ec;
    auto value = boost::json::parse(frame.payload, ec);
    if (!ec && value.is_object()) out.push_back(value.as_object());
  }
  return out;
}

std::optional<boost::json::object> BlackBoxTest::waitForObject(
    const FakeConnection& connection, const std::function<bool(const boost::json::object&)>& match,
    std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (const auto& object : objects(connection)) {
      if (match(object)) return object;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::optional<boost::json::object> BlackBoxTest::request(FakeConnection& connection,
                                                         const std::string& frame,
                                                         const std::string& id) {
  connection.sendText(frame);
  return waitForObject(connection, [&](const boost::json::object& object) {
    const auto* replyId = object.if_contains("id");
    return replyId && *replyId == id.c_str() && !object.contains("method");
  });
}

}  // namespace kelvo::testing
