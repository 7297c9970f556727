// The index file check: header, then the node tree over the node area, which
// is every node_size block from the end of the header area to logical_end.
#include "check/files.h"
#include "check/header.h"

namespace kxcheck {

IndexFacts CheckIndex(const FileSource &file, Reporter &rep, CheckDetail *detail,
                      const EntrySink &on_entry) {
  IndexFacts facts;
  FileHeader h;
  TreeLayout layout;
  if (!CheckHeader(file, FileKind::kIndex, rep, &h, &layout)) return facts;

  // Every whole node from the end of the header area up to logical_end that
  // the file holds.
  int64_t count = 0;
  for (int64_t pos = layout.header_area;
       pos + layout.node_size - 1 <= h.logical_end && file.Has(pos, layout.node_size);
       pos += layout.node_size) {
    ++count;
  }
  const NodeSet nodes = NodeSet::Regular(layout.header_area, layout.node_size, count);
  WalkOptions options;
  options.keep_free_list = detail != nullptr;
  options.on_entry = [&](std::span<const uint8_t> key, int64_t position) {
    if (detail != nullptr) detail->entries.push_back({{key.begin(), key.end()}, position});
    if (on_entry) on_entry(key, position);
  };
  TreeResult tree = WalkTree(file, h, layout, nodes, rep, options);
  facts.walked = true;
  if (detail != nullptr) {
    detail->free_nodes = std::move(tree.free_list);
    detail->levels = tree.levels;
  }
  rep.Summary(Format("%lld keys, %lld nodes in %d levels, %lld free nodes",
                     static_cast<long long>(tree.entries), static_cast<long long>(tree.tree_nodes),
                     tree.levels, static_cast<long long>(tree.free_nodes)));
  return facts;
}

}  // namespace kxcheck
