/*
 * Reads the servers' listening options from the command line, one argument per call. option_value
 * recognises either spelling of an option, and take checks the value and stores it over the
 * default, remembering which options were given.
 */
#include "platform/listen_options.h"

#include "platform/number.h"
#include "platform/tcp_listener.h"

namespace updater::platform {

Result<std::optional<std::string>> option_value(const std::vector<std::string>& argv, std::size_t& i,
                                                const std::string& name) {
  const std::string& arg = argv[i];
  if (arg == name) {
    if (i + 1 >= argv.size()) return Status::failure("option " + name + " needs a value");
    // The next argument is the value whatever it looks like: "--port --listen" gives "--listen",
    // which parse_number rejects.
    return std::optional<std::string>(argv[++i]);
  }
  // The "=" is part of the match, so a longer option name does not pass; "--port=" gives an empty
  // value, not nullopt.
  if (arg.rfind(name + "=", 0) == 0) return std::optional<std::string>(arg.substr(name.size() + 1));
  return std::optional<std::string>();
}

Result<ListenOptionReader::Taken> ListenOptionReader::take(const std::vector<std::string>& args, std::size_t& i) {
  const Result<std::optional<std::string>> v = option_value(args, i, "--listen");
  if (!v) return v.status();
  if (*v) {
    if (have_address_) return Status::failure("option --listen given twice");
    if (!is_listen_address(**v))
      return Status::failure("--listen takes an IPv4 or IPv6 address or 'localhost', not '" + **v + "'");
    options_.address = **v;
    have_address_ = true;
    return Taken::Yes;
  }
  const Result<std::optional<std::string>> p = option_value(args, i, "--port");
  if (!p) return p.status();
  if (*p) {
    if (have_port_) return Status::failure("option --port given twice");
    const std::optional<uint64_t> port = parse_number(**p, 65535);
    if (!port) return Status::failure("--port takes a number from 0 to 65535, not '" + **p + "'");
    // The limit of 65535 above makes this cast lossless.
    options_.port = static_cast<uint16_t>(*port);
    have_port_ = true;
    return Taken::Yes;
  }
  return Taken::No;
}

}  // namespace updater::platform
