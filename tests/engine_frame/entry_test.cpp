// engine_main: options, the file load with its failures, port bring-up and
// tear-down, the action table, the output helpers, and jobs started from the
// host with absolute DAT paths.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/clock.h"
#include "sim/tap.h"
#include "support/engine_probe.h"
#include "support/files.h"
#include "support/sim_fixture.h"
#include "support/tap_port.h"
#include "tools/dat_builder.h"

namespace updater::engine {
namespace {

namespace fs = std::filesystem;
using Engine = testing::EngineProbe;
using testing::RecordingHost;
using testing::TapPort;

const std::vector<std::string> kUsage = {
    "print:Usage:  fpga-engine [options] <filename>\r\n",
    "print:\r\nAvailable options:\r\n",
    "print:    -h          : show help message\r\n",
    "print:    -a<action>  : specify action name\r\n",
    "print:    -p<port>    : parallel port (altlpt1, altlpt2 or altlpt3)\r\n",
};

// A folder of its own for each test, removed afterwards. Its path has a
// space and a part that begins with '-', as users' paths may.
struct DatFolder : testing::TempFolder {
  DatFolder() : TempFolder("engine frame/-dat files") {}
};

std::vector<uint8_t> sound_image() { return tools::DatBuilder().set_idcode(0x029121CF).set_block(1, {1, 2, 3}).build(); }

std::vector<uint8_t> bad_crc_image() {
  std::vector<uint8_t> image = sound_image();
  image[40] ^= 0x01;
  return image;
}

// A port whose bring-up steps fail on request, counting what the engine asks.
class ScriptedPort final : public Fs2Port {
 public:
  uint32_t Fs2Init() override { return log("init", init_status); }
  uint32_t Fs2OpenPort(const char* name, void**) override {
    port_name = name ? name : "(null)";
    return log("open", open_status);
  }
  uint32_t Fs2SetJtagEnable(void*, uint8_t on) override { return log(on ? "enable" : "disable", enable_status); }
  uint32_t Fs2GetJtagEnable(void*, uint8_t*) override { return log("get-enable", GOOD); }
  uint32_t Fs2AltWrite(void*, uint32_t, uint8_t) override { return log("write", pin_status("write")); }
  uint32_t Fs2AltRead(void*, uint32_t, uint8_t* v) override {
    *v = kReadTdoLow;
    return log("read", pin_status("read"));
  }
  uint32_t Fs2UsbFlush(void*) override { return log("flush", pin_status("flush")); }
  uint32_t Fs2ClosePort(void*) override { return log("close", GOOD); }
  uint32_t Fs2Cleanup() override { return log("cleanup", GOOD); }
  const char* Fs2GetErrorText(uint32_t status) override {
    text_ = "Error: " + std::to_string(status);
    return text_.c_str();
  }

  uint32_t init_status = GOOD, open_status = GOOD, enable_status = GOOD;
  // From the fail_at-th call of `fail_call` (counted from 1) on, that call
  // answers status 9, as a port whose programmer is gone does.
  std::string fail_call;
  int fail_at = 0;
  std::vector<std::string> calls;
  std::string port_name;

