#pragma once
// Times of day as records give them: UTC, ISO 8601.

#include <chrono>
#include <optional>
#include <string>

namespace updater::platform {

// "2025-05-01T12:34:56.789Z".
std::string utc_time_text(std::chrono::system_clock::time_point time);

// The time of "2025-05-01", "2025-05-01T12:34", "2025-05-01T12:34:56" or
// with milliseconds, taken as UTC (a trailing 'Z' is allowed), from 1970 to
// 2200; nullopt for anything else.
std::optional<std::chrono::system_clock::time_point> parse_utc_time(const std::string& text);

}  // namespace updater::platform
