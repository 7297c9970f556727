// The index file check: header, then the node tree over the node area, which
// is every node_size block from the end of the header area to logical_end.
#include "check/files.h"
#include "check/header.h"

namespace kxcheck {

IndexFacts CheckIndex(const FileImage &im, Reporter &rep) {
  IndexFacts facts;
  FileHeader h;
  TreeLayout layout;
  if (!CheckHeader(im, FileKind::kIndex, rep, &h, &layout)) return facts;

  std::vector<int64_t> positions;
  for (int64_t pos = layout.header_area;
       pos + layout.node_size - 1 <= h.logical_end && im.Has(pos, layout.node_size);
       pos += layout.node_size) {
    positions.push_back(pos);
  }
  const NodeSet nodes(std::move(positions));
  TreeResult tree = WalkTree(im, h, layout, nodes, rep);
  facts.walked = true;
  facts.entries = std::move(tree.entries);
  rep.Summary(Format("%zu keys, %lld nodes in %d levels, %lld free nodes", facts.entries.size(),
                     static_cast<long long>(tree.tree_nodes), tree.levels,
                     static_cast<long long>(tree.free_nodes)));
  return facts;
}

}  // namespace kxcheck
