#pragma once

#include <utility>
#include <vector>

// Where tray icons sit on the test's X display: the mapped XEmbed client windows that lie
// inside another window, as their centres in root coordinates. Opens a connection of its own.
std::vector<std::pair<int, int>> docked_icons();
