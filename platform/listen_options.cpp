#include "platform/listen_options.h"

#include "platform/number.h"
#include "platform/tcp_listener.h"

namespace updater::platform {

std::optional<std::string> option_value(const std::vector<std::string>& argv, std::size_t& i,
                                        const std::string& name, std::string& error) {
  const std::string& arg = argv[i];
  if (arg == name) {
    if (i + 1 >= argv.size()) {
      error = "option " + name + " needs a value";
      return std::string();
    }
    return argv[++i];
  }
  if (arg.rfind(name + "=", 0) == 0) return arg.substr(name.size() + 1);
  return std::nullopt;
}

ListenOptionReader::Taken ListenOptionReader::take(const std::vector<std::string>& args, std::size_t& i,
                                                   std::string& error) {
  if (auto v = option_value(args, i, "--listen", error)) {
    if (!error.empty()) return Taken::Bad;
    if (have_address_) {
      error = "option --listen given twice";
      return Taken::Bad;
    }
    if (!is_listen_address(*v)) {
      error = "--listen takes an IPv4 or IPv6 address or 'localhost', not '" + *v + "'";
      return Taken::Bad;
    }
    options_.address = *v;
    have_address_ = true;
    return Taken::Yes;
  }
  if (auto p = option_value(args, i, "--port", error)) {
    if (!error.empty()) return Taken::Bad;
    if (have_port_) {
      error = "option --port given twice";
      return Taken::Bad;
    }
    const std::optional<uint64_t> port = parse_number(*p, 65535);
    if (!port) {
      error = "--port takes a number from 0 to 65535, not '" + *p + "'";
      return Taken::Bad;
    }
    options_.port = static_cast<uint16_t>(*port);
    have_port_ = true;
    return Taken::Yes;
  }
  return Taken::No;
}

}  // namespace updater::platform
