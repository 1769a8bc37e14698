/*
 * Copies a rectangle of the desktop into a memory bitmap through GDI and encodes it to an image
 * file through WIC. Reading text builds on that: the picture goes into a scratch folder, the OCR
 * program writes a text file beside it, and that file's content is returned. The phrase checks
 * then search such text. Failures come back as false or an empty string.
 */
#include "screen_shot.h"

// WIC's headers need the COM types of windows.h.
#include <wincodec.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "win_support.h"

namespace wintest {

bool save_screen(const RECT& area, const std::wstring& path, const GUID& container, int scale,
                 bool invert) {
    const int source_width = area.right - area.left, source_height = area.bottom - area.top;
    const int width = source_width * scale, height = source_height * scale;
    // An empty area or a zero scale ends here, before there is anything to release.
    if (width <= 0 || height <= 0) return false;
    // S_FALSE, for a thread already initialized, also counts as success and needs its own
    // CoUninitialize.
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO format{};
    // The negative height puts the top row first in memory, the order WritePixels expects.
    format.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, 0, 0, width, height, screen, area.left, area.top, source_width, source_height,
               invert ? NOTSRCCOPY : SRCCOPY);
    // GDI may batch drawing calls; they must finish before bits is read directly.
    GdiFlush();
    bool saved = false;
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    // The chain stops at the first failure, leaving the later pointers null for the release loop.
    if (bits &&
        SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&factory))) &&
        SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
        SUCCEEDED(factory->CreateEncoder(container, nullptr, &encoder)) &&
        SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) &&
        SUCCEEDED(frame->Initialize(nullptr)) && SUCCEEDED(frame->SetSize(width, height))) {
        WICPixelFormatGUID pixel = GUID_WICPixelFormat32bppBGR;
        // Rows of 32-bit pixels need no padding: 900 pixels make a stride of 3600 bytes.
        saved = SUCCEEDED(frame->SetPixelFormat(&pixel)) &&
                SUCCEEDED(frame->WritePixels(height, width * 4, width * height * 4,
                                             static_cast<BYTE*>(bits))) &&
                SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
    }
    for (IUnknown* object : {static_cast<IUnknown*>(frame), static_cast<IUnknown*>(encoder),
                             static_cast<IUnknown*>(stream), static_cast<IUnknown*>(factory)})
        if (object) object->Release();
    // A bitmap cannot be deleted while it is selected into a device context.
    SelectObject(dc, previous);
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    if (com) CoUninitialize();
    return saved;
}

std::string screen_text(const RECT& area, const std::wstring& ocr, const std::wstring& tessdata) {
    // The Windows Leptonica reads no PNG; Tesseract gets the pixels as a BMP.
    TempFolder scratch;
    const std::wstring bitmap = scratch.file(L"screen.bmp");
    if (!save_screen(area, bitmap, GUID_ContainerFormatBmp, 3, true)) return {};
    const std::wstring text = scratch.file(L"screen");
    // Tesseract adds .txt to the output name itself, so text carries no extension.
    if (run(ocr, {bitmap, text, L"--tessdata-dir", tessdata, L"-l", L"eng"}, 120000) != 0)
        return {};
    return read_file(text + L".txt");
}

bool holds_card_text(const std::string& text, const std::string& phrase) {
    auto letters = [](std::string t) {
        std::replace(t.begin(), t.end(), 'l', 'I');
        return t;
    };
    // Both sides are folded alike, so "detail" and "detaiI" both become "detaiI". Otherwise case
    // and spacing must match.
    return letters(text).find(letters(phrase)) != std::string::npos;
}

bool names_a_verdict(const std::string& text) {
    const char* const verdicts[] = {"Strong AI-generation signals",
                                    "AI signals in part of the image", "Models disagree",
                                    "Too little image detail", "No strong AI signal found"};
    return std::any_of(std::begin(verdicts), std::end(verdicts),
                       [&](const char* verdict) { return holds_card_text(text, verdict); });
}

}  // namespace wintest
