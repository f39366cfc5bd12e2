// The one way a step hands back a value or the failure to report: a sentence for the user from
// the install and uninstall sequences, a refusal line from the release tool.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quillon {

struct SetupError {
    std::string text;
};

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
