#include "protocol/clipboard_text.hpp"

#include "protocol/request_params.hpp"

namespace kelvo {

ClipboardSetParams ClipboardSetParams::read(const boost::json::object& params) {
  return {.text = std::string(protocol::param::requireString(params, "text"))};
}

}  // namespace kelvo
