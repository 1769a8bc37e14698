// Reading an image file on Linux and macOS.
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "imaging/load.h"

namespace imaging::detail {
namespace {

int free_buffer(void* data, void*) {
    g_free(data);
    return 0;
}

struct FileHandle {
    int fd;
    ~FileHandle() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::string shown_path(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

BlobRef read_image_file(const std::filesystem::path& path, Format& format) {
    const std::string shown = shown_path(path);
    // Non-blocking, so that opening a named pipe does not wait for a writer.
    FileHandle file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) host::throw_os_error(errno, path.string());
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) host::throw_os_error(errno, path.string());
    if (S_ISDIR(info.st_mode)) host::throw_os_error(EISDIR, path.string());
    // A pipe or a device could be read for ever.
    if (!S_ISREG(info.st_mode)) throw ImageError("Not an image of a known format: " + shown);
    std::size_t size = std::size_t(info.st_size), got = 0;
    std::unique_ptr<std::uint8_t, decltype(&g_free)> data(
        static_cast<std::uint8_t*>(g_try_malloc(std::max<std::size_t>(size, 1))), g_free);
    if (!data) host::throw_os_error(ENOMEM, path.string());
    format = Format::Unknown;
    while (got < size) {
        ssize_t n = ::read(file.fd, data.get() + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) host::throw_os_error(errno, path.string());
        if (n == 0) break;  // the file got shorter meanwhile
        std::size_t before = got;
        got += std::size_t(n);
        if (before < 16 && (got >= 16 || got == size)) {
            format = sniff(data.get(), got);
            if (format == Format::Unknown) break;
        }
    }
    if (format == Format::Unknown) throw ImageError("Not an image of a known format: " + shown);
    return BlobRef(vips_blob_new(free_buffer, data.release(), got));
}

}  // namespace imaging::detail
