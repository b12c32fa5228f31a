// Runtime basics of the host: strings, conversions, rounding, the 48-bit real,
// zero-filled allocation and the exception hierarchy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#ifndef TARVIK_VCL
#error "TARVIK_VCL (the host flavour, 3 or 5) must be defined by the build"
#endif

#define TARVIK_API __attribute__((visibility("default")))

namespace host {

// Texts of 8-bit characters; the library owns and copies them by value.
using String = std::string;

// ---- Exceptions -------------------------------------------------------------------------------
class TARVIK_API Exception : public std::exception {
public:
    explicit Exception(String message) : FMessage(std::move(message)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }
    const String& Message() const noexcept { return FMessage; }

private:
    String FMessage;
};

#define TARVIK_EXCEPTION(Name, Base)                   \
    class TARVIK_API Name : public Base {              \
    public:                                            \
        using Base::Base;                              \
    }

TARVIK_EXCEPTION(EConvertError, Exception);      // a text that is not a number
TARVIK_EXCEPTION(EOutOfMemory, Exception);       // an allocation failed
TARVIK_EXCEPTION(EOutOfResources, Exception);    // more than the host makes (a picture past its size bound)
TARVIK_EXCEPTION(EMathError, Exception);         // floating-point faults
TARVIK_EXCEPTION(EZeroDivide, EMathError);       // floating-point division by zero
TARVIK_EXCEPTION(EInvalidOp, EMathError);        // invalid floating-point operation
TARVIK_EXCEPTION(EInvalidOperation, Exception);  // an operation a control cannot do in its state
TARVIK_EXCEPTION(EInvalidGraphic, Exception);    // a picture that cannot be read or used
TARVIK_EXCEPTION(EStreamError, Exception);       // files and streams
TARVIK_EXCEPTION(EFCreateError, EStreamError);   // a file that cannot be created
TARVIK_EXCEPTION(EWriteError, EStreamError);     // a write that did not complete
TARVIK_EXCEPTION(EReadError, EStreamError);      // a form file that cannot be read
TARVIK_EXCEPTION(EClassNotFound, Exception);     // a class name the registry does not know
TARVIK_EXCEPTION(EPropertyError, Exception);     // an unknown property or a bad value for it
TARVIK_EXCEPTION(EClipboardException, Exception);
TARVIK_EXCEPTION(EPrinter, Exception);
TARVIK_EXCEPTION(EPackageError, Exception);

// ---- Strings and numbers ----------------------------------------------------------------------
// ASCII upper-casing: a to z become A to Z, every other byte is left as it is.
TARVIK_API String UpperCase(std::string_view s);

// Equal but for the case of ASCII letters.
TARVIK_API bool SameText(std::string_view a, std::string_view b);
// Without the spaces, tabs (and, at the end, carriage returns) around it.
TARVIK_API std::string_view Trim(std::string_view s);

// Decimal text to integer; raises EConvertError for anything but an optional sign and digits
// that fit in 32 bits.
TARVIK_API int StrToInt(std::string_view s);
TARVIK_API String IntToStr(long long v);

// Rounds to the nearest integer, a half to the even neighbour; EInvalidOp when the result
// does not fit in 32 bits or the value is not a number.
TARVIK_API std::int32_t Round(long double v);

// Formats a string with printf-style arguments.
TARVIK_API String Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- The 48-bit real --------------------------------------------------------------------------
// Six bytes: an exponent byte biased by 129 (0 means zero), then 39 bits of mantissa with an
// implicit leading one, the sign in the top bit. Every value widens exactly to long double;
// narrowing rounds to nearest, halves to even, and raises EInvalidOp past its range.
class TARVIK_API Real48 {
public:
    Real48() = default;
    Real48(long double v) { Assign(v); }  // NOLINT: converts like the built-in real types
    operator long double() const;          // NOLINT
    Real48& operator=(long double v) { Assign(v); return *this; }
    const std::uint8_t* Bytes() const { return FBytes; }

private:
    void Assign(long double v);
    std::uint8_t FBytes[6] = {0, 0, 0, 0, 0, 0};
};
static_assert(sizeof(Real48) == 6);

// ---- Memory -----------------------------------------------------------------------------------
// The allocator behind AllocMem and FreeMem; a test may install its own to make allocations fail.
struct TMemoryManager {
    void* (*GetMem)(std::size_t size);
    void (*FreeMem)(void* p);
};
TARVIK_API TMemoryManager GetMemoryManager();
TARVIK_API void SetMemoryManager(const TMemoryManager& mm);

// A zero-filled block of `size` bytes; EOutOfMemory when it cannot be had.
TARVIK_API void* AllocMem(std::size_t size);
TARVIK_API void FreeMem(void* p);

// The flavour this host was built as: 5 for the current build, 3 for the older one.
constexpr int HostFlavour = TARVIK_VCL;

}  // namespace host
