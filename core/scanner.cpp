#include "core/scanner.h"

#include "core/node.h"

int compare_siblings(const NodeDesc *, const NodeDesc *) { return 0; }
void finish_tree(GNode *, GNode **) {}
void scan_tree(const char *) {}
uint32_t scan_node_count() { return 0; }
