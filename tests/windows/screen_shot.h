#pragma once

#include <windows.h>

#include <string>

// What the screen shows, for tests of windows whose contents Wine keeps inside their process
// (Tk draws its own labels): saved as a picture, or read back as text.
namespace wintest {

// The area of the screen, in desktop pixels, written through the Windows Imaging Component in
// the container given (PNG, BMP), enlarged by a whole factor and inverted when asked.
bool save_screen(const RECT& area, const std::wstring& path, const GUID& container, int scale = 1,
                 bool invert = false);

// The text that Tesseract (the program ocr, with its language data in tessdata) reads in the
// area; empty when it could not be read. Light text on a dark ground is turned dark on light
// and enlarged first, as it reads best.
std::string screen_text(const RECT& area, const std::wstring& ocr, const std::wstring& tessdata);

// Whether text read from a result card holds phrase. The reader takes the card font's capital I
// for a small l, so the two count as one letter.
bool holds_card_text(const std::string& text, const std::string& phrase);

// Whether text read from a result card names one of the scan's five verdicts.
bool names_a_verdict(const std::string& text);

}  // namespace wintest
