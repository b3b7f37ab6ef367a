// The second structure engine's working state (newkxian, newbi).
#pragma once

namespace tarvel {

struct SmoothEngine {};

}  // namespace tarvel
