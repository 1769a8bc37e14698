/*
 * Performs one blocking HTTPS GET with WinHTTP. https_get splits the address, then opens a
 * session, a connection and a request, each from the handle before it; leaving the function closes
 * them in reverse order. After sending, it reads the status and then the body piece by piece up to
 * the limit. A failing call leads through throw_last_error to throw_request_error, which picks the
 * host's error type from the Windows code.
 */
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "host/errors.h"
#include "host/windows_error.h"
#include "trayhold/https.h"

namespace trayhold {
namespace {

// Not called for a null handle, so a failed open needs no clean-up of its own.
struct HandleCloser {
    void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// WinHTTP's own message for its codes lives in winhttp.dll, not in the system's table.
std::string message_of(DWORD code) {
    wchar_t* message = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the
    // pointer, hence the odd cast and the LocalFree. IGNORE_INSERTS is needed because no arguments
    // are passed for placeholders in a message.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  GetModuleHandleW(L"winhttp.dll"), code, 0,
                                  reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring text = length ? std::wstring(message, length) : std::wstring();
    if (message) LocalFree(message);
    // System messages end in a line break, which would otherwise land inside the error text.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    // Code 12002 gives "[WinError 12002]" followed by the message, or by "HTTPS request failed"
    // when no message was found.
    std::string what = "[WinError " + std::to_string(code) + "]";
    return text.empty() ? what + " HTTPS request failed" : what + " " + host::utf8(text);
}

// The error kinds of the libcurl client for the same failures.
[[noreturn]] void throw_request_error(DWORD code) {
    std::string text = message_of(code);
    switch (code) {
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_INVALID_PARAMETER:
        case ERROR_WINHTTP_INTERNAL_ERROR:
        case ERROR_WINHTTP_INCORRECT_HANDLE_TYPE:
        case ERROR_WINHTTP_INCORRECT_HANDLE_STATE:
            throw host::RuntimeError(text);
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        case ERROR_WINHTTP_HEADER_NOT_FOUND:
        case ERROR_WINHTTP_REDIRECT_FAILED:
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
        case ERROR_WINHTTP_INVALID_URL:
            throw host::ProtocolError(text);
        case ERROR_WINHTTP_TIMEOUT:
            throw host::OSError(text, ETIMEDOUT);
        case ERROR_WINHTTP_CANNOT_CONNECT:
            // The server's address answered no connection: refused, or nothing listens.
            throw host::ConnectionRefusedError(text, ECONNREFUSED);
        case ERROR_ACCESS_DENIED:
            throw host::PermissionError(text, EACCES);
        // These codes are not errno values, so a general EIO stands in; the Windows code survives
        // in the text.
        default:
            // Name look-ups, resets and every TLS failure, an untrusted certificate included.
            throw host::OSError(text, EIO);
    }
}

// Call it straight after the failing function: another system call in between could replace the
// code.
[[noreturn]] void throw_last_error() {
    throw_request_error(GetLastError());
}

struct Address {
    std::wstring host;
    std::wstring path;  // with the query
    INTERNET_PORT port = INTERNET_DEFAULT_HTTPS_PORT;
};

Address parse_address(const std::string& url) {
    std::wstring text = host::wide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with a null pointer asks for a pointer into text and the part's length. The
    // parts are not zero-terminated, so they are copied by length, and text must live until then.
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength =
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(text.c_str(), static_cast<DWORD>(text.size()), 0, &parts))
        throw_last_error();
    // Plain http is split without complaint and has to be refused here; a scheme unknown to
    // WinHTTP already failed above, as a ProtocolError too.
    if (parts.nScheme != INTERNET_SCHEME_HTTPS)
        throw host::ProtocolError("Protocol \"" +
                                  host::utf8(std::wstring(parts.lpszScheme, parts.dwSchemeLength)) +
                                  "\" not supported");
    Address address;
    address.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    address.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    // WinHTTP splits the query off; joined again, "/a" and "?x=1" give "/a?x=1".
    if (parts.lpszExtraInfo) address.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (address.path.empty()) address.path = L"/";
    address.port = parts.nPort;
    return address;
}

// WinHTTP takes this option on a request handle only, after it is opened and before it is sent.
void disable(HINTERNET handle, DWORD features) {
    if (!WinHttpSetOption(handle, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features))
        throw_last_error();
}

}  // namespace

HttpsAnswer https_get(const HttpsRequest& request) {
    if (!request.ca_file.empty())
        throw host::NotImplementedError("The Windows HTTPS client trusts the system's store only.");
    Address address = parse_address(request.url);

    // No proxy, as the libcurl client: the request goes straight to the host.
    Handle session(WinHttpOpen(host::wide(request.user_agent).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) throw_last_error();
    // WinHTTP counts in milliseconds: 8 seconds become 8000. A zero would mean waiting without
    // end.
    const int timeout_ms = static_cast<int>(request.timeout_seconds * 1000);
    // The time-out bounds the name look-up, the connection and every send and receive.
    if (!WinHttpSetTimeouts(session.get(), timeout_ms, timeout_ms, timeout_ms, timeout_ms))
        throw_last_error();

    // Only names the target; the network is first used when the request is sent.
    Handle connection(WinHttpConnect(session.get(), address.host.c_str(), address.port, 0));
    if (!connection) throw_last_error();
    // The SECURE flag is what turns on TLS; the port number alone would not.
    Handle call(WinHttpOpenRequest(connection.get(), L"GET", address.path.c_str(), nullptr,
                                   WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                   WINHTTP_FLAG_SECURE));
    if (!call) throw_last_error();
    // One request on a connection of its own, closed afterwards; the answer is taken as it
    // comes, a redirect included, and no cookie is kept.
    disable(call.get(), WINHTTP_DISABLE_KEEP_ALIVE);
    disable(call.get(), WINHTTP_DISABLE_REDIRECTS);
    disable(call.get(), WINHTTP_DISABLE_COOKIES);

    std::wstring headers;
    // WinHTTP takes all headers as one string with a line break after each; the length passed
    // below counts characters, not bytes.
    for (const std::string& header : request.headers) headers += host::wide(header) + L"\r\n";
    if (!WinHttpSendRequest(call.get(),
                            headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            static_cast<DWORD>(headers.size()), WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
        throw_last_error();
    // Waits for the status line and headers, so it must come before the status query and the
    // reads.
    if (!WinHttpReceiveResponse(call.get(), nullptr)) throw_last_error();

    HttpsAnswer answer;
    DWORD status = 0, size = sizeof status;
    // The NUMBER flag has the status written as a DWORD instead of text.
    if (!WinHttpQueryHeaders(call.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        throw_last_error();
    answer.status = static_cast<long>(status);

    // One byte more than may be kept tells an answer that is too large; the rest is never read.
    std::string& body = answer.body;
    // With a limit of 10, reading ends at 11 bytes: a longer body is cut back to 10 and flagged,
    // while one of exactly 10 ends by itself unflagged.
    const std::size_t wanted = request.body_limit + 1;
    char buffer[4096];
    while (body.size() < wanted) {
        // At most the buffer's 4096 bytes, so the cast to DWORD loses nothing.
        DWORD room = static_cast<DWORD>(std::min(sizeof buffer, wanted - body.size()));
        DWORD read = 0;
        if (!WinHttpReadData(call.get(), buffer, room, &read)) throw_last_error();
        // A successful read of no bytes marks the end of the body.
        if (read == 0) break;
        body.append(buffer, read);
    }
    if (body.size() > request.body_limit) {
        body.resize(request.body_limit);
        answer.over_limit = true;
    }
    return answer;
}

}  // namespace trayhold
