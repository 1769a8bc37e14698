/*
 * Holds a single HostInfo, with default values until set_host_info replaces it whole.
 */
#include "host/host_info.h"

namespace host {
namespace {
HostInfo& stored() {
    static HostInfo info;
    return info;
}
}  // namespace

const HostInfo& host_info() {
    return stored();
}
void set_host_info(HostInfo info) {
    stored() = std::move(info);
}

}  // namespace host
