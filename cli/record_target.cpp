#include "cli/record_target.h"

#include <cstdlib>
#include <filesystem>

#include "cli/record_database.h"
#include "platform/locked_append.h"

namespace updater::cli {

KeptRecord RecordFile::keep(const std::string& record) { return {platform::append_line_locked(path_, record), ""}; }

KeptRecord RecordTargets::keep(const std::string& record) {
  bool kept = true;
  std::string causes, note;
  for (const std::unique_ptr<RecordTarget>& target : targets_) {
    const KeptRecord one = target->keep(record);
    if (!one.status) {
      causes += (causes.empty() ? "" : "; ") + one.status.cause();
      kept = false;
    }
    if (!one.note.empty()) note += (note.empty() ? "" : "; ") + one.note;
  }
  return {kept ? Status() : Status::failure(causes), note};
}

std::string RecordTargets::name() const {
  std::string text;
  for (const std::unique_ptr<RecordTarget>& target : targets_) text += (text.empty() ? "" : " and ") + target->name();
  return text;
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

std::string default_spool() {
  std::filesystem::path folder;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
    folder = state;
  else if (const char* home = std::getenv("HOME"); home && *home)
    folder = std::filesystem::path(home) / ".local" / "state";
  folder /= "usb-updater";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return (folder / "records.spool").string();
}

Result<std::unique_ptr<RecordTarget>> open_record_target(const std::string& target, const std::string& spool) {
  if (is_database_url(target)) return open_record_database(target, spool.empty() ? default_spool() : spool);
  if (Status appendable = platform::can_append(target); !appendable) return appendable;
  return std::unique_ptr<RecordTarget>(std::make_unique<RecordFile>(target));
}

}  // namespace updater::cli

namespace updater::cli {

Result<std::unique_ptr<RecordTarget>> open_record_targets(const std::vector<std::string>& targets,
                                                          const std::string& spool) {
  if (targets.size() == 1) return open_record_target(targets.front(), spool);
  auto all = std::make_unique<RecordTargets>();
  for (const std::string& target : targets) {
    Result<std::unique_ptr<RecordTarget>> one = open_record_target(target, spool);
    if (!one) return one.status();
    all->add(std::move(*one));
  }
  return std::unique_ptr<RecordTarget>(std::move(all));
}

}  // namespace updater::cli
