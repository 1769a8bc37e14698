/*
 * Keeps values in Tcl global variables, so widgets and C++ code share one copy; the objects here
 * hold the variable's name and the write callback, not the value. A write trace carries the
 * StringVar's address and leads from Tcl back to that callback. BoolVar is a StringVar holding "1"
 * or "0".
 */
#include "tk/internal.h"

namespace tk {

struct VarAccess {
    static char* traced(ClientData data, Tcl_Interp*, const char*, const char*, int flags) {
        auto* var = static_cast<StringVar*>(data);
        if ((flags & TCL_TRACE_WRITES) && var->on_write_) {
            // Run from a copy, so a callback that replaces on_write_ does not destroy the function
            // it is running in.
            auto fn = var->on_write_;
            var->tk_.run_guarded(fn);
        }
        return nullptr;
    }
};

StringVar::StringVar(Tk& tk, std::string_view value)
    : tk_(tk), name_(TkAccess::new_name(tk, "var")) {
    set(value);
}

StringVar::~StringVar() {
    // Flags, function and pointer must match those given in on_write, or Tcl finds no trace to
    // remove.
    if (traced_)
        Tcl_UntraceVar2(tk_.interp(), name_.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_TRACE_WRITES,
                        VarAccess::traced, this);
    Tcl_UnsetVar2(tk_.interp(), name_.c_str(), nullptr, TCL_GLOBAL_ONLY);
}

std::string StringVar::get() const {
    const char* value = Tcl_GetVar2(tk_.interp(), name_.c_str(), nullptr, TCL_GLOBAL_ONLY);
    return value ? value : "";
}

void StringVar::set(std::string_view value) {
    Tcl_Obj* obj = Tcl_NewStringObj(value.data(), static_cast<int>(value.size()));
    if (!Tcl_SetVar2Ex(tk_.interp(), name_.c_str(), nullptr, obj,
                       TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG))
        TkAccess::fail(tk_);
}

void StringVar::on_write(std::function<void()> fn) {
    on_write_ = std::move(fn);
    // One trace serves every later callback: a second call only swaps on_write_.
    if (traced_) return;
    if (Tcl_TraceVar2(tk_.interp(), name_.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_TRACE_WRITES,
                      VarAccess::traced, this) != TCL_OK)
        TkAccess::fail(tk_);
    traced_ = true;
}

BoolVar::BoolVar(Tk& tk, bool value) : var_(tk, value ? "1" : "0") {}

bool BoolVar::get() const {
    Tcl_Obj* obj = Tcl_GetVar2Ex(var_.tk_.interp(), var_.name().c_str(), nullptr, TCL_GLOBAL_ONLY);
    int value = 0;
    // "yes" reads as true; a missing variable or a text such as "maybe" gives false.
    if (!obj || Tcl_GetBooleanFromObj(nullptr, obj, &value) != TCL_OK) return false;
    return value != 0;
}

void BoolVar::set(bool value) {
    var_.set(value ? "1" : "0");
}

}  // namespace tk
