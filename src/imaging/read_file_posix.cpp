// Reading an image file on Linux and macOS.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "imaging/load.h"

namespace imaging::detail {
namespace {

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

ImageFile open_image_file(const std::filesystem::path& path) {
    const std::string shown = shown_path(path);
    // Non-blocking, so that opening a named pipe does not wait for a writer.
    FileHandle file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) host::throw_os_error(errno, path.string());
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) host::throw_os_error(errno, path.string());
    if (S_ISDIR(info.st_mode)) host::throw_os_error(EISDIR, path.string());
    // A pipe or a device could be read for ever.
    if (!S_ISREG(info.st_mode)) throw ImageError("Not an image of a known format: " + shown);
    std::array<std::uint8_t, 16> head{};
    std::size_t got = 0;
    while (got < head.size()) {
        ssize_t n = ::pread(file.fd, head.data() + got, head.size() - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) host::throw_os_error(errno, path.string());
        if (n == 0) break;
        got += std::size_t(n);
    }
    const Format format = sniff(head.data(), got);
    if (format == Format::Unknown) throw ImageError("Not an image of a known format: " + shown);
    // The source reads through a descriptor of its own, which the image keeps until it goes;
    // the file is never read whole into memory.
    VipsSource* source = vips_source_new_from_descriptor(file.fd);
    if (!source) throw_vips_error();
    return ImageFile{format, vips::VSource(source)};
}

}  // namespace imaging::detail