 private:
  uint32_t pin_status(const std::string& call) {
    if (call != fail_call) return GOOD;
    return ++seen_ >= fail_at ? 9 : GOOD;
  }
  int seen_ = 0;
  uint32_t log(const char* call, uint32_t status) {
    if (calls.empty() || calls.back() != call) calls.push_back(call);  // runs of one call count once
    return status;
  }
  std::string text_;
};

struct EntryRig : testing::EngineOnTap {
  EntryRig() { tap.set_idcode(0x029121CF); }
  int run(std::vector<std::string> args) {
    std::vector<const char*> argv{"fpga-engine"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return engine.engine_main(static_cast<int>(argv.size()), argv.data());
  }
};

// ---- options ---------------------------------------------------------------------------

struct OptionCase {
  std::vector<std::string> args;  // "<file>" a sound DAT file, "<abs>" its absolute path, "<missing>" none
  int result;
  int action_code;  // checked when the job ran
};

const OptionCase kOptionCases[] = {
    {{"-aprogram", "<file>"}, 0, kActionProgram},
    {{"-APROGRAM", "<file>"}, 0, kActionProgram},
    {{"/AVerify", "<file>"}, 0, kActionVerify},
    {{"<file>", "-averify_nvm_active_array"}, 0, kActionVerifyNvmActiveArray},
    {{"-pusb0", "-aRead_IDCode", "<file>"}, 0, kActionReadIdcode},
    {{"-anothing", "<file>"}, 0, kActionUnknown},
    {{"-aprog", "<file>"}, 0, kActionUnknown},
    {{"<file>"}, 0, kActionUnknown},
    {{"<missing>", "<file>"}, 0, kActionUnknown},  // the last file counts
    {{"-h", "<file>"}, 101, 0},
    {{"-aprogram", "/H", "<file>"}, 101, 0},
    {{"-x", "<file>"}, 101, 0},
    {{"-", "<file>"}, 101, 0},
    {{"-aprogram"}, 101, 0},
    {{}, 101, 0},
    {{"-aprogram", "<abs>"}, 101, 0},  // a '/' argument is an option
};

using updater::testing::slash_rooted;

TEST(EngineOptions, ParseActionsFilesAndUsage) {
  DatFolder folder;
  const std::string abs = folder.write("top.dat", sound_image());
  const std::string rel = engine_file_argument(abs);
  for (const OptionCase& c : kOptionCases) {
    std::vector<std::string> args;
    std::string shown;
    for (const std::string& a : c.args) {
      args.push_back(a == "<file>"      ? rel
                     : a == "<abs>"     ? slash_rooted(abs)
                     : a == "<missing>" ? rel + ".missing"
                                        : a);
      shown += a + " ";
    }
    SCOPED_TRACE(shown);
    EntryRig rig;
    rig.engine.s.action_code = 99;
    EXPECT_EQ(rig.run(args), c.result);
    if (c.result == 101) {
      EXPECT_EQ(rig.host.events, kUsage);
      EXPECT_EQ(rig.port.flushes + rig.port.writes, 0u);
    } else {
      EXPECT_EQ(rig.engine.s.action_code, c.action_code);
    }
  }
}

TEST(EngineOptions, PortNameIsTheRestOfTheOption) {
  DatFolder folder;
  EntryRig rig;
  ScriptedPort port;
  Engine engine(port, rig.host, rig.clock);
  const std::string file = engine_file_argument(folder.write("top.dat", bad_crc_image()));
  const char* argv[] = {"fpga-engine", "-Paltlpt2", file.c_str()};
  engine.engine_main(3, argv);
  EXPECT_EQ(port.port_name, "altlpt2");
}

TEST(EngineOptions, ActionTableIgnoresCase) {
  const std::pair<const char*, uint8_t> cases[] = {
      {"device_info", 1},      {"READ_IDCODE", 2},      {"Erase", 3},
      {"erase_all", 4},        {"enc_data_authentication", 7},
      {"verify_from", 13},     {"program_nvm", 16},     {"read_usercode", 19},
      {"verify_nvm_active_array", 21},                  {"program ", 0},
      {"", 0},                 {nullptr, 0},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(Engine::lookup_action(name), code) << (name ? name : "null");
}

// ---- file load -------------------------------------------------------------------------

TEST(EngineEntry, UnreadableFileGives102WithItsName) {
  EntryRig rig;
  EXPECT_EQ(rig.run({"-aprogram", "no such file.dat"}), 102);
  EXPECT_EQ(rig.host.events,
            (std::vector<std::string>{"print:\r\nError: can't access file ", "print:no such file.dat"}));
  EXPECT_EQ(rig.port.flushes + rig.port.writes, 0u);
}

TEST(EngineEntry, DirectoryCannotBeOpenedAsAFile) {
  DatFolder folder;
  EntryRig rig;
  const std::string dir = engine_file_argument(folder.path().string());
  EXPECT_EQ(rig.run({"-aprogram", dir}), 103);
  EXPECT_EQ(rig.host.events, (std::vector<std::string>{"print:\r\nError: can't open file ", "print:" + dir}));
}

TEST(EngineEntry, FileTooBigForTheBufferGives104WithItsSizeInKbytes) {
  DatFolder folder;
  const fs::path big = folder.write_text("big.dat", "x");
  std::error_code ec;
  fs::resize_file(big, 5ull << 30, ec);  // sparse: takes no room
  if (ec) GTEST_SKIP() << "no sparse files here: " << ec.message();
  EntryRig rig;
  EXPECT_EQ(rig.run({"-aprogram", engine_file_argument(big.string())}), 104);
  EXPECT_EQ(rig.host.events, (std::vector<std::string>{"print:\r\nError: can't allocate memory (",
                                                       "printl:5242880", "print: Kbytes)"}));
  EXPECT_EQ(rig.engine.s.dat_image, nullptr);
}

// ---- port ---------------------------------------------------------------------------------

struct PortCase {
  uint32_t init, open, enable;
  int result;
  std::vector<std::string> printed;
};

TEST(EngineEntry, PortBringUpFailuresGiveTheirResultsAndCloseThePort) {
  const PortCase cases[] = {
      {7, GOOD, GOOD, 106, {"Error: 7", "\r\nFS2 Board Error: Could not initialize parallel board..."}},
      {GOOD, 8, GOOD, 107, {"Error: 8", "\r\nFS2 Board Error: Could not open port..."}},
      {GOOD, GOOD, 9, 108, {"Error: 9", "\r\nFS2 Board Error: Could not enable JTAG ..."}},
      {7, GOOD, 9, 108,  // a later failure overwrites the result
       {"Error: 7", "\r\nFS2 Board Error: Could not initialize parallel board...", "Error: 9",
        "\r\nFS2 Board Error: Could not enable JTAG ..."}},
  };
  DatFolder folder;
  const std::string file = engine_file_argument(folder.write("top.dat", sound_image()));
  for (const PortCase& c : cases) {
    SCOPED_TRACE(c.result);
    ScriptedPort port;
    port.init_status = c.init;
    port.open_status = c.open;
    port.enable_status = c.enable;
    RecordingHost host;
    platform::VirtualClock clock;
    Engine engine(port, host, clock);
    const char* argv[] = {"fpga-engine", "-aprogram", file.c_str()};
    EXPECT_EQ(engine.engine_main(3, argv), c.result);
    std::vector<std::string> printed;
    for (const std::string& e : host.events) printed.push_back(e.substr(e.find(':') + 1));
    EXPECT_EQ(printed, c.printed);
    // Each failing status closes the port; no job runs.
    EXPECT_NE(std::find(port.calls.begin(), port.calls.end(), "close"), port.calls.end());
    EXPECT_NE(std::find(port.calls.begin(), port.calls.end(), "cleanup"), port.calls.end());
    EXPECT_EQ(std::find(port.calls.begin(), port.calls.end(), "write"), port.calls.end());
    EXPECT_EQ(engine.s.port_handle, nullptr);
    EXPECT_EQ(engine.s.dat_image, nullptr);
  }
}

// ---- a port that fails while the job runs ---------------------------------------------------

// The first failing pin write, read or flush ends the job at once with the
// port failure code: no further pin traffic, no verdict from the answers
// (the port reads TDO low, which would otherwise pass every status poll),
// and no later step replaces the code.
TEST(EnginePortFailure, EndsTheJobAtOnceWithItsOwnCode) {
  DatFolder folder;
  const std::string file = engine_file_argument(folder.write("top.dat", sound_image()));
  struct Case {
    const char* call;
    int at;
  };
  for (const Case c : {Case{"flush", 1}, Case{"write", 3}, Case{"write", 40}, Case{"read", 1}, Case{"read", 5}}) {
    SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.at));
    ScriptedPort port;
    port.fail_call = c.call;
    port.fail_at = c.at;
    RecordingHost host;
    platform::VirtualClock clock;
    Engine engine(port, host, clock);
    const char* argv[] = {"fpga-engine", "-aprogram", file.c_str()};
    EXPECT_EQ(engine.engine_main(3, argv), kEntryRan);
    EXPECT_EQ(engine.error_code(), kErrorPortFailure);
    EXPECT_EQ(host.errors, std::vector<int32_t>{kErrorPortFailure});
    EXPECT_TRUE(host.statuses.empty() || host.statuses.back() != "Done... Success!");
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "print:Error: 9"), 1) << host.text();
    // The failing call is the last pin operation: the port is closed after it.
    const auto failed = std::find(port.calls.rbegin(), port.calls.rend(), c.call);
    ASSERT_NE(failed, port.calls.rend());
    for (auto later = port.calls.rbegin(); later != failed; ++later)
      EXPECT_TRUE(*later != "write" && *later != "read" && *later != "flush") << *later;
    EXPECT_EQ(engine.s.dat_image, nullptr);
  }
}

