#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include <boost/json/object.hpp>

#include "protocol/json_coding.hpp"

namespace kelvo {

// The largest file moved either way, in bytes: larger uploads and downloads are refused.
inline constexpr std::uint64_t kMaxFileBytes = 104'857'600;

// The params of "files.upload.begin" as the schema gives them, read and written strictly: all
// three keys are required. The handler does not read through it: it reads FileUploadParams.
struct FileUploadBegin {
  std::string path{};
  std::string sha256{};  // the content's digest; the schema fixes no text form
  std::int64_t sizeBytes = 0;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("path", &FileUploadBegin::path),
                      json::field("sha256", &FileUploadBegin::sha256),
                      json::field("sizeBytes", &FileUploadBegin::sizeBytes)};
  }
  friend bool operator==(const FileUploadBegin&, const FileUploadBegin&) = default;
};

// The params of "files.upload.begin" as the handler reads them: the whole file at once.
// Differs from FileUploadBegin: it needs "data", the content in Base64, which the model does not
// have, and neither needs nor reads the model's "sha256" and "sizeBytes"; nothing compares the
// content with them.
struct FileUploadParams {
  std::string path{};
  std::string data{};  // the content, decoded

  // Throws InvalidRequest unless "path" is a string without NUL and "data" is standard Base64 of
  // at most kMaxFileBytes (too large is known from the length, before anything is decoded).
  static FileUploadParams read(const boost::json::object& params);
  friend bool operator==(const FileUploadParams&, const FileUploadParams&) = default;
};

// The params of "files.download" as the handler reads them; the schema has no model of them.
struct FileDownloadParams {
  std::string path{};

  // Throws InvalidRequest unless "path" is a string.
  static FileDownloadParams read(const boost::json::object& params);
  friend bool operator==(const FileDownloadParams&, const FileDownloadParams&) = default;
};

// The result of "files.download".
struct FileContent {
  std::string mime = "application/octet-stream";
  std::string data{};  // standard Base64

  static constexpr auto jsonFields() {
    return std::tuple{json::field("mime", &FileContent::mime),
                      json::field("data", &FileContent::data)};
  }
  friend bool operator==(const FileContent&, const FileContent&) = default;
};

// The result of "files.upload.begin".
struct FileWritten {
  bool ok = true;
  std::int64_t sizeBytes = 0;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("ok", &FileWritten::ok),
                      json::field("sizeBytes", &FileWritten::sizeBytes)};
  }
  friend bool operator==(const FileWritten&, const FileWritten&) = default;
};

// The facts of one file.
struct FileStat {
  std::string modifiedAt{};  // ISO 8601 text, not parsed
  std::string path{};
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
