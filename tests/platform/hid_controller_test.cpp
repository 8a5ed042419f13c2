/*
 * Drives the HID controller through a fake backend whose device list each test edits between
 * refreshes. A refresh compares the new list with the entries already held, raises the callbacks
 * and decides which entries can be checked out. Opening an entry goes back to the backend, whose
 * refusal ends up on that entry.
 */
#include <gtest/gtest.h>

#include "platform/hid.h"

namespace updater::platform {
namespace {

class ListBackend final : public HidBackend {
 public:
  std::vector<HidDeviceInfo> devices;
  std::vector<HidDeviceInfo> enumerate() override { return devices; }
  Result<std::shared_ptr<HidDevice>> open(const HidDeviceInfo&) override { return Status::failure("Permission denied"); }
};

TEST(HidController, RaisesChangeOnlyWhenTheListChanges) {
  ListBackend backend;
  HidController ctl(backend);
  int changes = 0;
  std::vector<std::string> removed;
  ctl.on_device_change = [&] { ++changes; };
  ctl.on_removal = [&](const HidEntry& e) { removed.push_back(e.info.path); };

  ctl.refresh();  // the initial notification, even with no device
  EXPECT_EQ(changes, 1);
  ctl.refresh();
  EXPECT_EQ(changes, 1);

  backend.devices = {{"/dev/hidraw1", 0x1234, 0xBEEF, "", ""}};
  ctl.refresh();
  EXPECT_EQ(changes, 2);

  backend.devices.clear();
  ctl.refresh();
  // A removal reaches both callbacks: the change count rises and the lost path is passed to
  // on_removal.
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(removed, std::vector<std::string>{"/dev/hidraw1"});
}

TEST(HidController, CheckOutTakesEachPresentDeviceOnceInListOrder) {
  ListBackend backend;
  backend.devices = {{"a", 1, 0xBEEF, "", ""}, {"b", 2, 0xDEAD, "", ""}};
  HidController ctl(backend);
  ctl.refresh();
  HidEntry* first = ctl.check_out();
  HidEntry* second = ctl.check_out();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->info.path, "a");
  EXPECT_EQ(second->info.path, "b");
  // Both devices are still present, but each is taken, so nothing is left to hand out.
  EXPECT_EQ(ctl.check_out(), nullptr);

  // A device that comes back under the same path is a new, untaken entry.
  backend.devices = {{"b", 2, 0xDEAD, "", ""}};
  // This refresh must run while "a" is absent; otherwise the controller would never see it leave,
  // and its taken entry would stay.
  ctl.refresh();
  backend.devices = {{"a", 1, 0xBEEF, "", ""}, {"b", 2, 0xDEAD, "", ""}};
  ctl.refresh();
  HidEntry* again = ctl.check_out();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->info.path, "a");
  EXPECT_NE(again, first);
}

TEST(HidController, OpenFailureKeepsTheReason) {
  ListBackend backend;
  backend.devices = {{"/dev/hidraw3", 1, 0xBEEF, "", ""}};
  HidController ctl(backend);
  ctl.refresh();
  HidEntry* e = ctl.check_out();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(ctl.open(*e), nullptr);
  EXPECT_EQ(e->open_error, "Permission denied");
}

}  // namespace
}  // namespace updater::platform
