/*
 * Clips payload writes to the buffer and passes replies through a shorter copy.
 */
#include "fwupdate/update_report.h"

#include <algorithm>

namespace updater {

void UpdateReport::set_payload(std::size_t first, std::span<const uint8_t> bytes) {
  // With first = 60, room is 63 - 60 = 3; further bytes are dropped.
  const std::size_t room = report_.size() - 1 - std::min(first, report_.size() - 1);
  std::copy_n(bytes.begin(), std::min(room, bytes.size()), report_.begin() + 1 + first);
}

bool UpdateReport::fetch() {
  Reply reply;
  // Preloaded because a fetch refused after an earlier failure changes only byte 0.
  std::copy_n(report_.begin(), reply.size(), reply.begin());
  const bool ok = link_.fetch_reply(reply);
  std::copy(reply.begin(), reply.end(), report_.begin());
  return ok;
}

}  // namespace updater
