// Working state of the activity screens.
#pragma once

namespace tarvel {

struct ActivityState {};

}  // namespace tarvel
