// Errors are values: an operation that can fail returns its value or the
// error text the program shows or logs. No exceptions cross threads. Where a
// caller must tell failures apart, the error is a small record of its own
// (`Result<T, E>`) rather than a text plus an out-parameter.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace velmora {

class [[nodiscard]] Status {
public:
    static Status ok() { return Status(); }
    static Status fail(std::string text) { Status s; s.error_ = std::move(text); return s; }
    bool is_ok() const { return !error_.has_value(); }
    explicit operator bool() const { return is_ok(); }
    const std::string& error() const { static const std::string none; return error_ ? *error_ : none; }

private:
    std::optional<std::string> error_;
};

template <class T, class E = std::string>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
    static Result fail(E error) { Result r; r.error_ = std::move(error); return r; }
    bool is_ok() const { return value_.has_value(); }
    explicit operator bool() const { return is_ok(); }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T* operator->() { return &*value_; }
    T& operator*() { return *value_; }
    const E& error() const { return error_; }

private:
    Result() = default;
    std::optional<T> value_;
    E error_{};
};

}  // namespace velmora
