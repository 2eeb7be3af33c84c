/*
 * Holds the one table of callbacks through which geometry reaches the panes. Fields left null on
 * registration get do-nothing defaults, so callers can call through the table without a null
 * check.
 */
#include "geometry/panes.h"

namespace {

GeometryPanes none = {
    [](GNode *) { return false; }, [](GNode *) {}, [](GNode *) {}, [](GNode *) {}, [] {}, [] {},
};
GeometryPanes panes = none;

template <typename F>
void keep(F &field, F given, F fallback) {
    field = given ? given : fallback;
}

}  // namespace

void geometry_set_panes(const GeometryPanes &given) {
    // A null field goes back to its default, not to the pointer an earlier call gave.
    keep(panes.dir_expanded, given.dir_expanded, none.dir_expanded);
    keep(panes.collapse_all, given.collapse_all, none.collapse_all);
    keep(panes.expand, given.expand, none.expand);
    keep(panes.expand_all, given.expand_all, none.expand_all);
    keep(panes.expanded_changed, given.expanded_changed, none.expanded_changed);
    keep(panes.process_events, given.process_events, none.process_events);
}

const GeometryPanes &geometry_panes() {
    return panes;
}

bool geometry_dir_expanded(GNode *dnode) {
    return panes.dir_expanded(dnode);
}
