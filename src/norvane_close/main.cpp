#include "norvane_close/close_tool.h"

// A console program that prints nothing: the caller reads only the exit code.
int wmain(int argc, wchar_t** argv) {
    return norvane_close::Run(argc, argv);
}
