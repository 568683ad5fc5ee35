#pragma once

#include <span>
#include <string>
#include <string_view>

#include "protocol/json_error.hpp"

// The REST models by name, for tools that pick a model at run time (the command-line checker,
// the fuzz target). Kept free of the model headers so that its users compile quickly.
namespace kelvo::rest {

struct ModelType {
  std::string_view name;  // the model's type name, "Machine"
  // Reads one JSON document as this model and writes the model back as compact JSON.
  // Throws json::ReadError when the document does not read, json::WriteError when the model
  // does not write.
  std::string (*rewrite)(std::string_view bytes);
};

// Every structure of the REST schema, in the order of their groups.
std::span<const ModelType> modelTypes();

// The model named `name` exactly; nullptr for any other name.
const ModelType* findModelType(std::string_view name);

// "missing_key", "null_value", "type_mismatch" or "corrupted_data".
std::string_view readFailureKindName(json::ReadError::Kind kind);

}  // namespace kelvo::rest
