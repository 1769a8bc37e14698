// Reading an image file on Windows.
#include <windows.h>
// windows.h first: glib.h's Windows parts rely on it.
#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "host/windows_error.h"
#include "imaging/load.h"

namespace imaging::detail {
namespace {

int free_buffer(void* data, void*) {
    g_free(data);
    return 0;
}

struct FileHandle {
    HANDLE handle;
    ~FileHandle() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

}  // namespace

std::string shown_path(const std::filesystem::path& path) {
    return "'" + host::utf8(path.wstring()) + "'";
}

namespace {

// The file read whole into a blob, which leaves the file closed and the image free of it.
BlobRef read_whole_file(const std::filesystem::path& path, Format& format) {
    const std::string name = host::utf8(path.wstring());
    const std::string shown = shown_path(path);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        host::throw_os_error(EISDIR, name);
    FileHandle file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) host::throw_windows_error(GetLastError(), name);
    // A pipe or a device could be read for ever.
    if (GetFileType(file.handle) != FILE_TYPE_DISK)
        throw ImageError("Not an image of a known format: " + shown);
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(file.handle, &length)) host::throw_windows_error(GetLastError(), name);
    std::size_t size = std::size_t(length.QuadPart), got = 0;
    std::unique_ptr<std::uint8_t, decltype(&g_free)> data(
        static_cast<std::uint8_t*>(g_try_malloc(std::max<std::size_t>(size, 1))), g_free);
    if (!data) host::throw_os_error(ENOMEM, name);
    format = Format::Unknown;
    while (got < size) {
        DWORD n = 0;
        const DWORD wanted = DWORD(std::min<std::size_t>(size - got, 1u << 30));
        if (!ReadFile(file.handle, data.get() + got, wanted, &n, nullptr))
            host::throw_windows_error(GetLastError(), name);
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

}  // namespace

ImageFile open_image_file(const std::filesystem::path& path) {
    Format format = Format::Unknown;
    BlobRef whole = read_whole_file(path, format);
    // The source holds a reference of its own on the blob.
    return ImageFile{format, vips::VSource::new_from_blob(whole.blob)};
}

}  // namespace imaging::detail
