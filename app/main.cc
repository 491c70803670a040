/*
 * Prepares the process and its arguments, then exits with RunVacora's result.
 */
#include "app/cli/entry.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::InitProcess();
  platform::SetMainArgs(argc, argv);
  platform::ExitNow(RunVacora());
}
