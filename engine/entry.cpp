// The engine's frame: the job start from the host, engine_main with its
// options, the whole-file load of the DAT image, port bring-up and tear-down,
// the action table and the output helpers through which every routine reports.

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <new>
#include <string>

#include "engine/engine.h"
#include "platform/code_page.h"
#include "platform/file_path.h"

namespace updater::engine {

namespace {

constexpr const char* kUsageLines[] = {
    "Usage:  fpga-engine [options] <filename>\r\n",
    "\r\nAvailable options:\r\n",
    "    -h          : show help message\r\n",
    "    -a<action>  : specify action name\r\n",
    "    -p<port>    : parallel port (altlpt1, altlpt2 or altlpt3)\r\n",
};

// Action names by code (index + 1).
constexpr const char* kActionNames[] = {
    "device_info",         "read_idcode",   "erase",          "erase_all",
    "program",             "verify",        "enc_data_authentication",
    "erase_array",         "program_array", "verify_array",   "erase_from",
    "program_from",        "verify_from",   "erase_security", "program_security",
    "program_nvm",         "verify_nvm",    "verify_device_info",
    "read_usercode",       "program_nvm_active_array",        "verify_nvm_active_array",
};
static_assert(std::size(kActionNames) == kActionVerifyNvmActiveArray);

bool same_text_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

struct Options {
  const char* action = nullptr;
  const char* port = "";
  const char* file = nullptr;
  bool usage = false;
};

Options parse_options(int argc, const char* const argv[]) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg == nullptr) continue;
    if (arg[0] != '-' && arg[0] != '/') {
      o.file = arg;
      continue;
    }
    const int letter = std::toupper(static_cast<unsigned char>(arg[1]));
    if (letter == 'A')
      o.action = arg + 2;
    else if (letter == 'P')
      o.port = arg + 2;
    else
      o.usage = true;
  }
  return o;
}

bool readable(const char* path) { return platform::file_readable(path); }

// A directory passes the access check but holds no file bytes to load.
std::FILE* open_for_reading(const char* path) {
  std::error_code ec;
  if (std::filesystem::is_directory(platform::file_path(path), ec)) return nullptr;
  return platform::open_file(path, "rb");
}

uint64_t file_size_or_zero(const char* path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(platform::file_path(path), ec);
  return ec ? 0 : size;
}

}  // namespace

std::span<const char* const> action_names() { return kActionNames; }

std::span<const char* const> usage_lines() { return kUsageLines; }

bool is_reading_action(uint8_t code) {
  switch (code) {
    case kActionDeviceInfo:
    case kActionReadIdcode:
    case kActionVerify:
    case kActionVerifyArray:
    case kActionVerifyFrom:
    case kActionVerifyNvm:
    case kActionVerifyDeviceInfo:
    case kActionReadUsercode:
    case kActionVerifyNvmActiveArray:
      return true;
    default:
      return false;
  }
}

// ---- job start ---------------------------------------------------------------------

std::string engine_file_argument(const std::string& path) {
  // engine_main reads every argument that begins with '-' or '/' as an
  // option. A relative path that begins with '-' gets "./" in front; an
  // absolute path is written relative to the current folder, so every path
  // names the same file as before.
  if (path.empty()) return path;
  if (path[0] == '-') return "./" + path;
  if (path[0] != '/') return path;
  std::error_code ec;
  // The current folder as the system resolves it, links followed.
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return {};
  // The file's folder resolved the same way, so that each ".." climbs where
  // the system climbs: "../top.dat" from a subfolder.
  const std::filesystem::path file = platform::file_path(path);
  const std::filesystem::path folder = std::filesystem::weakly_canonical(file.parent_path(), ec);
  std::string relative;
  if (!ec) {
    relative = platform::utf8_path((folder / file.filename()).lexically_relative(cwd));
  } else {
    // A folder that cannot be resolved (no permission to look into it):
    // climb to the root, one ".." per level of the current folder, and go
    // down the path as given.
    for (const auto& part : cwd.relative_path())
      if (!part.empty()) relative += "../";
    const std::size_t rest = path.find_first_not_of('/');
    if (rest != std::string::npos) relative += path.substr(rest);
  }
  if (relative.empty()) return ".";
  return relative[0] == '-' ? "./" + relative : relative;
}

int start_engine_job(Engine& engine, const char* action, const char* filename) {
  const std::string name = filename ? filename : "";
  const std::string file = engine_file_argument(name);
  if (file.empty() && !name.empty()) {  // the current directory is unknown
    engine.engine_print("\r\nError: can't access file ");
    engine.engine_print(platform::windows1252_from_utf8(name).c_str());
    return kEntryNoAccess;
  }
  const char* argv[] = {"fpga-engine", action ? action : "", file.c_str()};
  return engine.engine_main(3, argv);
}

// ---- entry ---------------------------------------------------------------------------

uint8_t Engine::lookup_action(const char* name) {
  if (name == nullptr) return kActionUnknown;
  for (std::size_t i = 0; i < std::size(kActionNames); ++i)
    if (same_text_ignoring_case(name, kActionNames[i])) return static_cast<uint8_t>(i + 1);
  return kActionUnknown;
}

