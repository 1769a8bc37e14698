// Stands in for the HTTPS client's library in a test: found under its name, offers nothing.
extern "C" int norvane_curl_stub() {
    return 0;
}
