/*
 * Drives the application's main form without a window or real hardware: fake devices are plugged
 * into a fake backend, and the tests check which actions are enabled, what the labels and log say,
 * and which bytes each device was sent. A plugged or unplugged device reaches the form at start()
 * or at the next refresh(), so each test makes its change first and then calls one of them. The
 * JobTimer tests go a step further and put a recorder in place of the engine job. They set the job
 * flag through menu actions and tick the hidden form's timer by hand, so a job runs at a known
 * moment.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "app/mainform.h"
#include "support/fake_device.h"
#include "support/printers.h"

namespace updater {
namespace {

using testing::FakeBackend;
using testing::FakeDevice;
using Bytes = std::vector<uint8_t>;

// The window model over fake devices that tests plug in and out.
class WindowModel : public ::testing::Test {
 protected:
  // The backend and the test share the device, so a test can go on reading what was sent after the
  // form has connected it. The version has to be set before plugging, because the form asks for it
  // while connecting.
  std::shared_ptr<FakeDevice> plug(uint16_t pid, const std::string& path, uint8_t version = 4) {
    auto d = std::make_shared<FakeDevice>(pid, path);
    d->version = version;
    backend.plug(d);
    return d;
  }
  void start() { app.start("/work/updater"); }
  void refresh() { form().HidCtl.refresh(); }
  TMainForm& form() { return app.MainForm; }
  bool enabled(const char* name) { return form().actions.find(name)->enabled; }

  // Members are built in this order and destroyed in reverse: app is constructed from backend and
  // clock, so both must stand before it.
  FakeBackend backend;
  platform::VirtualClock clock;
  Application app{backend, clock};
};

// The order counts, not just the names: the test of the disable order expects the connection to
// enable the actions in exactly this sequence.
const char* const kJtagActions[] = {"act_blue_on", "act_blue_off", "act_tms_1", "act_TMS_0",
                                    "act_TDI_1",   "act_TDI_0",    "act_TCK_1", "act_TCK_0",
                                    "act_jtag_read_ID", "act_SPI_ID", "act_chip_serial"};

TEST_F(WindowModel, StartWithoutProgrammerDisablesEveryProgrammerAction) {
  start();
  EXPECT_EQ(form().open_dialog_folder, "/work/updater");
  for (const char* name : kJtagActions) EXPECT_FALSE(enabled(name)) << name;
  for (const char* name :
       {"act_FPGA_update", "act_FPGA_test_aes", "act_SPI_update", "act_SPI_verify", "act_firmware_update"})
    EXPECT_FALSE(enabled(name)) << name;
  // Choosing a file needs no programmer, so this action stays on while the others wait for a
  // connection.
  EXPECT_TRUE(enabled("fod"));
  EXPECT_EQ(form().lbl_connection.text(), "Connection:");
}

TEST_F(WindowModel, ProgrammerFoundAtStartIsConnectedWhateverItsVendor) {
  auto dev = plug(0xBEEF, "p0", 7);
  start();
  EXPECT_EQ(form().session().dev_mode(), updater::DevMode::JtagProgrammer);
  // The device reports only the minor number: 7 here becomes "v 1.7" in the label below.
  EXPECT_EQ(form().session().jtag_version(), 7);
  EXPECT_EQ(form().lbl_connection.text(), "Connected: JTAG Programmer mode (FPGA/SPI)");
  EXPECT_EQ(form().lbl_version.text(), "Programmer Firmware v 1.7");
  for (const char* name : kJtagActions) EXPECT_TRUE(enabled(name)) << name;
  EXPECT_FALSE(enabled("act_FPGA_update"));  // needs a DAT file first
  // Version query, then the pins to a known state.
  ASSERT_EQ(dev->sent.size(), 3u);
  EXPECT_EQ(dev->payload(0, 1), Bytes{0x11});
  EXPECT_EQ(dev->payload(1, 3), (Bytes{0x18, 0x01, 0x7F}));
  EXPECT_EQ(dev->payload(2, 3), (Bytes{0x18, 0x01, 0x7F}));
}

TEST_F(WindowModel, FileChoiceEnablesByFilterAndConnection) {
  start();
  // Enabling is decided when the file is chosen and is not made up for at a later connection, so
  // the same kind of file has to be chosen again once the programmer is there.
  form().fodAccept("/x/a.dat", updater::OpenFilter::Dat);  // before any programmer: nothing enabled later
  plug(0xBEEF, "p0");
  refresh();
  EXPECT_FALSE(enabled("act_FPGA_update"));
  form().fodAccept("/x/b.spi", updater::OpenFilter::Dat);  // the filter decides the role, not the name
  EXPECT_STREQ(form().job.get_filename(), "/x/b.spi");
  EXPECT_TRUE(enabled("act_FPGA_update"));
  EXPECT_TRUE(enabled("act_FPGA_test_aes"));
  EXPECT_FALSE(enabled("act_SPI_verify"));
  form().fodAccept("/x/c.spi", updater::OpenFilter::Spi);
  EXPECT_TRUE(enabled("act_SPI_update"));
  EXPECT_TRUE(enabled("act_SPI_verify"));  // the same rule: an SPI file and a JTAG programmer
  form().fodAccept("/x/d.upd", updater::OpenFilter::Upd);  // JTAG mode: the firmware update stays off
  EXPECT_FALSE(enabled("act_firmware_update"));
}

TEST_F(WindowModel, VerifySpiFlashComesLastInTheDisableOrderAndOnlyAnSpiFileEnablesIt) {
  std::vector<std::string> changes;
  // The callback reads the flag after the change, so "+" means now enabled. It is attached before
  // start() so that the disabling done at startup is recorded too.
  for (const auto& action : form().actions.actions())
    action->changed = [&changes, a = action.get()] { changes.push_back((a->enabled ? "+" : "-") + a->name); };
  plug(0xBEEF, "p0");
  start();
  // FormShow disables what starts enabled; the connection enables the JTAG
  // actions, in their order, and neither SPI flash action.
  std::vector<std::string> expected = {"-act_jtag_read_ID", "-act_FPGA_update", "-act_blue_on", "-act_blue_off",
                                       "-act_tms_1",        "-act_TMS_0",       "-act_TDI_1",   "-act_TDI_0",
                                       "-act_TCK_1",        "-act_TCK_0",       "-act_FPGA_test_aes"};
  // Eleven actions go off and eleven come on, but they are not the same set. act_FPGA_update and
  // act_FPGA_test_aes stay off until a DAT file is chosen, while act_SPI_ID and act_chip_serial
  // come on without a "-" entry because they were already off.
  for (const char* name : kJtagActions) expected.push_back(std::string("+") + name);
  EXPECT_EQ(changes, expected);

  changes.clear();
  form().fodAccept("/x/c.spi", updater::OpenFilter::Spi);
  EXPECT_EQ(changes, (std::vector<std::string>{"+act_SPI_update", "+act_SPI_verify"}));
  changes.clear();
  form().act_disable_all();
  EXPECT_EQ(changes.front(), "-act_jtag_read_ID");
  EXPECT_EQ(changes.back(), "-act_SPI_verify");
  EXPECT_FALSE(enabled("act_SPI_update"));
  EXPECT_FALSE(enabled("act_SPI_verify"));
}

TEST_F(WindowModel, OtherDevicesAndUnplugLeaveLabelsAndActions) {
  plug(0xBEEF, "p0");
  start();
  plug(0x1234, "keyboard");
  refresh();
  // An unrelated device resets the session's mode to None, yet the label keeps the last
  // programmer. The firmware action goes by the mode and the file, so it stays off below.
  EXPECT_EQ(form().session().dev_mode(), updater::DevMode::None);
  EXPECT_EQ(form().lbl_connection.text(), "Connected: JTAG Programmer mode (FPGA/SPI)");
  form().fodAccept("/x/d.upd", updater::OpenFilter::Upd);
  EXPECT_FALSE(enabled("act_firmware_update"));

  backend.unplug("p0");
  refresh();
  EXPECT_EQ(form().lbl_connection.text(), "Connected: JTAG Programmer mode (FPGA/SPI)");
  for (const char* name : kJtagActions) EXPECT_TRUE(enabled(name)) << name;
}

TEST_F(WindowModel, ReplugInFirmwareUpdateModeKeepsJtagActions) {
  plug(0xBEEF, "p0");
  start();
  backend.unplug("p0");
  // Both changes happen before a single refresh, so the form sees the old device gone and the new
  // one present in the same pass.
  plug(0xDEAD, "p1", 9);
  refresh();
  EXPECT_EQ(form().session().dev_mode(), updater::DevMode::FirmwareUpdate);
  EXPECT_EQ(form().lbl_connection.text(), "Connected: Firmware update mode");
  EXPECT_EQ(form().lbl_version.text(), "Updater v 1.9");
  // The version falls back to 0 while jtag_enabled stays 1, so neither can stand in for the other.
  // The JTAG actions keep their state along with the flag.
  EXPECT_EQ(form().session().jtag_version(), 0);
  EXPECT_EQ(form().job.jtag_enabled, 1);
  for (const char* name : kJtagActions) EXPECT_TRUE(enabled(name)) << name;
  form().fodAccept("/x/d.upd", updater::OpenFilter::Upd);
  EXPECT_TRUE(enabled("act_firmware_update"));
}

// The window's missing programmer hint follows this; the labels keep the
// last connection.
TEST_F(WindowModel, ProgrammerIsPresentFromItsConnectionUntilItIsUnplugged) {
  start();
  EXPECT_FALSE(form().session().programmer_present());
  plug(0xBEEF, "p0");
  refresh();
  EXPECT_TRUE(form().session().programmer_present());
  // The same step sets dev_mode to None in the test of other devices, so presence has to be
  // tracked apart from the mode.
  plug(0x1234, "keyboard");
  refresh();
  EXPECT_TRUE(form().session().programmer_present());
  backend.unplug("p0");
  refresh();
  EXPECT_FALSE(form().session().programmer_present());
  EXPECT_EQ(form().lbl_connection.text(), "Connected: JTAG Programmer mode (FPGA/SPI)");
  plug(0xDEAD, "p1");
  refresh();
  EXPECT_TRUE(form().session().programmer_present());
}

// Each device is queried as it is connected, in the order plugged, and the later connection
// replaces the session's device and the version label.
TEST_F(WindowModel, TwoProgrammersBothAskedTheLaterOneIsCurrent) {
  auto first = plug(0xBEEF, "p0", 4);
  auto second = plug(0xBEEF, "p1", 5);
  start();
  EXPECT_EQ(first->payload(0, 1), Bytes{0x11});
  EXPECT_EQ(form().session().hid_dev(), second);
  EXPECT_EQ(form().lbl_version.text(), "Programmer Firmware v 1.5");
}

TEST_F(WindowModel, UnansweredVersionRequestIsReported) {
  auto dev = plug(0xBEEF, "p0");
  // Set before start(), since the version request goes out during the connection. The missing
  // reply is logged, but the mode is still taken from the kind of device.
  dev->fail_fetches = true;
  start();
  EXPECT_EQ(form().session().dev_mode(), updater::DevMode::JtagProgrammer);
  EXPECT_NE(form().LogMemo.text().find("did not answer at connection (the reply to request 1 could not be fetched)"), std::string::npos);
}

TEST_F(WindowModel, TestMenuSendsPinBytesAndKeepsCheckMarks) {
  auto dev = plug(0xBEEF, "p0");
  start();
  // Connecting has already sent packets, so the checks below count from here.
  const std::size_t before = dev->sent.size();
  auto& actions = form().actions;
  actions.execute("act_TMS_0");
  EXPECT_EQ(dev->sent.size(), before);  // TMS alone sends nothing
  actions.execute("act_TCK_0");
  // The pins rest at 0x7F after connecting. The TMS change was only remembered and goes out with
  // TCK: the two low bits clear together, giving 0x7C. Turning blue on then clears 0x08, giving
  // 0x74, and asking for it twice sends it twice.
  EXPECT_EQ(dev->payload(before, 3), (Bytes{0x18, 0x01, 0x7C}));
  actions.execute("act_blue_on");
  actions.execute("act_blue_on");
  EXPECT_EQ(dev->payload(before + 1, 3), (Bytes{0x18, 0x01, 0x74}));
  EXPECT_EQ(dev->payload(before + 2, 3), (Bytes{0x18, 0x01, 0x74}));
  EXPECT_TRUE(actions.find("act_blue_on")->checked);
  actions.execute("act_blue_off");
  // The check marks do not all work alike: act_blue_off neither clears its partner's mark nor
  // gains one, while act_tms_1 below takes the mark over from act_TMS_0.
  EXPECT_TRUE(actions.find("act_blue_on")->checked);
  EXPECT_FALSE(actions.find("act_blue_off")->checked);
  EXPECT_TRUE(actions.find("act_TMS_0")->checked);
  actions.execute("act_tms_1");
  EXPECT_FALSE(actions.find("act_TMS_0")->checked);
  EXPECT_TRUE(actions.find("act_tms_1")->checked);
}

TEST_F(WindowModel, ErrorLines) {
  form().error(6);
  form().error(7);
  form().error(-1);
  form().error(31);
  form().error(9);
  // Codes with a known text print it, and others, such as 7 and -1, print the bare number. The
  // empty last entry is the line after the final line break.
  EXPECT_EQ(form().LogMemo.lines(),
            (std::vector<std::string>{"ERROR: JTAG ID CODE Mismatch", "ERROR: 7", "ERROR: -1", "ERROR: AES Key not match",
                                      "ERROR: Checksum", ""}));
}

// The open dialog starts in the program's folder, as the window always
// has, unless the program was installed with the system's programs; then
// in the home folder. After that it starts where the last file was chosen.
TEST_F(WindowModel, TheOpenDialogsFolderIsTheProgramsThenThatOfTheFileChosenLast) {
#ifdef _WIN32
  const char* const home_variable = "USERPROFILE";
  const std::string program_files = std::getenv("ProgramFiles") ? std::getenv("ProgramFiles") : R"(C:\Program Files)";
  const std::string home = R"(C:\Users\tester)";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(C:\work\updater\build\bin)", R"(C:\work\updater\build\bin)"},
      {program_files + R"(\USB Updater)", home}};
#else
  const char* const home_variable = "HOME";
  const std::string home = "/home/tester";
  // "/usrlocal/bin" begins with the letters of "/usr" but is a different folder, so it must keep
  // its own path: the match has to be on whole folder names.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/work/updater/build/bin", "/work/updater/build/bin"}, {"/usr/bin", home}, {"/usr/local/bin", home},
      {"/opt/usb-updater/bin", home}, {"/usrlocal/bin", "/usrlocal/bin"}};
#endif
  const char* saved = std::getenv(home_variable);
  // Copied into a string because the pointer from getenv may no longer be valid once the variable
  // is set.
  const std::string home_before = saved ? saved : "";
  const auto set_home = [&](const std::string& value) {
#ifdef _WIN32
    _putenv_s(home_variable, value.c_str());
#else
    setenv(home_variable, value.c_str(), 1);
#endif
  };
  set_home(home);
  for (const auto& [program_folder, first_folder] : cases) {
    FakeBackend nothing;
    Application fresh(nothing, clock);
    fresh.start(program_folder);
    EXPECT_EQ(fresh.MainForm.open_dialog_folder, first_folder) << program_folder;
  }
  // Restored before the ASSERT checks below, which would leave the test early on a failure and
  // pass the changed home folder on to later tests.
  set_home(home_before);

  start();
  ASSERT_TRUE(form().fodAccept("/data/designs/top.dat", OpenFilter::Dat));
  EXPECT_EQ(form().open_dialog_folder, "/data/designs");
  ASSERT_TRUE(form().fodAccept("/data/flash/image.spi", OpenFilter::Spi));
  EXPECT_EQ(form().open_dialog_folder, "/data/flash");
  // A file the form refuses moves nothing.
  EXPECT_FALSE(form().fodAccept("/elsewhere/" + std::string(300, 'x') + ".dat", OpenFilter::Dat));
  EXPECT_EQ(form().open_dialog_folder, "/data/flash");
}

TEST_F(WindowModel, OverlongDatPathIsRefused) {
  plug(0xBEEF, "p0");
  start();
  form().fodAccept("/" + std::string(300, 'a'), updater::OpenFilter::Dat);
  EXPECT_FALSE(enabled("act_FPGA_update"));
  // The path has 301 characters. Refusing it leaves the job's earlier file name untouched, not cut
  // short or emptied.
  EXPECT_STREQ(form().job.get_filename(), "c:\\prj\\top.dat");
  EXPECT_NE(form().LogMemo.text().find("longer than 259"), std::string::npos);
}

// ---- the job word and the hidden form's timer ------------------------------

class JobTimer : public WindowModel {
 protected:
  void SetUp() override {
    plug(0xBEEF, "p0");
    start();
    // The recorder runs where the engine would and sends nothing to the programmer. It notes the
    // run flag from inside the job, which shows whether the tick cleared it before starting.
    form().session().set_engine_job([this](const char* action, const char* file) {
      jobs.emplace_back(action);
      flag_during_job = form().job.run_flag;
      files.emplace_back(file);
      if (during_job) during_job();
      return 0;
    });
  }
  std::vector<std::string> jobs, files;
  // Starts at a value no test expects, so a job that never ran cannot pass for one that saw the
  // flag at 0.
  int32_t flag_during_job = -1;
  std::function<void()> during_job;
};

// Both actions only set the same flag, so the second overwrites the first. The first tick runs
// that one job, and the second tick finds the flag cleared.
TEST_F(JobTimer, LastChoiceBeforeTheTickWinsAndOneJobRuns) {
  form().fodAccept("/x/top.dat", updater::OpenFilter::Dat);
  form().actions.execute("act_FPGA_test_aes");
  form().actions.execute("act_FPGA_update");
  app.CForm.Timer1.tick();
  app.CForm.Timer1.tick();
  EXPECT_EQ(jobs, std::vector<std::string>{"-aprogram"});
  EXPECT_EQ(files, std::vector<std::string>{"/x/top.dat"});
  EXPECT_EQ(flag_during_job, 0);
}

TEST_F(JobTimer, OtherFlagValuesAreClearedAndStartNothing) {
  form().job.run_flag = 3;
  app.CForm.Timer1.tick();
  EXPECT_TRUE(jobs.empty());
  EXPECT_EQ(form().job.run_flag, 0);
}

TEST_F(JobTimer, NoTwoProgrammerOperationsOverlap) {
  form().fodAccept("/x/top.dat", updater::OpenFilter::Dat);
  // Starts as true so that the check for false below also proves that the nested read was tried.
  bool nested_read = true;
  during_job = [&] {
    // What the message pump could run inside a job: a menu click, another
    // timer tick with a new request, a device arrival.
    nested_read = form().act_jtag_read_IDExecute().succeeded();
    form().actions.execute("act_FPGA_test_aes");
    app.CForm.Timer1.tick();
    plug(0xBEEF, "p1", 6);
    refresh();
  };
  // Refers to the device itself and not to its place in the list, so it stays valid when the job
  // plugs in another one.
  auto& p0 = *backend.devices.front();
  const std::size_t sent_before = p0.sent.size();
  form().actions.execute("act_FPGA_update");
  app.CForm.Timer1.tick();

  EXPECT_FALSE(nested_read);
  EXPECT_EQ(p0.sent.size(), sent_before);  // the refused read sent nothing
  EXPECT_NE(form().LogMemo.text().find("Busy: "), std::string::npos);
  EXPECT_EQ(jobs.size(), 1u);  // the nested tick did not start a second job
  // The device that arrived during the job is connected once the job is over.
  EXPECT_EQ(form().lbl_version.text(), "Programmer Firmware v 1.6");
  // ... and the job asked for during the job was refused: it never runs.
  EXPECT_NE(form().LogMemo.text().find("Busy: the FPGA job is still running; Verify FPGA Code was not started."),
            std::string::npos);
  // Without the hook, a job started by the next tick would only be recorded, so the list shows
  // plainly whether the refused request was kept.
  during_job = nullptr;
  app.CForm.Timer1.tick();
  EXPECT_EQ(jobs, (std::vector<std::string>{"-aprogram"}));
}

}  // namespace
}  // namespace updater
