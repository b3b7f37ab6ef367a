// Working state of the strength screens.
#pragma once

namespace tarvel {

struct ScreenState {};

}  // namespace tarvel
