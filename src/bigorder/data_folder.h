// The big-order data folder: found through the named shared-memory object,
// or published there with the default folder when nobody has.
#pragma once

#include <cstdint>
#include <string_view>

#include "bigorder/bigorder_state.h"
#include "platform/alert.h"

namespace tarvel {

// The folder the library publishes when it creates the object: the host
// executable's folder (up to and with its last separator; empty when the
// path has none or is unknown) followed by kDefaultDataSubfolder, cut to
// kMaxDataFolderLength characters. Writes the zero-terminated text into
// folder and returns its length.
uint32_t DefaultDataFolder(char (&folder)[kMaxDataFolderLength + 1]);

// Opens the object, or creates it when it cannot be opened, and maps it into
// DataFolderView. Returns true when the library went on to create the
// object (whether or not that worked), false when an existing object was
// opened. Warns (throttled) when there is no object or no view.
bool OpenDataFolderMapping(BigOrderState& bigorder, AlertState& alerts);

// Runs first in every big-order call. Once a view exists it returns at
// once; until then every call tries again. Writes the default folder only
// into an object it has just created.
void EnsureDataFolder(BigOrderState& bigorder, AlertState& alerts);

// Makes this state read its data files from folder (a separator is added
// when missing) instead of the published one; no shared object is opened.
// Returns false, changing nothing, when the folder is longer than
// kMaxDataFolderLength characters.
bool UseOwnDataFolder(BigOrderState& bigorder, std::string_view folder);

// Copies the folder currently published in the view (it may change between
// calls) into folder as a zero-terminated text and returns its length; 0
// with an empty text when there is no view.
uint32_t CurrentDataFolder(const BigOrderState& bigorder, char (&folder)[kMaxDataFolderLength + 1]);

}  // namespace tarvel
