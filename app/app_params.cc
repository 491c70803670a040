/*
 * Holds the process-wide settings record and exit code, and writes text to the platform's output.
 * InitAppParams must run before AppParams is read, and it overwrites every field set earlier.
 * WriteMessageAndExit ends the process by throwing ProcessExit with its code and leaves
 * g_exit_code unchanged.
 */
#include "app/app_params.h"

#include "platform/platform.h"

TAppParams AppParams;

namespace {
int g_exit_code = 0;
}  // namespace

std::string ExeNameFromPath(const std::string& path) {
  size_t at = path.find_last_of(platform::kExeNameSeparators);
  return at == std::string::npos ? path : path.substr(at + 1);
}

int32_t DefaultJobs() {
  const int32_t n = platform::ProcessorCount();
  // Kept within 8 to 16: 4 processors give 8, 12 give 12 and 64 give 16.
  return n < kMinDefaultJobs ? kMinDefaultJobs : (n > kMaxDefaultJobs ? kMaxDefaultJobs : n);
}

void InitAppParams() {
  std::vector<std::string> args = platform::ProcessArgs();
  AppParams.ExeName = ExeNameFromPath(args.empty() ? std::string() : args[0]);
  AppParams.OptionsText.clear();
  AppParams.UsageTokens.clear();
  AppParams.RecurseDepth = DefaultRecurseDepth;
  AppParams.Directory.clear();
  AppParams.Directories.clear();
  AppParams.RemoveMainDir = false;
  // The struct itself starts this at false, so the working default exists only once this line has
  // run.
  AppParams.RemoveSpecialDirs = true;
  AppParams.DryRun = false;
  AppParams.ExcludeMasks.clear();
  AppParams.Jobs = DefaultJobs();
  AppParams.Json = false;
  AppParams.Quiet = false;
  AppParams.MinAgeSeconds = -1;
  AppParams.NoFollow = false;
  AppParams.OneFileSystem = false;
}

std::string LastParam() {
  std::vector<std::string> args = platform::ProcessArgs();
  return args.empty() ? std::string() : args.back();
}

int ExitCode() { return g_exit_code; }
void SetExitCode(int code) { g_exit_code = code; }

void Write(const std::string& text) { platform::Out().Write(text); }

void WriteLine(const std::string& text) {
  platform::OutputSink& out = platform::Out();
  out.Write(text);
  out.Write(platform::kLineBreak);
}

void WriteMessageAndExit(const std::string& msg, int code) {
  if (!msg.empty()) WriteLine(msg);
  throw ProcessExit{code};
}