// ---- jobs ---------------------------------------------------------------------------------

TEST(EngineJob, AbsolutePathIsLoadedAndAFailingJobReportsItsCode) {
  DatFolder folder;
  const std::string abs = folder.write("my top.dat", bad_crc_image());
  ASSERT_TRUE(fs::path(abs).is_absolute());
  ScriptedPort port;
  RecordingHost host;
  platform::VirtualClock clock;
  Engine engine(port, host, clock);
  EXPECT_EQ(start_engine_job(engine, "-aprogram", abs.c_str()), 0);
  EXPECT_NE(host.text().find("CRC verification failed."), std::string::npos) << host.text();
  EXPECT_EQ(host.errors, std::vector<int32_t>{100});
  EXPECT_TRUE(host.statuses.empty());
  // Calibrated, refused before any pin moved, port torn down, buffer freed.
  const std::vector<std::string> calls = {"init", "open", "enable", "flush", "disable", "close", "cleanup"};
  EXPECT_EQ(port.calls, calls);
  EXPECT_EQ(engine.s.dat_image, nullptr);
  EXPECT_EQ(engine.s.dat_size, 0u);
}

TEST(EngineJob, DamagedImageIsRefusedBeforeAnyJtagTraffic) {
  DatFolder folder;
  std::vector<uint8_t> image = sound_image();
  image.resize(image.size() - 4);  // cut short: the length field points past the end
  EntryRig rig;
  EXPECT_EQ(start_engine_job(rig.engine, "-aprogram", folder.write("cut.dat", image).c_str()), 0);
  EXPECT_EQ(rig.host.errors, std::vector<int32_t>{100});
  EXPECT_NE(rig.host.text().find("Error: data file is damaged: its length field"), std::string::npos);
  EXPECT_EQ(rig.port.writes, 0u);
  EXPECT_EQ(rig.tap.clocks(), 0u);
}

