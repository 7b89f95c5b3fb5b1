// The release-build flag, fixed by the build type (see CMakeLists.txt).
#include "updates/facility.h"

namespace tessaly::updates {

bool isReleaseBuild() { return TESSALY_RELEASE_BUILD != 0; }

}  // namespace tessaly::updates
