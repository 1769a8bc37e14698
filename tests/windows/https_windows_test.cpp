// The Windows HTTPS client's failures, each of the kind the release check expects: against the
// local release server that tools/test_windows.sh starts with a certificate nobody trusts, a
// closed port, and addresses the client must refuse. Wine's WinHTTP takes no CA added to the
// prefix's root store, so no answer can be read here, and it ignores the time-outs during the
// TLS handshake, so a silent server cannot be tried either.
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>

#include <cstdlib>

#include "host/errors.h"
#include "trayhold/https.h"

namespace {

std::string url(int port, const std::string& release_case = "good") {
    return "https://127.0.0.1:" + std::to_string(port) + "/" + release_case +
           "/norvane/releases.json";
}

trayhold::HttpsRequest release_request(const std::string& address, long timeout_seconds = 8) {
    trayhold::HttpsRequest request;
    request.url = address;
    request.headers = {"Accept: application/json"};
    request.user_agent = "Norvane update check";
    request.timeout_seconds = timeout_seconds;
    request.body_limit = 4096;
    return request;
}

// A loopback TCP socket bound to a port of its own, not listening.
class LoopbackSocket {
  public:
    LoopbackSocket() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        int size = sizeof address;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackSocket() { close(); }
    void close() {
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }
    int port() const { return port_; }

  private:
    SOCKET socket_ = INVALID_SOCKET;
    int port_ = 0;
};

TEST(HttpsWindows, AnUntrustedServerIsAnOsErrorAndNotARefusal) {
    const char* port = std::getenv("NORVANE_TEST_UNTRUSTED_PORT");
    ASSERT_TRUE(port) << "run through tools/test_windows.sh, which starts the server";
    try {
        trayhold::https_get(release_request(url(std::atoi(port))));
        ADD_FAILURE() << "a certificate from an unknown CA was trusted";
    } catch (const host::ConnectionRefusedError& e) {
        ADD_FAILURE() << "no TLS failure but a refused connection: " << e.what();
    } catch (const host::OSError& e) {
        EXPECT_NE(e.errno_value(), ETIMEDOUT) << e.what();
    }
}

TEST(HttpsWindows, NoListenerIsARefusedConnection) {
    LoopbackSocket closed;
    const int port = closed.port();
    closed.close();
    EXPECT_THROW(trayhold::https_get(release_request(url(port))), host::ConnectionRefusedError);
}

TEST(HttpsWindows, OnlyHttpsAddressesAndTheSystemsTrustAreTaken) {
    struct Case {
        const char* address;
    };
    const Case not_https[] = {
        {"http://127.0.0.1:9/good/norvane/releases.json"},
        {"ftp://127.0.0.1/norvane/releases.json"},
        {"no address at all"},
    };
    for (const Case& c : not_https) {
        SCOPED_TRACE(c.address);
        EXPECT_THROW(trayhold::https_get(release_request(c.address)), host::ProtocolError);
    }
    trayhold::HttpsRequest own_ca = release_request(url(9));
    own_ca.ca_file = "C:\\ca.pem";
    EXPECT_THROW(trayhold::https_get(own_ca), host::NotImplementedError);
}

}  // namespace
