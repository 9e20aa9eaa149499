#include "common/shutdown_flags.h"

namespace dorv {

ShutdownFlags& shutdown_flags() {
  static ShutdownFlags flags;
  return flags;
}

}  // namespace dorv
