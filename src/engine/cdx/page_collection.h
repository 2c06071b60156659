// The pages a tag's tree takes, for dropping the tag or checking the free
// list against the pages in use.
#pragma once

#include <cstdint>
#include <vector>

#include "common/status.h"

namespace pamiro::cdx {

class TagTree;

// Appends every page of the tree as it stands, gathered inserts aside, level
// by level from the root. Corruption when a page is reached twice or the tree
// is too deep.
Status CollectTreePages(TagTree& tree, std::vector<uint32_t>* pages);

}  // namespace pamiro::cdx
