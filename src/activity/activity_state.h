// Working state of the activity screens: they keep none between calls; a
// call reads its own record and writes its own result buffer only.
#pragma once

namespace tarvel {

struct ActivityState {};

}  // namespace tarvel
