// The release-build flag, fixed by the build type, and the build's date
// (see CMakeLists.txt).
#include "updates/facility.h"
#include "updates/updater.h"

namespace tessaly::updates {

bool isReleaseBuild() { return TESSALY_RELEASE_BUILD != 0; }

std::int64_t buildTime() { return static_cast<std::int64_t>(TESSALY_BUILD_TIME); }

}  // namespace tessaly::updates
