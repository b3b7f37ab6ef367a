// Working state of the big-order data reader.
#pragma once

namespace tarvel {

struct BigOrderState {};

}  // namespace tarvel