TEST(EngineJob, JobThatRunsEndsWithSuccessStatus) {
  DatFolder folder;
  EntryRig rig;
  const std::string file = folder.write("top.dat", sound_image());
  EXPECT_EQ(start_engine_job(rig.engine, "-aread_usercode", file.c_str()), 0);
  EXPECT_TRUE(rig.host.errors.empty()) << rig.host.text();
  EXPECT_EQ(rig.host.statuses.back(), "Done... Success!");
  EXPECT_GT(rig.tap.clocks(), 0u);
  EXPECT_EQ(rig.engine.s.dat_image, nullptr);
}

TEST(EngineJob, WindowJobWithAnAbsolutePathReachesTheEngineOverTheSimulatedProgrammer) {
  testing::SimRig rig;
  DatFolder folder;
  const std::string abs = folder.write("job.dat", bad_crc_image());
  const uint64_t clocks = rig.board->tap().clocks();
  rig.form().fodAccept(abs, updater::OpenFilter::Dat);
  ASSERT_TRUE(rig.form().act_FPGA_updateExecute().succeeded());
  const std::optional<Outcome> job = rig.form().run_engine_job();
  ASSERT_TRUE(job);
  EXPECT_EQ(job->entry_result, 0);
  EXPECT_EQ(job->engine_error, 100);
  const std::vector<std::string> lines = rig.log_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR: 100"), lines.end());
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("CRC verification failed.") == 0; }));
  EXPECT_EQ(rig.board->tap().clocks(), clocks);  // nothing reached the FPGA
}

// ---- the DAT path handed to engine_main ---------------------------------------------------

// Both paths name the same file or folder. Linux's test follows links, as
// the current folder may be reached through one; mingw's equivalent() is
// unreliable for folders (a trailing separator fails, a drive's root is
// not matched), and these paths hold no links there, so Windows compares
// them as written.
bool same_place(const std::string& a, const std::string& b) {
#ifdef _WIN32
  const auto normal = [](const std::string& p) {
    fs::path n = fs::absolute(p).lexically_normal();
    return n.has_filename() ? n : n.parent_path();
  };
  return normal(a) == normal(b);
#else
  return fs::equivalent(a, b);
#endif
}

