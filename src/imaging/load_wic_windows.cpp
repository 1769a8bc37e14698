// BMP and ICO on Windows: the Windows Imaging Component decodes them (the Windows libvips has
// no ImageMagick loader). The result matches the ImageMagick loader's on Linux: RGB for a
// picture without transparency, RGBA with it, and an icon file's largest picture.
#include <windows.h>
// windows.h first: wincodec.h relies on its types.
#include <wincodec.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "imaging/load.h"

namespace imaging::detail {
namespace {

// One reference to a COM object, released when it goes.
template <class T>
class Com {
  public:
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (object_) object_->Release();
    }
    T** out() { return &object_; }
    T* operator->() const { return object_; }
    T* get() const { return object_; }

  private:
    T* object_ = nullptr;
};

// COM for the calling thread (the scan worker, or the GUI thread, which may already be in a
// single-threaded apartment: then that one serves).
class ComThread {
  public:
    ComThread() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComThread() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }

  private:
    HRESULT result_;
};

void check(HRESULT result, const char* step) {
    if (SUCCEEDED(result)) return;
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(result));
    throw ImageError(std::string("The image could not be decoded (") + step + ", " + code + ")");
}

// About four times the largest image a scan takes: a header that claims more is refused
// before the pixels are given memory.
constexpr double MAX_DECODED_PIXELS = 4.0 * 35'000'000;

bool has_transparency(IWICImagingFactory* factory, const WICPixelFormatGUID& format) {
    Com<IWICComponentInfo> info;
    if (FAILED(factory->CreateComponentInfo(format, info.out()))) return true;
    Com<IWICPixelFormatInfo2> pixel_format;
    if (FAILED(info->QueryInterface(IID_IWICPixelFormatInfo2,
                                    reinterpret_cast<void**>(pixel_format.out()))))
        return true;
    BOOL transparent = TRUE;
    if (FAILED(pixel_format->SupportsTransparency(&transparent))) return true;
    return transparent != FALSE;
}

}  // namespace

vips::VImage load_bmp_or_ico(VipsBlob* blob, Format format) {
    ComThread com;
    Com<IWICImagingFactory> factory;
    check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                           IID_IWICImagingFactory, reinterpret_cast<void**>(factory.out())),
          "imaging component");
    std::size_t length = 0;
    const void* bytes = vips_area_get_data(VIPS_AREA(blob), &length, nullptr, nullptr, nullptr);
    Com<IWICStream> stream;
    check(factory->CreateStream(stream.out()), "stream");
    check(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(bytes)),
                                       static_cast<DWORD>(length)),
          "stream");
    Com<IWICBitmapDecoder> decoder;
    check(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                           decoder.out()),
          format == Format::Ico ? "icon" : "bitmap");

    // An icon file holds one picture per size; the largest is the one to show (the first of
    // equal ones).
    UINT frames = 0;
    check(decoder->GetFrameCount(&frames), "frames");
    if (frames == 0) throw ImageError("The image could not be decoded (no picture)");
    UINT chosen = 0;
    double chosen_area = -1;
    for (UINT index = 0; index < (format == Format::Ico ? std::min(frames, 64u) : 1u); ++index) {
        Com<IWICBitmapFrameDecode> frame;
        check(decoder->GetFrame(index, frame.out()), "picture");
        UINT width = 0, height = 0;
        check(frame->GetSize(&width, &height), "picture size");
        if (double(width) * height > chosen_area) {
            chosen = index;
            chosen_area = double(width) * height;
        }
    }
    Com<IWICBitmapFrameDecode> frame;
    check(decoder->GetFrame(chosen, frame.out()), "picture");
    UINT width = 0, height = 0;
    check(frame->GetSize(&width, &height), "picture size");
    if (width == 0 || height == 0) throw ImageError("The image could not be decoded (empty)");
    if (double(width) * height > MAX_DECODED_PIXELS)
        throw ImageError("The image is too large to decode");
    WICPixelFormatGUID stored{};
    check(frame->GetPixelFormat(&stored), "pixel format");
    const bool alpha = has_transparency(factory.get(), stored);

    Com<IWICFormatConverter> converter;
    check(factory->CreateFormatConverter(converter.out()), "conversion");
    check(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                nullptr, 0.0, WICBitmapPaletteTypeCustom),
          "conversion");
    const std::size_t stride = std::size_t(width) * 4;
    std::vector<BYTE> bgra(stride * height);
    check(converter->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(bgra.size()),
                                bgra.data()),
          "pixels");

    // Interleaved RGB or RGBA, as libvips holds them.
    const int bands = alpha ? 4 : 3;
    std::vector<std::uint8_t> out(std::size_t(width) * height * bands);
    std::uint8_t* to = out.data();
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        *to++ = bgra[i + 2];
        *to++ = bgra[i + 1];
        *to++ = bgra[i];
        if (alpha) *to++ = bgra[i + 3];
    }
    VipsImage* raw = vips_image_new_from_memory_copy(out.data(), out.size(), int(width),
                                                     int(height), bands, VIPS_FORMAT_UCHAR);
    if (!raw) throw_vips_error();
    return as_uchar(vips::VImage(raw));
}

}  // namespace imaging::detail
