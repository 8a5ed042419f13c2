#pragma once
// The command-line options of the program's servers: where to listen
// ("--listen ADDR", "--port N", or "--listen=ADDR", "--port=N"), read
// alike by remote-bitbang and usbip-programmer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace updater::platform {

// The value of "--name=VALUE", or of "--name VALUE" (taking the next
// argument, and moving `i` to it); nullopt when argv[i] is not this option.
// Fails when the value is missing.
Result<std::optional<std::string>> option_value(const std::vector<std::string>& argv, std::size_t& i,
                                                const std::string& name);

struct ListenOptions {
  std::string address;  // where to listen
  uint16_t port = 0;    // 0: any free port
};

class ListenOptionReader {
 public:
  // Starts from the server's defaults.
  ListenOptionReader(std::string address, uint16_t port) : options_{std::move(address), port} {}

  enum class Taken { No, Yes };
  // Reads --listen or --port at args[i] (moving `i` past a value given
  // apart): No when args[i] is neither; fails with a message for a bad
  // value or an option given twice.
  Result<Taken> take(const std::vector<std::string>& args, std::size_t& i);
  const ListenOptions& options() const { return options_; }

 private:
  ListenOptions options_;
  bool have_address_ = false;
  bool have_port_ = false;
};

}  // namespace updater::platform
