// The OS's codes for the errors a test plays, POSIX side (see error_codes.h).
#include <cerrno>

#include "platform/error_codes.h"

namespace platform {

const ErrorCodes& Errors() {
  static const ErrorCodes codes{ENOENT, ENOTDIR, ENOTEMPTY, EACCES, EBUSY, EBADF, EMFILE, EIO};
  return codes;
}

}  // namespace platform
