// Writes the shell completion scripts into a directory: vacora.bash, _vacora
// (zsh), vacora.fish and vacora.ps1. The build runs it, so the scripts always
// follow the option table.
//   vacora_completions DIRECTORY
#include <fstream>
#include <iostream>
#include <string>

#include "app/cli/completions.h"
#include "app/cli/options.h"
#include "cmdline/cmdline_parser.h"

namespace {

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (out) return true;
  std::cerr << "vacora_completions: cannot write " << path << "\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: vacora_completions DIRECTORY\n";
    return 2;
  }
  TOxlCmdLineParser parser(TClpProcessArgs{{"vacora"}, "vacora"});
  RegisterOptionTable(parser);
  const std::vector<TClpOption>& options = parser.Options();
  const std::string dir = std::string(argv[1]) + "/";
  const bool ok = WriteFile(dir + "vacora.bash", BashCompletion(options)) &&
                  WriteFile(dir + "_vacora", ZshCompletion(options)) &&
                  WriteFile(dir + "vacora.fish", FishCompletion(options)) &&
                  WriteFile(dir + "vacora.ps1", PowerShellCompletion(options));
  return ok ? 0 : 1;
}
