#include "orlune/platform/library_search.h"

namespace orlune::platform {

// The dynamic loader looks only in the system's library folders (and the
// paths the user's own environment names), never in the program's folder or
// the current one.
void restrict_library_search() {}

}  // namespace orlune::platform
