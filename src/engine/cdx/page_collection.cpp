/*
 * Walks a tag's tree breadth first, reading each node to find the next level's offsets.
 */
#include "engine/cdx/page_collection.h"

#include <unordered_set>

#include "engine/cdx/interior_page.h"
#include "engine/cdx/node.h"
#include "engine/cdx/tag_tree.h"

namespace pamiro::cdx {

Status CollectTreePages(TagTree& tree, std::vector<uint32_t>* pages) {
  std::unordered_set<uint32_t> seen;
  std::vector<uint32_t> level{tree.root()};
  Node node;
  for (size_t depth = 0; !level.empty(); ++depth) {
    if (depth >= kMaxTreeDepth)
      return Status::Corruption("index tree too deep");
    std::vector<uint32_t> next;
    for (uint32_t off : level) {
      // Tested before the read, so a link looping back or shared by two parents ends the walk.
      if (!seen.insert(off).second)
        return Status::Corruption("index page reached twice");
      // Appended before the read: after an error, `pages` keeps a partial list, including the
      // unreadable page.
      pages->push_back(off);
      Status s = tree.ReadNode(off, &node);
      if (!s.ok()) return s;
      if (!node.is_leaf())
        next.insert(next.end(), node.children.begin(), node.children.end());
    }
    level = std::move(next);
  }
  return Status::OK();
}

}  // namespace pamiro::cdx
