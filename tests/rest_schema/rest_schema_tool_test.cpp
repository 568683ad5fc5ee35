// The command-line checker, run as built: every model round-trips a realistic document, and
// failures come out as the error document or the usage exit code.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "protocol/json_value.hpp"
#include "rest_schema/model_types.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::rest {
namespace {

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class RestSchemaToolTest : public ::testing::Test {
 protected:
  // Runs the tool with `arguments` (trusted, already quoted) and `input` on standard input.
  ToolRun run(const std::string& arguments, std::string_view input) {
    const auto in = dir_.write("in.json", std::string(input));
    const auto out = dir_.path() / "out", err = dir_.path() / "err";
    const std::string command = "'" KELVO_BINARY_DIR "/kelvo-rest-schema' " + arguments + " < '" +
                                in.string() + "' > '" + out.string() + "' 2> '" + err.string() +
                                "'";
    const int status = std::system(command.c_str());
    ToolRun result;
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
  }

  testing::TempDir dir_{"kelvo-rest-tool"};
};

TEST_F(RestSchemaToolTest, EveryModelRoundTripsARealisticDocument) {
  // One line per model: its name, a tab, and a document of it on one line.
  std::map<std::string, std::string> documents;
  std::istringstream lines(readFile(KELVO_TEST_DATA_DIR "/rest_models.tsv"));
  for (std::string line; std::getline(lines, line);) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) documents[line.substr(0, tab)] = line.substr(tab + 1);
  }
  for (const ModelType& type : modelTypes()) {
    const std::string name(type.name);
    SCOPED_TRACE(name);
    const std::string document = documents[name];
    ASSERT_FALSE(document.empty()) << "no document for " << name;
    const ToolRun first = run(name, document);
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    // The fixtures name every member in its written form, so nothing is lost or changed.
    const auto written = json::parse(first.out);
    ASSERT_TRUE(written) << first.out;
    EXPECT_EQ(*written, *json::parse(document)) << first.out;
    // Reading what was written gives the same bytes again.
    const ToolRun second = run(name, first.out);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, first.out);
  }
}

TEST_F(RestSchemaToolTest, ReadFailuresAreReportedWithTheirKindAndPath) {
  struct Case {
    std::string_view type;
    std::string_view input;
    std::string_view report;
  };
  const Case cases[] = {
      {"AuditEventAPIKey", R"({"id":"k","name":"n","apiKeyPrefix":"p"})",
       R"({"error":{"kind":"missing_key","path":["prefix"]}})"},
      {"LinkSession", R"({"code":null})", R"({"error":{"kind":"null_value","path":["code"]}})"},
      {"AuditEventList",
       R"({"data":[{"actor":"app","at":"t","details":{},"id":"e","type":"x"},{"actor":"app","at":"t","details":{},"id":"e","type":"x","apiKey":{"id":5}}]})",
       R"({"error":{"kind":"type_mismatch","path":["data",1,"apiKey","id"]}})"},
      {"Subscription",
       R"({"activeMachines":1,"cancelAtPeriodEnd":true,"machineLimit":2,"package":"gold","status":"active"})",
       R"({"error":{"kind":"corrupted_data","path":["package"]}})"},
      {"PriceValue", "{\"amount\":", R"({"error":{"kind":"corrupted_data","path":[]}})"},
      {"PriceValue", "", R"({"error":{"kind":"corrupted_data","path":[]}})"},
  };
  for (const Case& c : cases) {
    const ToolRun result = run(std::string(c.type), c.input);
    EXPECT_EQ(result.exitCode, 1) << c.input;
    EXPECT_EQ(result.out, std::string(c.report) + "\n");
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(RestSchemaToolTest, UsageErrorsExitWithTwo) {
  for (const std::string arguments : {"Machines", "machine", "", "Machine Machine", "--lists"}) {
    const ToolRun result = run(arguments, "{}");
    EXPECT_EQ(result.exitCode, 2) << arguments;
    EXPECT_EQ(result.out, "") << arguments;
    EXPECT_FALSE(result.err.empty()) << arguments;
  }
  // Standard input that cannot be read: a directory.
  const std::string command = "'" KELVO_BINARY_DIR "/kelvo-rest-schema' Machine < '" +
                              dir_.path().string() + "' > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

TEST_F(RestSchemaToolTest, HelpPrintsTheUsageAndEnds) {
  for (const std::string arguments : {"--help", "-h"}) {
    const ToolRun result = run(arguments, "{}");
    EXPECT_EQ(result.exitCode, 0) << arguments << result.err;
    EXPECT_EQ(result.out.rfind("Usage: kelvo-rest-schema TYPE", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("--list"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "") << arguments;
  }
}

TEST_F(RestSchemaToolTest, ListPrintsEveryTypeName) {
  const ToolRun result = run("--list", "");
  EXPECT_EQ(result.exitCode, 0);
  std::string expected;
  for (const ModelType& type : modelTypes()) expected += std::string(type.name) + "\n";
  EXPECT_EQ(result.out, expected);
  EXPECT_NE(expected.find("\nWebhookEvent\n"), std::string::npos);
  EXPECT_EQ(modelTypes().size(), 24u);
}

}  // namespace
}  // namespace kelvo::rest