int Engine::load_file(const char* file) {
  if (!readable(file)) {
    engine_print("\r\nError: can't access file ");
    engine_print(platform::windows1252_from_utf8(file).c_str());
    return kEntryNoAccess;
  }
  const uint64_t size = file_size_or_zero(file);
  std::FILE* f = open_for_reading(file);
  if (f == nullptr) {
    engine_print("\r\nError: can't open file ");
    engine_print(platform::windows1252_from_utf8(file).c_str());
    return kEntryCannotOpen;
  }
  int result = 0;
  bool allocated = size <= std::numeric_limits<uint32_t>::max();
  if (allocated) {
    try {
      image_.assign(static_cast<std::size_t>(size), 0);
    } catch (const std::bad_alloc&) {
      allocated = false;
    }
  }
  if (!allocated) {
    engine_print("\r\nError: can't allocate memory (");
    engine_print_value(static_cast<uint32_t>(size / 1024), PrintFormat::Decimal);
    engine_print(" Kbytes)");
    result = kEntryNoMemory;
  } else if (std::fread(image_.data(), 1, image_.size(), f) < image_.size()) {
    engine_print("\r\nError reading file ");
    engine_print(platform::windows1252_from_utf8(file).c_str());
    result = kEntryShortRead;
  }
  std::fclose(f);
  return result;
}

int Engine::bring_port_up(const char* port_name) {
  int result = 0;
  if (!port_ok(port_.Fs2Init())) {
    engine_print("\r\nFS2 Board Error: Could not initialize parallel board...");
    result = kEntryPortInit;
  }
  if (!port_ok(port_.Fs2OpenPort(port_name, &s.port_handle))) {
    engine_print("\r\nFS2 Board Error: Could not open port...");
    result = kEntryPortOpen;
  }
  if (!port_ok(port_.Fs2SetJtagEnable(s.port_handle, 1))) {
    engine_print("\r\nFS2 Board Error: Could not enable JTAG ...");
    result = kEntryJtagEnable;
  }
  return result;
}

void Engine::tear_port_down() {
  port_.Fs2SetJtagEnable(s.port_handle, 0);
  port_.Fs2ClosePort(s.port_handle);
  port_.Fs2Cleanup();
}

int Engine::engine_main(int argc, const char* const argv[]) {
  const Options options = parse_options(argc, argv);
  if (options.usage || options.file == nullptr) {
    for (const char* line : kUsageLines) engine_print(line);
    return kEntryUsage;
  }

  // The buffer lives for this call only, whichever way it ends.
  class ImageRelease {
   public:
    explicit ImageRelease(Engine& engine) : engine_(engine) {}
    ~ImageRelease() { engine_.release_image(); }
    ImageRelease(const ImageRelease&) = delete;
    ImageRelease& operator=(const ImageRelease&) = delete;

   private:
    Engine& engine_;
  } release{*this};

  if (const int result = load_file(options.file)) return result;
  if (const int result = bring_port_up(options.port)) return result;

  attach_image(image_.data(), static_cast<uint32_t>(image_.size()));
  uint8_t code = kErrorNone;
  try {
    calibrate_delay();
    s.action_code = lookup_action(options.action);
    code = run_engine();
  } catch (const PortFailure&) {
    // The programmer stopped answering: nothing more reaches the device, and
    // nothing read since is true, so the job ends here with a code of its own.
    // A job stopped on request keeps its code (the host knows of the lost
    // programmer from its link).
    if (s.error_code != kErrorStopped) s.error_code = kErrorPortFailure;
    code = s.error_code;
  }
  if (code != 0)
    engine_error(code);
  else
    host_.myresult("Done... Success!");

  tear_port_down();
  return kEntryRan;
}

// ---- port status and output helpers ---------------------------------------------------------

bool Engine::port_ok(uint32_t status) {
  if (status == GOOD) return true;
  const char* text = port_.Fs2GetErrorText(status);
  engine_print(text ? text : "");
  if (s.port_handle != nullptr) {
    uint8_t enabled = 0;
    port_.Fs2GetJtagEnable(s.port_handle, &enabled);
    if (enabled == 1) port_.Fs2SetJtagEnable(s.port_handle, 0);
  }
  port_.Fs2ClosePort(s.port_handle);
  s.port_handle = nullptr;
  port_.Fs2Cleanup();
  return false;
}

void Engine::engine_print(const char* text) { host_.myprint(text ? text : ""); }

void Engine::engine_print_value(uint32_t value, PrintFormat format) {
  char text[16];
  if (format == PrintFormat::Decimal)
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(static_cast<int32_t>(value)));
  else
    std::snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(value));
  host_.myprintl(text);
}

void Engine::engine_status(const char* text) { host_.mystatus(text ? text : ""); }

void Engine::engine_progress(uint32_t value) { host_.myprogress(static_cast<int32_t>(value)); }

void Engine::engine_error(uint32_t code) { host_.myerror(static_cast<int32_t>(code)); }

void Engine::engine_print_bytes(const uint8_t* bytes, uint32_t count, PrintFormat format) {
  if (bytes == nullptr || count == 0) return;
  std::string text;
  char one[8];
  for (uint32_t i = 0; i < count; ++i) {
    std::snprintf(one, sizeof one, format == PrintFormat::Decimal ? "%u" : "%02X", static_cast<unsigned>(bytes[i]));
    if (i > 0) text += ' ';
    text += one;
  }
  host_.myprintl(text.c_str());
}

}  // namespace updater::engine
