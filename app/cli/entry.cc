#include "app/cli/entry.h"

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <variant>

#include "app/cli/app_params.h"
#include "app/cli/screens.h"
#include "app/cli/options.h"
#include "app/engine/removal_run.h"
#include "platform/platform.h"

namespace {

// The guard's line: the error kind's name, ": ", the message. When standard
// output cannot take it (its failure may be what is reported), it goes to
// standard error, the one place left to tell anyone. Written in pieces, so
// that it needs no memory of its own: memory may be what ran out.
void WriteErrorLine(std::string_view kind, std::string_view message) {
  try {
    platform::OutputSink& out = platform::Out();
    for (std::string_view piece : {kind, std::string_view(": "), message, platform::kLineBreak})
      out.Write(piece);
    out.Flush();
  } catch (...) {
    try {
      for (std::string_view piece : {kind, std::string_view(": "), message, platform::kLineBreak})
        platform::WriteError(piece);
    } catch (...) {
      // Nowhere is left to tell: the exit code still says it.
    }
  }
}

// The command line, then the screen it asks for or the run with the
// settings it gives; the exit code is the screen's or the run's.
int ShowScreenOrRun() {
  const CommandLineResult command_line = ProcessParams(platform::ProcessArgs());
  if (const Screen* screen = std::get_if<Screen>(&command_line)) {
    if (!screen->Text.empty()) Write(screen->Text);
    return screen->ExitCode;
  }
  const TAppParams& app_params = std::get<TAppParams>(command_line);
  return RunExitCode(RemoveEmptyDirs(app_params));
}

}  // namespace

int RunVacora() {
  int code = 1;
  try {
    code = ShowScreenOrRun();
    // The output is written out inside the guard, so that a failure to write
    // it is reported like any other and never ends in success.
    platform::Out().Flush();
  } catch (const platform::OutputError& e) {
    WriteErrorLine("EInOutError", e.what());
    code = 1;
  } catch (const std::bad_alloc&) {
    WriteErrorLine("EOutOfMemory", "Out of memory");
    code = 1;
  } catch (const std::exception& e) {
    WriteErrorLine("Exception", e.what());
    code = 1;
  } catch (...) {
    WriteErrorLine("Exception", "Unknown error");
    code = 1;
  }
  return code;
}
