/*
 * Fills a shell script template with words taken from the program's own tables. fields() walks the
 * commands, global options, command options, simulator keys and engine actions once, gathering
 * each group in a WordList, and returns the finished texts by field name. completion_script() then
 * copies the template, swapping each @NAME@ for its text, and returns a failure instead of a
 * partial script when a field is malformed or unknown.
 */
#include "cli/completion.h"

#include <map>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "engine/engine.h"
#include "sim/board.h"

namespace updater::cli {

namespace {

// Words joined by `separator`: a list for compgen, or a case pattern.
class WordList {
 public:
  explicit WordList(std::string separator) : separator_(std::move(separator)) {}
  // The separator goes before every word but the first, so the text never starts or ends with one
  // by itself.
  void add(const std::string& word) { text_ += (text_.empty() ? "" : separator_) + word; }
  const std::string& text() const { return text_; }

 private:
  std::string separator_;
  std::string text_;
};

// A command whose first argument names a file ("spi-read FILE ...",
// "program FILE.dat"); one whose every argument is a file reads Input::Files.
bool takes_file(const Command& command) {
  const std::string synopsis = command.synopsis;
  const std::size_t space = synopsis.find(' ');
  // Only four characters are compared, so "FILE.dat" and "FILES" match too; a synopsis without a
  // space has no arguments.
  return space != std::string::npos && synopsis.compare(space + 1, 4, "FILE") == 0;
}

std::map<std::string, std::string> fields() {
  WordList command_words(" "), options(" "), value_options(" | "), file_options(" | "), sim_option(" | "), sim_keys(" "),
      file_commands(" | "), files_commands(" | "), engine_words(" ");
  for (const Command& command : commands()) {
    command_words.add(command.name);
    // Tested before takes_file(), whose prefix match could also accept such a command; each
    // command lands in at most one of the two lists.
    if (command.input == Input::Files)
      files_commands.add(command.name);
    else if (takes_file(command))
      file_commands.add(command.name);
  }
  command_words.add("help");
  command_words.add("version");
  for (const GlobalOption& option : global_options()) {
    options.add(option.name);
    if (option.alias) options.add(option.alias);
    if (option.value == OptionValue::Required) value_options.add(option.name);
    if (option.kind == ValueKind::File) file_options.add(option.name);
    if (option.kind == ValueKind::SimOptions) sim_option.add(option.name);
  }
  // A command's options, added to the global ones after that command.
  std::map<std::string, WordList> by_command;
  for (const CommandOption& option : command_options()) {
    // try_emplace keeps a list that is already there, so several options of one command gather in
    // one entry.
    by_command.try_emplace(option.command, " ").first->second.add(option.name);
    if (option.value_name) value_options.add(option.name);
  }
  std::string command_cases;
  for (const auto& [command, names] : by_command)
    command_cases += "      " + command + ") options+=\" " + names.text() + "\" ;;\n";
  for (const std::string& key : sim::Board::option_keys()) sim_keys.add(key);
  engine_words.add("-h");
  for (const char* action : engine::action_names()) engine_words.add(std::string("-a") + action);

  return {
      {"COMMANDS", command_words.text()},          {"GLOBAL_OPTIONS", options.text()},
      {"VALUE_OPTIONS", value_options.text()}, {"FILE_OPTIONS", file_options.text()},
      {"SIM_OPTION", sim_option.text()},       {"SIM_KEYS", sim_keys.text()},
      {"COMMAND_OPTIONS", command_cases},      {"FILE_COMMANDS", file_commands.text()},
      {"FILES_COMMANDS", files_commands.text()},
      {"ENGINE_WORDS", engine_words.text()},
  };
}

}  // namespace

Result<std::string> completion_script(const std::string& script_template) {
  const std::map<std::string, std::string> values = fields();
  std::string script;
  std::size_t at = 0;
  while (true) {
    // For "a @COMMANDS@ b", open is 2, close is 11 and the copy resumes at 12. Every '@' opens or
    // closes a field, so the template cannot hold a literal one, and "@@" fails as an unknown
    // field with an empty name.
    const std::size_t open = script_template.find('@', at);
    if (open == std::string::npos) break;
    const std::size_t close = script_template.find('@', open + 1);
    if (close == std::string::npos) return Status::failure("an '@' without its closing '@'");
    const std::string name = script_template.substr(open + 1, close - open - 1);
    const auto value = values.find(name);
    if (value == values.end()) return Status::failure("unknown field @" + name + "@");
    // The search runs over the template, not the result, so an '@' inside an inserted value is
    // left alone.
    script += script_template.substr(at, open - at) + value->second;
    at = close + 1;
  }
  script += script_template.substr(at);
  return script;
}

}  // namespace updater::cli
