#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "protocol/json_coding.hpp"

namespace kelvo {

// The params of "files.upload.begin". The running handler needs "path" and "data" (the content
// in Base64) instead, and reads neither "sha256" nor "sizeBytes".
struct FileUploadBegin {
  std::string path;
  std::string sha256;
  std::int64_t sizeBytes = 0;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("path", &FileUploadBegin::path),
                      json::field("sha256", &FileUploadBegin::sha256),
                      json::field("sizeBytes", &FileUploadBegin::sizeBytes)};
  }
  friend bool operator==(const FileUploadBegin&, const FileUploadBegin&) = default;
};

// The facts of one file.
struct FileStat {
  std::string modifiedAt;  // ISO 8601 text, not parsed
  std::string path;
  std::string sha256;
  std::int64_t sizeBytes = 0;

  static constexpr auto jsonFields() {
    return std::tuple{
        json::field("modifiedAt", &FileStat::modifiedAt), json::field("path", &FileStat::path),
        json::field("sha256", &FileStat::sha256), json::field("sizeBytes", &FileStat::sizeBytes)};
  }
  friend bool operator==(const FileStat&, const FileStat&) = default;
};

}  // namespace kelvo
