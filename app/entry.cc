#include "app/entry.h"

#include <exception>
#include <new>
#include <string>

#include "app/app_params.h"
#include "app/options.h"
#include "app/removal_run.h"
#include "platform/platform.h"

namespace {

// The guard's line: the error kind's name, ": ", the message. When standard
// output cannot take it (its failure may be what is reported), it goes to
// standard error, the one place left to tell anyone.
void WriteErrorLine(const std::string& kind, const std::string& message) {
  const std::string line = kind + ": " + message;
  try {
    WriteLine(line);
    platform::Out().Flush();
  } catch (...) {
    platform::WriteError(line + std::string(platform::kLineBreak));
  }
}

}  // namespace

int RunVacora() {
  try {
    InitAppParams();
    try {
      ProcessParams();
      RemoveEmptyDirs();
    } catch (const ProcessExit& e) {
      SetExitCode(e.code);
    }
    // The output is written out inside the guard, so that a failure to write
    // it is reported like any other and never ends in success.
    platform::Out().Flush();
  } catch (const platform::OutputError& e) {
    WriteErrorLine("EInOutError", e.what());
    SetExitCode(1);
  } catch (const std::bad_alloc&) {
    WriteErrorLine("EOutOfMemory", "Out of memory");
    SetExitCode(1);
  } catch (const std::exception& e) {
    WriteErrorLine("Exception", e.what());
    SetExitCode(1);
  } catch (...) {
    WriteErrorLine("Exception", "Unknown error");
    SetExitCode(1);
  }
  return ExitCode();
}
