// The OS's codes for the errors a test plays, by name: for the tests'
// stand-ins of the OS, which answer as the OS would. Built into the
// library only the tests link (vacora_platform_path_calls).
#pragma once

#include "platform/platform.h"

namespace platform {

struct ErrorCodes {
  OsError not_found;      // nothing stands at the name
  OsError not_directory;  // a file, or a link not to be followed, where a directory was asked for
  OsError not_empty;      // a directory that holds something
  OsError access_denied;  // the OS refused the caller
  OsError busy;           // in use (a file system mounted on it)
  OsError bad_handle;     // a handle this thread may not use
  OsError too_many_open;  // no further handle can be opened
  OsError io_error;       // the device failed
};
const ErrorCodes& Errors();

}  // namespace platform
