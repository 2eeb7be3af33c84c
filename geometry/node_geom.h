// What the layouts keep of the nodes of the current tree: the geometry of
// every node (each mode's view of five doubles and its flags) and, for
// every directory and the metanode, its TreeV extents, how far it is
// expanded, its display lists and its list flags. The tree's records hold
// none of it; these tables follow the tree (core/node_table.h): emptied
// when it is released, an entry all zero until first written.
//
// Typical use:
//   MAPV_GEOM(node).height = 128.0;
//   if (DIR_GEOM(dnode)->deployment < DEPLOY_COLLAPSED) ...
#pragma once

#include <glib.h>

#include <cstdint>

#include "core/node.h"
#include "core/node_table.h"

struct XYvec {
    double x, y;
};

// The five mode-dependent geometry doubles of every node; each
// visualization mode reads and writes them through its own view, and a
// mode's initialization overwrites what another mode left there.
struct MapVGeom {
    XYvec c0;  // footprint minimum corner
    XYvec c1;  // footprint maximum corner
    double height;
};
struct DiscVGeom {
    double radius;
    double theta;  // degrees, direction from the parent's centre
    XYvec pos;     // centre relative to the parent's centre
    double unused;
};
struct TreeVGeom {
    double leaf_distance;
    double leaf_theta;  // degrees
    double leaf_height;
    double platform_theta;  // degrees, directories only
    double platform_depth;  // directories only
};
union NodeGeom {
    MapVGeom mapv;
    DiscVGeom discv;
    TreeVGeom treev;
};

struct TreeVDirGeom {
    double platform_arc;
    double platform_height;
    double subtree_arc;
};

// Geometry's entry for a node, by the node's id.
struct GeomNode {
    NodeGeom geom;
    uint32_t geom_flags;  // TREEV_RELAYOUT, TREEV_RELAYOUT_AUX
    // The directory's entry in the directory table, given on first use (0:
    // none yet). Directories are a tenth of a tree: a table of their own,
    // instead of room in every node's entry, keeps files small.
    uint32_t dir;
};

// Geometry's entry for a directory or the metanode.
struct DirGeom {
    TreeVDirGeom treev;
    double deployment;  // 0 collapsed .. 1 expanded
    uint32_t dlist_a, dlist_b, dlist_c;
    uint32_t dir_flags;  // CONTENTS_SHOWN, DLIST_*_STALE, LOD_STALE
};

// The two tables, emptied together with the tree.
class GeomTables : public NodeTableBase {
public:
    GeomNode &node(GNode *node) { return nodes_[NODE_ID(node)]; }
    DirGeom *dir(GNode *dnode) {
        GeomNode &n = node(dnode);
        if (n.dir == 0) [[unlikely]]
            n.dir = ++dirs_given_;
        return &dirs_[n.dir];
    }
    void clear() override {
        nodes_.clear();
        dirs_.clear();
        dirs_given_ = 0;
    }
    // The directories among them get new entries when next used; the old
    // ones wait for the tree's end.
    void forget_from(uint32_t first) override { nodes_.zero_from(first); }
    // Bytes the tables take now.
    size_t bytes() const { return nodes_.bytes() + dirs_.bytes(); }

private:
    PagedArray<GeomNode> nodes_;
    PagedArray<DirGeom> dirs_;
    uint32_t dirs_given_ = 0;
};
extern GeomTables geometry_tables;

#define MAPV_GEOM(gnode) (geometry_tables.node(gnode).geom.mapv)
#define DISCV_GEOM(gnode) (geometry_tables.node(gnode).geom.discv)
#define TREEV_GEOM(gnode) (geometry_tables.node(gnode).geom.treev)
#define GEOM_FLAGS(gnode) (geometry_tables.node(gnode).geom_flags)
// Directories and the metanode only.
#define DIR_GEOM(gnode) (geometry_tables.dir(gnode))
#define TREEV_DIR_GEOM(gnode) (DIR_GEOM(gnode)->treev)
