#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace kelvo::platform {

// The application bundle's information: a JSON object of keys and values read
// from "KelvoAgent.info.json" beside the executable, with the keys of an
// optional override file (KELVO_INFO_FILE) replacing the bundle's own. Missing
// or unreadable files read as empty. Read once; immutable afterwards, so every
// member may be called from any thread. See docs/bundle-info.md.
class BundleInfo {
 public:
  static constexpr std::string_view kInfoFileName = "KelvoAgent.info.json";
  static constexpr std::string_view kOverrideVariable = "KELVO_INFO_FILE";
  static constexpr std::string_view kShortVersionKey = "CFBundleShortVersionString";
  static constexpr std::string_view kGatewayUrlKey = "KelvoGatewayURL";
  static constexpr std::string_view kConsoleUrlKey = "KelvoConsoleURL";
  static constexpr std::string_view kUpdatePublicKeyKey = "KelvoUpdatePublicKey";
  static constexpr std::string_view kUpdateFeedUrlKey = "KelvoUpdateFeedURL";

  // The bundle file and an optional override file (empty path: none).
  explicit BundleInfo(const std::filesystem::path& infoFile,
                      const std::filesystem::path& overrideFile = {});

  // The program's own information: defaultInfoFile() with $KELVO_INFO_FILE
  // over it, read on first use.
  static const BundleInfo& main();
  // KelvoAgent.info.json in the folder of the running executable.
  static std::filesystem::path defaultInfoFile();

  // The value of a key, if present.
  std::optional<boost::json::value> value(std::string_view key) const;
  // The value of a key when it is a text.
  std::optional<std::string> string(std::string_view key) const;
  const boost::json::object& entries() const { return entries_; }

  // "CFBundleShortVersionString" when it is a non-empty text, else the
  // version compiled into the program.
  std::string shortVersion() const;
  // The version the program reports to the service and shows: "CFBundleShortVersionString"
  // when it is a text, else "0.0.0".
  std::string reportedVersion() const;
  // The update framework's public signing key ("KelvoUpdatePublicKey").
  std::optional<std::string> updatePublicKey() const;
  // True when the update key entry is a text of at least one character.
  bool isUpdateConfigured() const;

 private:
  boost::json::object entries_;
};

}  // namespace kelvo::platform
