// The OS's codes for the errors a test plays, Windows side (see
// error_codes.h).
#include <windows.h>

#include "platform/error_codes.h"

namespace platform {

const ErrorCodes& Errors() {
  static const ErrorCodes codes{ERROR_FILE_NOT_FOUND,      ERROR_DIRECTORY, ERROR_DIR_NOT_EMPTY,
                                ERROR_ACCESS_DENIED,       ERROR_BUSY,      ERROR_INVALID_HANDLE,
                                ERROR_TOO_MANY_OPEN_FILES, ERROR_IO_DEVICE};
  return codes;
}

}  // namespace platform
