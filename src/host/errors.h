#pragma once

#include <stdexcept>
#include <string>

#include "host/export.h"

// One vocabulary of failures for the whole system. what() is the text the user sees, nothing
// else; handlers catch exactly the kinds their operation names.
namespace host {

class NV_EXPORT Error : public std::runtime_error {
  public:
    explicit Error(const std::string& text) : std::runtime_error(text) {}
};

// An operating-system failure; errno_value() is the errno that caused it (0 when none applies).
class NV_EXPORT OSError : public Error {
  public:
    explicit OSError(const std::string& text, int errno_value = 0)
        : Error(text), errno_value_(errno_value) {}
    int errno_value() const noexcept { return errno_value_; }

  private:
    int errno_value_;
};

class NV_EXPORT FileNotFoundError : public OSError {
  public:
    using OSError::OSError;
};

class NV_EXPORT ConnectionRefusedError : public OSError {
  public:
    using OSError::OSError;
};

class NV_EXPORT PermissionError : public OSError {
  public:
    using OSError::OSError;
};

#define NV_ERROR_KIND(Name)                                     \
    class NV_EXPORT Name : public Error {                       \
      public:                                                   \
        explicit Name(const std::string& text) : Error(text) {} \
    }

NV_ERROR_KIND(ValueError);
NV_ERROR_KIND(TypeError);
NV_ERROR_KIND(KeyError);
NV_ERROR_KIND(AttributeError);
NV_ERROR_KIND(RuntimeError);
NV_ERROR_KIND(ImportError);
NV_ERROR_KIND(NotImplementedError);
NV_ERROR_KIND(AssertionError);
NV_ERROR_KIND(ProtocolError);  // of the HTTPS client
NV_ERROR_KIND(TkError);

#undef NV_ERROR_KIND

// Throws the OSError kind that matches err (ENOENT, ECONNREFUSED, EACCES/EPERM), with the text
// "<strerror>: '<what>'" when what is given, else strerror alone.
[[noreturn]] NV_EXPORT void throw_os_error(int err, const std::string& what = {});

}  // namespace host