TEST(EngineFileArgument, EveryPathStaysAFileNameForTheSameFile) {
  DatFolder folder;
  const std::string abs = folder.write("a b.dat", {1});
  // Paths from the root: on Windows, of the current drive, so the one to
  // the file (on the drive of the temporary folder) is the current folder's.
  const std::string rooted =
      abs.front() == '/' ? "/" + abs : "/" + fs::current_path().relative_path().generic_string();
  for (const std::string& path : {abs, rooted, std::string("/"), folder.path().string() + "/"}) {
    const std::string arg = engine_file_argument(path);
    ASSERT_FALSE(arg.empty()) << path;
    EXPECT_NE(arg[0], '/') << arg;
    EXPECT_NE(arg[0], '-') << arg;
    EXPECT_TRUE(same_place(arg, path)) << path << " -> " << arg;
  }
  EXPECT_EQ(engine_file_argument("-top.dat"), "./-top.dat");
  EXPECT_EQ(engine_file_argument("dats/top.dat"), "dats/top.dat");
  EXPECT_EQ(engine_file_argument(""), "");
}

// The current folder for one test; the one before comes back at its end.
class InFolder {
 public:
  explicit InFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
  ~InFolder() { fs::current_path(before_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path before_;
};

// An absolute path becomes the short relative path a user would write, not
// one that climbs to the root and down again; a folder reached through a
// link climbs where the system climbs.
TEST(EngineFileArgument, AnAbsolutePathBecomesTheShortestRelativeOne) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows path begins with its drive letter, which the engine takes as a file name as it stands";
#endif
  DatFolder folder;
  const std::string dat = folder.write("top.dat", {1});
  const fs::path sub = folder.path() / "sub";
  fs::create_directories(sub / "deeper");
  fs::create_directory_symlink(sub / "deeper", folder.path() / "link");
  const struct {
    fs::path current;
    std::string path;
    std::string expected;
  } cases[] = {
      {folder.path(), dat, "top.dat"},
      {sub, dat, "../top.dat"},
      {sub / "deeper", dat, "../../top.dat"},
      {folder.path(), (folder.path() / "link" / ".." / "top.dat").string(), "sub/top.dat"},
      {sub / "deeper", (folder.path() / "link").string(), "../../link"},
      {folder.path(), folder.path().string() + "/-x.dat", "./-x.dat"},
  };
  for (const auto& c : cases) {
    const InFolder in(c.current);
    EXPECT_EQ(engine_file_argument(c.path), c.expected) << c.path << " from " << c.current;
  }
}

// ---- output helpers ---------------------------------------------------------------------------

TEST(EngineOutput, ValuesInHexOrSignedDecimal) {
  constexpr PrintFormat kHex = PrintFormat::Hex, kDec = PrintFormat::Decimal;
  const struct {
    uint32_t value;
    PrintFormat format;
    const char* text;
  } cases[] = {{0x2B, kHex, "2B"}, {0, kHex, "0"}, {0xFFFFFFFF, kHex, "FFFFFFFF"}, {0x00ABCDEF, kHex, "ABCDEF"},
               {123, kDec, "123"}, {0, kDec, "0"}, {0xFFFFFFFF, kDec, "-1"},       {0x80000000, kDec, "-2147483648"}};
  for (const auto& c : cases) {
    EntryRig rig;
    rig.engine.engine_print_value(c.value, c.format);
    EXPECT_EQ(rig.host.events, std::vector<std::string>{std::string("printl:") + c.text});
  }
}

TEST(EngineOutput, BytesAreAppendedAsSpacedUpperCaseHex) {
  EntryRig rig;
  const uint8_t bytes[] = {0x0A, 0xFF, 0x00, 0x5c};
  rig.engine.engine_print("\r\nCHECKSUM = ");
  rig.engine.engine_print_bytes(bytes, 4, PrintFormat::Hex);
  rig.engine.engine_print_bytes(bytes, 0, PrintFormat::Hex);
  EXPECT_EQ(rig.host.events, (std::vector<std::string>{"print:\r\nCHECKSUM = ", "printl:0A FF 00 5C"}));
}

TEST(EngineOutput, StatusProgressAndErrorReachTheirHooks) {
  EntryRig rig;
  rig.engine.engine_status("Erasing...");
  rig.engine.engine_progress(42);
  rig.engine.engine_error(6);
  EXPECT_EQ(rig.host.statuses, std::vector<std::string>{"Erasing..."});
  EXPECT_EQ(rig.host.progress, std::vector<int32_t>{42});
  EXPECT_EQ(rig.host.errors, std::vector<int32_t>{6});
}

}  // namespace
}  // namespace updater::engine
