#include <algorithm>
#include <compare>
#include <mutex>
#include <nlohmann/json.hpp>

#include "trayhold/https.h"
#include "trayhold/internal.h"
#include "trayhold/json_text.h"
#include "trayhold/testing.h"

namespace trayhold {
namespace {

constexpr const char* RELEASE_URL = "https://" NORVANE_RELEASE_HOST "/norvane/releases.json";
constexpr std::size_t BODY_LIMIT = 4096;
constexpr long TIMEOUT_SECONDS = 8;

// Module state lives for the whole process: a check thread may still run while the process
// exits, after static objects were destroyed, so it is never freed.
struct ReleaseState {
    host::Regex version_pattern{R"([0-9]{1,4}\.[0-9]{1,4}\.[0-9]{1,4})"};
    std::mutex mutex;
    std::string url = RELEASE_URL;
    std::string ca_file;
};
ReleaseState* state = nullptr;

// The decimal pieces of a version, leading zeros dropped, so that pieces of any length
// compare as integers: by length first, then digit by digit.
struct Piece {
    std::string digits;
    auto operator<=>(const Piece& other) const {
        if (auto by_length = digits.size() <=> other.digits.size(); by_length != 0)
            return by_length;
        return digits <=> other.digits;
    }
    bool operator==(const Piece&) const = default;
};

std::vector<Piece> version_pieces(const std::string& version) {
    std::vector<Piece> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t stop = version.find('.', start);
        std::string piece = version.substr(start, stop == std::string::npos ? stop : stop - start);
        if (piece.empty() || piece.find_first_not_of("0123456789") != std::string::npos)
            throw host::ValueError("invalid literal for int() with base 10: '" + piece + "'");
        piece.erase(0, std::min(piece.find_first_not_of('0'), piece.size()));
        pieces.push_back({piece});
        if (stop == std::string::npos) return pieces;
        start = stop + 1;
    }
}

}  // namespace

void prepare_release_check() {
    if (state) return;
    state = new ReleaseState();
}

const host::Regex& release_version_pattern() {
    return state->version_pattern;
}

std::string release_version() {
    HttpsRequest request;
    {
        std::lock_guard lock(state->mutex);
        request.url = state->url;
        request.ca_file = state->ca_file;
    }
    request.headers = {"Accept: application/json"};
    request.user_agent = "Norvane update check";
    request.timeout_seconds = TIMEOUT_SECONDS;
    request.body_limit = BODY_LIMIT;
    HttpsAnswer answer = https_get(request);

    if (answer.status != 200) throw host::ValueError("Release information unavailable");
    if (answer.over_limit) throw host::ValueError("Release information too large");
    const nlohmann::json document = parse_json_bytes(answer.body);
    if (document.is_discarded()) throw host::ValueError("Release information is not JSON");
    if (!document.is_object()) throw host::TypeError("Release information is not an object");
    auto member = document.find("desktopVersion");
    if (member == document.end()) throw host::KeyError("desktopVersion");
    if (!member->is_string() ||
        !release_version_pattern().fullmatch(member->get_ref<const std::string&>()))
        throw host::ValueError("Unrecognized release version");
    return member->get<std::string>();
}

bool newer(const std::string& version) {
    // Lexicographic order of the integer pieces: the first difference decides, and of two
    // sequences where one is the other's prefix the longer is greater.
    return version_pieces(version) > version_pieces(VERSION);
}

namespace testing {

void set_release_endpoint(const std::string& url, const std::string& ca_file) {
    std::lock_guard lock(state->mutex);
    state->url = url.empty() ? RELEASE_URL : url;
    state->ca_file = ca_file;
}

}  // namespace testing
}  // namespace trayhold
