// What each step of the release command hands back: a value, or the one sentence that the
// command prints when it refuses.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quillon::release {

struct Failure {
    std::string message;
};

template <typename T>
class Outcome {
public:
    Outcome(T value) : value_(std::move(value)) {}
    Outcome(Failure failure) : error_(std::move(failure.message)) {}

    explicit operator bool() const { return value_.has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    const std::string& error() const { return error_; }

private:
    std::optional<T> value_;
    std::string error_;
};

// A step that yields nothing but success or a refusal.
using Status = Outcome<std::monostate>;
inline Status success() {
    return std::monostate{};
}

}  // namespace quillon::release
