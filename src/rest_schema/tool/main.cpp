// kelvo-rest-schema TYPE: reads one JSON document on standard input as the REST model TYPE.
// Exit 0: the model as the library writes it. Exit 1: {"error":{"kind":K,"path":[...]}} for a
// document that does not read. Exit 2: a usage error, an unknown type or unreadable input, with
// a message on standard error. `--list` prints the type names, `--help` the usage. See
// docs/rest-schema.md.

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <variant>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "protocol/json_error.hpp"
#include "protocol/json_value.hpp"
#include "rest_schema/model_types.hpp"

namespace {

constexpr int kReadFailed = 1;
constexpr int kUsage = 2;

// The usual form of a second usage line ("  or:"), which the manual page's writer knows.
constexpr const char* kHelp = R"(Usage: kelvo-rest-schema TYPE < DOCUMENT.json
  or:  kelvo-rest-schema --list

Reads one JSON document on standard input as the Kelvo REST model TYPE and prints it as the
program writes it.

Options:
  --list      print the names of the model types and end
  -h, --help  print this help and end

Exit status: 0 the document reads, and is printed as written back; 1 it does not read, and
{"error":{"kind":KIND,"path":[...]}} is printed; 2 a usage error, an unknown type or unreadable
input, with a message on standard error.
)";

int usage() {
  std::cerr << "usage: kelvo-rest-schema TYPE < document.json\n"
               "       kelvo-rest-schema --list\n"
               "       kelvo-rest-schema --help\n";
  return kUsage;
}

// The whole of standard input; false when it cannot be read.
bool readStandardInput(std::string& bytes) {
  char buffer[65536];
  while (true) {
    const std::size_t count = std::fread(buffer, 1, sizeof buffer, stdin);
    bytes.append(buffer, count);
    if (count < sizeof buffer) return std::ferror(stdin) == 0;
  }
}

std::string failureDocument(const kelvo::json::ReadError& error) {
  boost::json::array path;
  for (const kelvo::json::PathElement& step : error.path()) {
    if (const auto* key = std::get_if<std::string>(&step)) {
      path.emplace_back(*key);
    } else {
      path.emplace_back(std::get<std::size_t>(step));
    }
  }
  boost::json::object failure;
  failure["kind"] = kelvo::rest::readFailureKindName(error.kind());
  failure["path"] = std::move(path);
  boost::json::object document;
  document["error"] = std::move(failure);
  return kelvo::json::serialize(document);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return usage();
  const std::string_view argument = argv[1];
  if (argument == "--help" || argument == "-h") {
    std::cout << kHelp;
    return 0;
  }
  if (argument == "--list") {
    for (const auto& type : kelvo::rest::modelTypes()) std::cout << type.name << '\n';
    return 0;
  }
  const kelvo::rest::ModelType* type = kelvo::rest::findModelType(argument);
  if (type == nullptr) {
    std::cerr << "kelvo-rest-schema: unknown type \"" << argument
              << "\" (--list prints the type names, --help the usage)\n";
    return kUsage;
  }
  std::string input;
  if (!readStandardInput(input)) {
    std::cerr << "kelvo-rest-schema: cannot read standard input\n";
    return kUsage;
  }
  try {
    std::cout << type->rewrite(input) << '\n';
    return 0;
  } catch (const kelvo::json::ReadError& error) {
    std::cout << failureDocument(error) << '\n';
    return kReadFailed;
  } catch (const std::exception& error) {
    std::cerr << "kelvo-rest-schema: " << error.what() << '\n';
    return kUsage;
  }
}
