// The one way a step hands back a value or the failure to report. A failure carries what was
// being done and, when the system said why, the system's code; it becomes text only where it is
// reported (a sentence for the user, a log line, a refusal line from the release tool), in the
// words of the system that gave the code.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quillon {

// Where a failure's code comes from, which decides how it is worded.
enum class CodeKind : std::uint8_t {
    none,       // the context says it all
    win32,      // GetLastError()
    hresult,    // a COM or Win32 call's HRESULT
    posix,      // errno, in the release tool
    exit_code,  // a program's own exit code, which only that program can explain
};

struct SetupError {
    // What failed, as the reader is to see it. With a code it is followed by ": " and the
    // system's words for the code; empty when those words say enough.
    std::string context;
    CodeKind kind = CodeKind::none;
    std::uint32_t code = 0;
    // For an HRESULT: the description the failing COM call left, which wins over the system's
    // message. Taken when the call failed, since the next call may replace it.
    std::string description{};
};

inline SetupError win32_error(std::uint32_t code) {
    return {{}, CodeKind::win32, code, {}};
}

inline SetupError hresult_error(std::uint32_t hr, std::string description = {}) {
    return {{}, CodeKind::hresult, hr, std::move(description)};
}

inline SetupError posix_error(int error) {
    return {{}, CodeKind::posix, static_cast<std::uint32_t>(error), {}};
}

inline SetupError exit_code_error(std::uint32_t exit_code) {
    return {{}, CodeKind::exit_code, exit_code, {}};
}

// The same failure reported as part of `what`: "what: {the failure's own text}".
inline SetupError within(std::string what, SetupError error) {
    error.context = error.context.empty() ? std::move(what) : std::move(what) + ": " + error.context;
    return error;
}

// The failure's text once the system has worded its code as `reason`: the context and the
// reason joined by ": ", or whichever of them there is.
inline std::string text_with_reason(const SetupError& error, std::string_view reason) {
    if (reason.empty()) return error.context;
    if (error.context.empty()) return std::string(reason);
    return error.context + ": " + std::string(reason);
}

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(SetupError error) : error_(std::move(error)) {}

    explicit operator bool() const { return value_.has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // Only meaningful when the step failed.
    const SetupError& error() const { return error_; }

private:
    std::optional<T> value_;
    SetupError error_;
};

// A step that yields nothing but success or a failure.
using Status = Result<std::monostate>;
inline Status success() {
    return std::monostate{};
}

}  // namespace quillon
