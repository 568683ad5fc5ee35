#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "platform/task.hpp"

namespace kelvo {

// The service's recording endpoints as the uploader uses them. Calls may come from any
// executor and resume the caller on its own; none throws.
class RecordingService {
 public:
  struct Answer {
    int status = 0;                           // 0: no request was made, or no HTTP answer came
    std::optional<boost::json::object> body;  // when the answer's body is a JSON object
  };

  virtual ~RecordingService() = default;
  // Posts `body` as JSON to `path` (relative to the service's base address) with the machine
  // token. Without a token no request is made (status 0).
  virtual platform::Task<Answer> post(std::string_view path, boost::json::object body) = 0;
  // Sends the file at `file` to `url` as the body of a PUT, streamed from disk; the answer's
  // status, 0 when none came.
  virtual platform::Task<int> put(std::string url, std::string file) = 0;
};

}  // namespace kelvo
