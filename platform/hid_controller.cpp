/*
 * Keeps a device list in step with what the backend reports and hands its entries out. A refresh
 * marks or adds entries, check_out claims one, and open connects it. Entries are never erased, so
 * a pointer from check_out holds while the controller lives.
 */
#include "platform/hid.h"

#include <algorithm>

namespace updater::platform {

void HidController::refresh() {
  const std::vector<HidDeviceInfo> now = backend_.enumerate();
  bool changed = first_refresh_;
  first_refresh_ = false;

  for (auto& entry : entries_) {
    if (!entry->present) continue;
    const bool still_there = std::any_of(now.begin(), now.end(), [&](const HidDeviceInfo& d) {
      return d.path == entry->info.path;
    });
    if (!still_there) {
      entry->present = false;
      changed = true;
      if (on_removal) on_removal(*entry);
    }
  }
  for (const auto& info : now) {
    const bool known = std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) {
      // A vanished entry does not count, so a device back under its old path gets a fresh, untaken
      // one.
      return e->present && e->info.path == info.path;
    });
    if (!known) {
      auto entry = std::make_unique<HidEntry>();
      entry->info = info;
      entries_.push_back(std::move(entry));
      changed = true;
    }
  }
  if (changed && on_device_change) on_device_change();
}

HidEntry* HidController::check_out() {
  for (auto& entry : entries_) {
    if (entry->present && !entry->taken) {
      entry->taken = true;
      return entry.get();
    }
  }
  return nullptr;
}

std::shared_ptr<HidDevice> HidController::open(HidEntry& entry) {
  // An opened device is reused; after a failure it stays null, so another call tries again.
  if (!entry.device) {
    Result<std::shared_ptr<HidDevice>> opened = backend_.open(entry.info);
    if (opened)
      entry.device = std::move(*opened);
    else
      entry.open_error = opened.cause();
  }
  return entry.device;
}

}  // namespace updater::platform
