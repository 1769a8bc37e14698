/*
 * Hands packed 8-bit pixels to Tk as a named photo image and reads them back as RGBA. The
 * constructor checks its arguments, creates the image under a generated name and then copies the
 * pixels in. That name is the only link to the image: the read-back and the destructor both find
 * it again through it.
 */
#include <cstring>

#include "tk/internal.h"

namespace tk {

Photo::Photo(Tk& tk, const std::uint8_t* pixels, int width, int height, int bands)
    : tk_(tk), name_(TkAccess::new_name(tk, "photo")), width_(width), height_(height) {
    if (bands != 3 && bands != 4) throw host::ValueError("a photo needs RGB or RGBA pixels");
    // A null pointer passes only when a dimension is 0, since no pixel is read then.
    if (width < 0 || height < 0 || (!pixels && width > 0 && height > 0))
        throw host::ValueError("a photo needs its pixels");
    tk.call({"image", "create", "photo", name_, "-width", width, "-height", height});
    if (width == 0 || height == 0) return;
    Tk_PhotoHandle handle = Tk_FindPhoto(tk.interp(), name_.c_str());
    Tk_PhotoImageBlock block;
    block.pixelPtr = const_cast<unsigned char*>(pixels);
    block.width = width;
    block.height = height;
    block.pixelSize = bands;
    // Rows follow each other without padding: 10 RGB pixels give a pitch of 30 bytes, 10 RGBA
    // pixels 40.
    block.pitch = width * bands;
    block.offset[0] = 0;
    block.offset[1] = 1;
    block.offset[2] = 2;
    // An alpha offset past the pixel means "no alpha" to Tk.
    block.offset[3] = bands == 4 ? 3 : bands;
    if (Tk_PhotoPutBlock(tk.interp(), handle, &block, 0, 0, width, height,
                         TK_PHOTO_COMPOSITE_SET) != TCL_OK) {
        // Copied first, because the delete below overwrites the interpreter's result. The image is
        // deleted here since no destructor runs when a constructor throws, and evaluating directly
        // keeps a second failure from replacing this message.
        std::string message = Tcl_GetStringResult(tk.interp());
        Tcl_Obj* words[] = {Tcl_NewStringObj("image", -1), Tcl_NewStringObj("delete", -1),
                            Tcl_NewStringObj(name_.c_str(), -1)};
        for (Tcl_Obj* w : words) Tcl_IncrRefCount(w);
        Tcl_EvalObjv(tk.interp(), 3, words, TCL_EVAL_GLOBAL);
        for (Tcl_Obj* w : words) Tcl_DecrRefCount(w);
        throw host::TkError(message);
    }
}

Photo::~Photo() {
    try {
        tk_.call({"image", "delete", name_});
    } catch (const host::TkError&) {
        // Already gone with its interpreter's images; nothing left to free.
    }
}

std::vector<std::uint8_t> Photo::rgba() const {
    // Zero-filled, so pixels outside the block Tk returns stay transparent black.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width_) * height_ * 4);
    if (out.empty()) return out;
    Tk_PhotoHandle handle = Tk_FindPhoto(tk_.interp(), name_.c_str());
    if (!handle) throw host::TkError("image \"" + name_ + "\" doesn't exist");
    Tk_PhotoImageBlock block;
    Tk_PhotoGetImage(handle, &block);
    for (int y = 0; y < height_ && y < block.height; ++y) {
        for (int x = 0; x < width_ && x < block.width; ++x) {
            const unsigned char* src = block.pixelPtr + y * block.pitch + x * block.pixelSize;
            std::uint8_t* dst = &out[(static_cast<std::size_t>(y) * width_ + x) * 4];
            for (int c = 0; c < 4; ++c) dst[c] = src[block.offset[c]];
        }
    }
    return out;
}

}  // namespace tk
