// nubra-com: the command-line front of the automation layer.

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "Common.h"
#include "Subcommand.h"
#include "Values.h"
#include "platform/automation/Registry.h"
#include "platform/core/ComError.h"

namespace nubra::com {

namespace {

std::vector<Subcommand>& Table() {
  static std::vector<Subcommand> table;
  return table;
}

const Subcommand* Find(std::string_view name) {
  for (const auto& c : Subcommands())
    if (c.name == name) return &c;
  return nullptr;
}

void PrintHelp(std::ostream& out) {
  out << "usage: nubra-com SUBCOMMAND [ARGS...]\n\n";
  for (const auto& c : Subcommands()) out << "  " << c.usage << "\n      " << c.summary << "\n";
  out << "\n" << kArgumentTypesHelp;
  out << "\nA failure prints \"error N: description\" and exits with 1; a usage mistake exits with "
         "2.\n";
  out << "The registry is " << RegistryPath().string()
      << " (set NUBRA_REGISTRY to use another file).\n"
         "Register the library first: nubra-com register "
      << LibnubraPath() << "\n";
}

// The help of one subcommand.
void PrintSubcommandHelp(const Subcommand& c, std::ostream& out) {
  out << "usage: nubra-com " << c.usage << "\n  " << c.summary << "\n";
  if (c.name == "call") out << "\n" << kArgumentTypesHelp;
}

bool IsHelpWord(std::string_view w) { return w == "help" || w == "--help" || w == "-h"; }

}  // namespace

const std::vector<Subcommand>& Subcommands() { return Table(); }

SubcommandRegistration::SubcommandRegistration(Subcommand command) {
  auto& t = Table();
  t.insert(
      std::upper_bound(t.begin(), t.end(), command,
                       [](const Subcommand& a, const Subcommand& b) { return a.name < b.name; }),
      command);
}

int UsageError(std::string_view subcommand, std::string_view message) {
  std::cerr << "nubra-com: " << message << "\n";
  if (const Subcommand* c = Find(subcommand)) std::cerr << "usage: nubra-com " << c->usage << "\n";
  return 2;
}

}  // namespace nubra::com

int main(int argc, char** argv) {
  using namespace nubra::com;
  std::vector<std::string> words(argv + 1, argv + argc);
  // "help call", "call --help": the help of that subcommand.
  if (words.size() == 2 && (IsHelpWord(words[0]) || IsHelpWord(words[1]))) {
    if (const Subcommand* c = Find(IsHelpWord(words[0]) ? words[1] : words[0])) {
      PrintSubcommandHelp(*c, std::cout);
      return 0;
    }
  }
  if (words.empty() || IsHelpWord(words[0])) {
    PrintHelp(words.empty() ? std::cerr : std::cout);
    return words.empty() ? 2 : 0;
  }
  const Subcommand* command = Find(words[0]);
  if (!command) {
    std::cerr << "nubra-com: unknown subcommand '" << words[0] << "'\n";
    PrintHelp(std::cerr);
    return 2;
  }
  try {
    return command->run(std::vector<std::string>(words.begin() + 1, words.end()));
  } catch (const std::exception& e) {  // ComError prints as "error N: description"
    std::cout.flush();
    std::cerr << e.what() << "\n";
    return 1;
  }
}
