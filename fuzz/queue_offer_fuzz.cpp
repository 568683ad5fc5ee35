// The parameters of "queue.offer" through the offer reader and its date parser, and the date
// parser alone on the raw bytes. Nothing may crash, hang or leak; an accepted offer keeps the
// rules its reader promises (a connection, and an id on every command).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/internet_date.hpp"
#include "protocol/json_value.hpp"
#include "protocol/queued_commands_offer.hpp"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)base::parseInternetDateTimeWithFraction(text);

  const auto document = json::parse(text);
  if (!document || !document->is_object()) return 0;
  const auto offer = QueuedCommandsOffer::parse(document->get_object());
  if (!offer) return 0;
  if (offer->connectionId.empty()) std::abort();
  for (const auto& command : offer->commands) {
    if (command.commandId.empty()) std::abort();
  }
  return 0;
}
