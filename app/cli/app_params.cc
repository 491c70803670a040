#include "app/cli/app_params.h"

#include "app/report/status_line.h"
#include "fileutils/text_utils.h"
#include "platform/path_grammar.h"
#include "platform/platform.h"

std::string ExeNameFromPath(const std::string& path) {
  return std::string(platform::LastName(path, platform::kNativeStyle));
}

int32_t DefaultJobs() {
  const int32_t n = platform::ProcessorCount();
  return n < kMinDefaultJobs ? kMinDefaultJobs : (n > kMaxDefaultJobs ? kMaxDefaultJobs : n);
}

TAppParams InitAppParams(const std::vector<std::string>& args) {
  TAppParams params;
  // As the screens show it: a program name can no more drive the terminal
  // than a directory name can.
  params.ExeName = EscapeControls(ExeNameFromPath(args.empty() ? std::string() : args[0]));
  return params;
}

void Write(const std::string& text) {
  StatusLine::WriteAside([&] { platform::Out().Write(text); });
}
