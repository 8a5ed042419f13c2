// Where the program finds the udev rule it tells a user to install, and the
// command it gives for that.

#include "platform/udev_rule.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/files.h"

namespace updater::platform {
namespace {

namespace fs = std::filesystem;

// A scratch tree standing for the system's udev folders and a program's
// installation or build folder.
class UdevRuleTree : public ::testing::Test {
 protected:
  std::string put_rule(const fs::path& folder) const {
    fs::create_directories(root.path() / folder);
    return root.write_text((folder / kUdevRuleName).string(), "KERNEL==\"hidraw*\"\n");
  }
  std::string folder(const fs::path& relative) const {
    fs::create_directories(root.path() / relative);
    return (root.path() / relative).string();
  }
  std::vector<std::string> udev_folders() const { return {folder("etc/udev/rules.d"), folder("usr/lib/udev/rules.d")}; }

  testing::TempFolder root;
};

TEST_F(UdevRuleTree, AnInstalledRuleComesFirst) {
  const std::string installed = put_rule("usr/lib/udev/rules.d");
  put_rule("opt/updater/lib/udev/rules.d");
  const std::optional<UdevRule> rule = find_udev_rule(folder("opt/updater/bin"), udev_folders());
  ASSERT_TRUE(rule);
  EXPECT_EQ(rule->path, installed);
  EXPECT_TRUE(rule->installed);
}

TEST_F(UdevRuleTree, ACopyUnderTheInstallationPrefixIsOneToInstall) {
  const std::string copy = put_rule("usr/local/lib/udev/rules.d");
  const std::optional<UdevRule> rule = find_udev_rule(folder("usr/local/bin"), udev_folders());
  ASSERT_TRUE(rule);
  EXPECT_EQ(fs::path(rule->path), fs::weakly_canonical(copy));
  EXPECT_FALSE(rule->installed);
}

// A build folder inside the sources keeps its programs in BUILD/bin.
TEST_F(UdevRuleTree, TheSourcesRuleServesAProgramOfABuildFolderInThem) {
  const std::string copy = put_rule("src/updater/udev");
  const std::optional<UdevRule> rule = find_udev_rule(folder("src/updater/build/bin"), udev_folders());
  ASSERT_TRUE(rule);
  EXPECT_EQ(fs::path(rule->path), fs::weakly_canonical(copy));
  EXPECT_FALSE(rule->installed);
}

TEST_F(UdevRuleTree, NoRuleAnywhereIsNone) {
  EXPECT_FALSE(find_udev_rule(folder("opt/updater/bin"), udev_folders()));
  EXPECT_FALSE(find_udev_rule("", udev_folders()));
}

// The command is pasted into a shell: a path with a space or a quote must
// reach cp as one argument.
TEST(UdevInstallCommand, CopiesTheRuleReloadsAndTriggersWithThePathQuotedForAShell) {
  EXPECT_EQ(udev_install_command("/usr/local/lib/udev/rules.d/70-usb-jtag-spi-updater.rules"),
            "sudo cp /usr/local/lib/udev/rules.d/70-usb-jtag-spi-updater.rules /etc/udev/rules.d/ && "
            "sudo udevadm control --reload-rules && sudo udevadm trigger");
  EXPECT_EQ(udev_install_command("/home/an o'neil/udev/r.rules"),
            "sudo cp '/home/an o'\\''neil/udev/r.rules' /etc/udev/rules.d/ && "
            "sudo udevadm control --reload-rules && sudo udevadm trigger");
}

}  // namespace
}  // namespace updater::platform
