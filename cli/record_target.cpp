#include "cli/record_target.h"

#include "cli/record_database.h"
#include "platform/locked_append.h"

namespace updater::cli {

bool RecordFile::keep(const std::string& record, std::string& error) {
  return platform::append_line_locked(path_, record, error);
}

bool is_database_url(const std::string& target) {
  return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::string without_password(const std::string& url) {
  std::string text = url;
  // The user information: "scheme://user:password@host".
  const std::size_t scheme = text.find("://");
  if (scheme != std::string::npos) {
    const std::size_t start = scheme + 3;
    const std::size_t end = text.find_first_of("/?", start);
    const std::size_t at = text.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at != std::string::npos && at >= start) {
      const std::size_t colon = text.find(':', start);
      if (colon != std::string::npos && colon < at) text.replace(colon + 1, at - colon - 1, "***");
    }
  }
  // A "password=..." parameter.
  for (std::size_t at = text.find("password="); at != std::string::npos; at = text.find("password=", at + 1)) {
    const std::size_t value = at + 9;
    const std::size_t end = text.find('&', value);
    text.replace(value, (end == std::string::npos ? text.size() : end) - value, "***");
  }
  return text;
}

std::unique_ptr<RecordTarget> open_record_target(const std::string& target, std::string& error) {
  if (is_database_url(target)) return open_record_database(target, error);
  if (!platform::can_append(target, error)) return nullptr;
  return std::make_unique<RecordFile>(target);
}

}  // namespace updater::cli
