/*
 * Walks the whole window tree of an X display and collects the centres of visible embedded
 * windows. One connection is opened per call; the atom that marks such windows is looked up once
 * and handed down the recursion, which appends to a single shared vector. If the display cannot be
 * reached, the result is empty.
 */
#include "support/docked_icons.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Depth counts from the root's direct children, which are 0. Windows can vanish between two
// requests, so every reply may be null and is checked before use; replies are malloc'ed and freed
// here.
void walk(xcb_connection_t* c, xcb_window_t window, xcb_window_t root, xcb_atom_t xembed,
          int depth, std::vector<std::pair<int, int>>& found) {
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (!tree) return;
    xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_window_t child = children[i];
        auto* property = xcb_get_property_reply(
            c, xcb_get_property(c, 0, child, xembed, XCB_GET_PROPERTY_TYPE_ANY, 0, 2), nullptr);
        // Only the presence of the property matters, not its content: a missing one is reported
        // with type None. Depth 0 is excluded because a marked window directly under the root has
        // not been docked in anything.
        bool client = property && property->type != XCB_NONE && depth > 0;
        free(property);
        auto* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, child), nullptr);
        bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        if (client && viewable) {
            auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, child), nullptr);
            // Asks where the child's own corner (0, 0) lies on the root, since its geometry is
            // relative to its parent. A corner at 100 with width 22 gives centre 111.
            auto* at = xcb_translate_coordinates_reply(
                c, xcb_translate_coordinates(c, child, root, 0, 0), nullptr);
            if (geometry && at)
                found.emplace_back(at->dst_x + geometry->width / 2,
                                   at->dst_y + geometry->height / 2);
            free(geometry);
            free(at);
        }
        // Descends into every child, matching or not, because the icon may sit several containers
        // deep.
        walk(c, child, root, xembed, depth + 1, found);
    }
    free(tree);
}

}  // namespace

std::vector<std::pair<int, int>> docked_icons() {
    // xcb_connect returns an object even when it fails, and that too must be disconnected, so the
    // owner is set up before the error check.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c(xcb_connect(nullptr, nullptr),
                                                                   &xcb_disconnect);
    std::vector<std::pair<int, int>> found;
    if (xcb_connection_has_error(c.get())) return found;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->root;
    const char* name = "_XEMBED_INFO";
    auto* reply = xcb_intern_atom_reply(c.get(), xcb_intern_atom(c.get(), 0, strlen(name), name),
                                        nullptr);
    xcb_atom_t xembed = reply ? reply->atom : XCB_NONE;
    free(reply);
    walk(c.get(), root, root, xembed, 0, found);
    return found;
}
