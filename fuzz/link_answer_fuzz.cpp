// Bodies the service answers to the link calls, read the way the link flow reads them. The
// first byte picks the status (200 or a failure). Nothing may crash, hang or throw; whatever
// reads as an offer or a connection holds only valid text, so it can be written as JSON again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "app/link_answer.hpp"
#include "protocol/json_error.hpp"
#include "protocol/json_value.hpp"

using namespace kelvo;

namespace {

void mustWrite(const boost::json::object& object) {
  try {
    (void)json::serialize(object);
  } catch (const json::WriteError&) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int status = data[0] % 4 == 0 ? 404 : 200;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string endpoint = "https://service.test/machines/link/resolve";

  auto answer = readLinkAnswer(status, body, endpoint);
  if (!answer) {
    // A failure status shows the service's own message, even an empty one; every other
    // failure has words of its own.
    if (status != 200 && answer.error() != linkFailureMessage(body)) std::abort();
    if (status == 200 && answer.error().empty()) std::abort();
    mustWrite({{"reason", answer.error()}});
    return 0;
  }
  if (status != 200) std::abort();

  const LinkOffer offer = linkOfferOf(*answer, "token");
  boost::json::array scopes;
  for (auto scope : offer.requestedScopes) scopes.emplace_back(json::rawValue(scope));
  mustWrite({{"platformName", offer.platformName},
             {"website", offer.website.value_or("")},
             {"verifiedDomain", offer.verifiedDomain.value_or("")},
             {"machineToken", offer.machineToken},
             {"machineId", offer.machineId},
             {"grantedScopes", std::move(scopes)}});
  const auto* machineToken = answer->if_contains("machineToken");
  if (offer.machineTokenIsNew != (machineToken != nullptr && machineToken->is_string())) {
    std::abort();
  }
  if (auto connectionId = linkConnectionIdOf(*answer)) mustWrite({{"connectionId", *connectionId}});
  return 0;
}
