/*
 * Drives a LogFollower against a real LogModel and checks which lines it hands out, and when.
 * Scripted steps change the model; after each one the follower gets the whole log text, not the
 * change, and returns the lines that have newly become final, and a closing flush returns the
 * remainder. The follower remembers between calls what it has handed out, so one follower must see
 * the successive texts of one log. The later tests call it step by step, to pin when the last line
 * is held back, given out early or given out again.
 */
#include <gtest/gtest.h>

#include <functional>

#include "cli/log_follower.h"
#include "platform/ui.h"

namespace updater::cli {
namespace {

using Step = std::function<void(platform::LogModel&)>;

// The log lines as the window shows them at the end, less the empty
// remainder after a final CR LF.
std::vector<std::string> shown(const platform::LogModel& log) {
  auto lines = log.lines();
  if (!lines.empty() && lines.back().empty() && log.text().size() >= 2) lines.pop_back();
  // An empty text counts as no lines, whatever lines() makes of it, so that the case with nothing
  // logged can expect an empty list.
  if (log.text().empty()) lines.clear();
  return lines;
}

// Runs the steps, collecting the final lines after each one as the CLI
// does, then the rest.
std::vector<std::string> follow(const std::vector<Step>& steps, platform::LogModel& log) {
  LogFollower follower;
  std::vector<std::string> printed;
  for (const Step& step : steps) {
    step(log);
    for (auto& line : follower.take_final(log.text())) printed.push_back(line);
  }
  for (auto& line : follower.take_rest(log.text())) printed.push_back(line);
  EXPECT_TRUE(follower.take_rest(log.text()).empty()) << "a second flush prints nothing";
  return printed;
}

Step add(std::string t) {
  return [t](platform::LogModel& l) { l.add_line(t); };
}
Step append(std::string t) {
  return [t](platform::LogModel& l) { l.append_to_last_line(t); };
}
Step replace(std::string t) {
  return [t](platform::LogModel& l) { l.replace_last_line(t); };
}

TEST(LogFollower, PrintsEveryShownLineOnceWhateverTheOperations) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> expected;
  };
  // In the first case "Erasing device" becomes final when "Initializing" is added. Each replace
  // then overwrites the line that is still last, so "Initializing" and the counters for pages 0
  // and 1 are not printed; "Page 2 of 2 done" is, once "Writing device" follows it.
  const Case cases[] = {
      {"running counters replace a line that already has its CR LF",
       {add("Erasing device"), add("Initializing"), replace("Page 0 of 2 done"), replace("Page 1 of 2 done"),
        replace("Page 2 of 2 done"), add("Writing device"), replace("Byte 4160 of 5000 done"), replace("Done"),
        replace("Code started")},
       {"Erasing device", "Page 2 of 2 done", "Code started"}},
      {"printf_ continues the last line", {add("abc"), append("def"), add("next")}, {"abcdef", "next"}},
      {"a CR LF inside appended text starts a line", {add("a"), append("x\r\n"), append("y")}, {"ax", "y"}},
      {"a text ending in CR LF adds an empty line", {add("x\r\n"), add("y")}, {"x", "", "y"}},
      {"printf_ on an empty log", {append("abc"), add("d")}, {"abc", "d"}},
      {"engine lines that begin with CR LF", {add("\r\nError: can't access file "), append("top.dat")},
       {"", "Error: can't access file top.dat"}},
      {"nothing logged", {}, {}},
  };
  for (const Case& c : cases) {
    platform::LogModel log;
    EXPECT_EQ(follow(c.steps, log), c.expected) << c.name;
    // The steps run again on a fresh model, and the printed lines must equal what the first run's
    // log shows at its end.
    EXPECT_EQ(follow(c.steps, *std::make_unique<platform::LogModel>()), shown(log)) << c.name;
  }
}

TEST(LogFollower, HoldsBackTheLastLineUntilItIsFinal) {
  platform::LogModel log;
  LogFollower follower;
  log.add_line("Initializing");
  EXPECT_TRUE(follower.take_final(log.text()).empty());
  EXPECT_EQ(LogFollower::last_line(log.text()), "Initializing");
  log.replace_last_line("Page 3 of 64 done");
  EXPECT_EQ(LogFollower::last_line(log.text()), "Page 3 of 64 done");
  log.add_line("Writing device");
  EXPECT_EQ(follower.take_final(log.text()), std::vector<std::string>{"Page 3 of 64 done"});
}

}  // namespace
}  // namespace updater::cli

namespace updater::cli {
namespace {

// A status report between log lines must not overtake them: take_complete
// hands out the complete last line at once, and again only if it changes.
TEST(LogFollowerComplete, HandsOutTheCompleteLastLineOnceUnlessItChanges) {
  platform::LogModel log;
  LogFollower follower;
  log.add_line("Checking...");
  EXPECT_EQ(follower.take_complete(log.text()), std::vector<std::string>{"Checking..."});
  EXPECT_TRUE(follower.take_complete(log.text()).empty());
  log.add_line("Next");
  // "Checking..." is final now that "Next" follows it, but take_complete gave it out already and
  // it has not changed, so it is not repeated.
  EXPECT_TRUE(follower.take_final(log.text()).empty());
  EXPECT_EQ(follower.take_complete(log.text()), std::vector<std::string>{"Next"});

  log.append_to_last_line(" 42");  // the line handed out early changed
  log.add_line("Last");
  EXPECT_EQ(follower.take_final(log.text()), std::vector<std::string>{"Next 42"});
  EXPECT_EQ(follower.take_rest(log.text()), std::vector<std::string>{"Last"});
}

}  // namespace
}  // namespace updater::cli
