// The man page help2man makes of --help, as man shows it: the usage is the
// SYNOPSIS, the text the DESCRIPTION, each option an entry of OPTIONS, and
// lines meant to stand apart do.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <unistd.h>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/help.h"
#include "support/files.h"
#include "support/run_program.h"

namespace updater::cli {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using updater::testing::TempFolder;

// The program `name` as the shell finds it; empty when it is not installed.
std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Runs of spaces as one, no space at either end.
std::string squeezed(const std::string& text) {
  std::istringstream words(text);
  std::string out;
  for (std::string word; words >> word;) out += (out.empty() ? "" : " ") + word;
  return out;
}

// The page as man shows it, cut into its sections, and each section into
// its paragraphs: an entry's term and its text are one paragraph, a
// sub-section's title is one of its own.
struct ShownPage {
  std::vector<std::string> titles;
  std::map<std::string, std::vector<std::string>> paragraphs;
};

ShownPage shown_page(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The first and the last line are the page's header and footer.
  while (!lines.empty() && squeezed(lines.back()).empty()) lines.pop_back();
  ShownPage page;
  std::string paragraph;
  const auto end_paragraph = [&] {
    if (!paragraph.empty() && !page.titles.empty()) page.paragraphs[page.titles.back()].push_back(squeezed(paragraph));
    paragraph.clear();
  };
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (squeezed(line).empty()) {
      end_paragraph();
    } else if (line[0] != ' ') {
      end_paragraph();
      page.titles.push_back(line);
    } else if (line.find_first_not_of(' ') < 7) {  // a sub-section's title
      end_paragraph();
      paragraph = line;
      end_paragraph();
    } else {
      paragraph += " " + line;
    }
  }
  end_paragraph();
  return page;
}

class ManPage : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string help2man = find_program("help2man");
    const std::string man = find_program("man");
    if (help2man.empty() || man.empty())
      GTEST_SKIP() << "help2man or man is not installed (apt-get install help2man man-db): no man page to check";
    const std::string file = folder_.file("usb-updater.1");
    const auto made = updater::testing::run_program(
        {help2man, "--no-info", "--section=1", "--name=drive the programmer", "--version-string=1.0",
         "--output=" + file, UPDATER_CLI_PROGRAM},
        updater::testing::current_environment());
    ASSERT_EQ(made.exit_status, 0) << made.err;
    // Wide enough that no line is broken or hyphenated, in plain ASCII.
    std::vector<std::string> environment = updater::testing::current_environment();
    environment.insert(environment.end(),
                       {"MANWIDTH=1000", "MANPAGER=cat", "PAGER=cat", "LC_ALL=C", "MAN_DISABLE_SECCOMP=1"});
    const auto shown = updater::testing::run_program({man, "-l", file}, environment);
    ASSERT_EQ(shown.exit_status, 0) << shown.err;
    page_ = shown_page(shown.out);
  }

  const std::vector<std::string>& paragraphs(const std::string& section) { return page_.paragraphs[section]; }

  TempFolder folder_;
  ShownPage page_;
};

TEST_F(ManPage, HasItsSectionsInTheirPlaces) {
  EXPECT_THAT(page_.titles, ElementsAre("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS"));
}

// The usage, with any lines that continue it, is the whole synopsis; the
// description begins with the text after it.
TEST_F(ManPage, TheUsageIsTheSynopsisAndNoPartOfTheDescription) {
  std::istringstream help(help_text());
  std::string usage, line;
  std::getline(help, usage);
  ASSERT_EQ(usage.rfind("Usage: ", 0), 0u) << usage;
  while (std::getline(help, line) && !line.empty() && line[0] == ' ') usage += " " + line;
  EXPECT_THAT(paragraphs("SYNOPSIS"), ElementsAre(squeezed(usage.substr(7))));
  ASSERT_FALSE(paragraphs("DESCRIPTION").empty());
  EXPECT_EQ(paragraphs("DESCRIPTION").front().rfind(squeezed(line), 0), 0u) << paragraphs("DESCRIPTION").front();
}

// The example outcome lines each stand whole, on a line of their own.
TEST_F(ManPage, TheExampleOutcomeLinesStandApart) {
  std::istringstream help(help_text());
  int examples = 0;
  for (std::string line; std::getline(help, line);) {
    if (line.rfind("  usb-updater: ", 0) != 0) continue;
    ++examples;
    EXPECT_THAT(paragraphs("DESCRIPTION"), Contains(squeezed(line)));
  }
  EXPECT_GE(examples, 2);
}

// Every command is one entry of the description, and every option one
// entry of OPTIONS, with the whole of its text.
TEST_F(ManPage, EachCommandAndEachOptionIsOneWholeEntry) {
  for (const Command& command : commands())
    EXPECT_THAT(paragraphs("DESCRIPTION"), Contains(squeezed(std::string(command.synopsis) + " " + command.summary)));
  for (const GlobalOption& option : global_options())
    EXPECT_THAT(paragraphs("OPTIONS"), Contains(squeezed(option_synopsis(option) + " " + option_help(option))));
}

}  // namespace
}  // namespace updater::cli
