#include "service/queue_wording.hpp"

#include "platform/localization.hpp"

namespace kelvo {

std::string QueueWording::waiting(std::int64_t count) {
  if (count == 1) return L("queue.waiting.one");
  return L("queue.waiting.other", count);
}

}  // namespace kelvo
