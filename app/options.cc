// Interim command line: the directory is the last argument, every setting
// keeps its default. Replaced when the tool's options land.
#include "app/options.h"

#include "app/app_params.h"
#include "platform/platform.h"

void ProcessParams() {
  if (platform::ProcessArgs().size() < 2)
    WriteMessageAndExit("The last parameter should be the name of an existing directory.", 1);
  AppParams.Directory = platform::ExpandPath(LastParam());
  if (!platform::IsExistingDir(AppParams.Directory))
    WriteMessageAndExit("The last parameter should be the name of an existing directory.", 1);
}
