/*
 * Converts between system clock times and UTC text, to the millisecond. Writing splits a time into
 * a calendar day and the time since its midnight. Reading tries the accepted forms from longest to
 * shortest, checks the ranges and adds the parts up again.
 */
#include "platform/utc_time.h"

#include <cstdio>

namespace updater::platform {

std::string utc_time_text(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor rounds toward the past, so 1 ms before 1970 gives 23:59:59.999 of 1969-12-31 and not a
  // negative clock.
  const auto ms = floor<milliseconds>(time);
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> clock{ms - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

std::optional<std::chrono::system_clock::time_point> parse_utc_time(const std::string& text) {
  using namespace std::chrono;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  std::string rest = text;
  if (!rest.empty() && rest.back() == 'Z') rest.pop_back();
  int used = 0;
  bool ok = false;
  // %n is stored only once the pattern before it has matched. "2025-05-01T12:34" matches the third
  // form with used = 16, its full length; "2025-05-01x" stops at 10 of 11 characters and is
  // refused.
  if (std::sscanf(rest.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%n", &y, &mo, &d, &h, &mi, &s, &ms, &used) == 7 ||
      std::sscanf(rest.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) == 6 ||
      std::sscanf(rest.c_str(), "%4d-%2d-%2dT%2d:%2d%n", &y, &mo, &d, &h, &mi, &used) == 5 ||
      std::sscanf(rest.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) == 3)
    ok = used == static_cast<int>(rest.size());
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // The system clock reaches about 2262 in nanoseconds.
  if (!ok || !date.ok() || y < 1970 || y > 2200 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  // A second of 60 carries over: 23:59:60 becomes 00:00:00 of the next day.
  return sys_days{date} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

}  // namespace updater::platform
