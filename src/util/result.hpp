// Errors are values: an operation that can fail returns its value or the
// error text the program shows or logs. No exceptions cross threads.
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

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
    static Result fail(std::string text) { Result r; r.error_ = std::move(text); return r; }
    bool is_ok() const { return value_.has_value(); }
    explicit operator bool() const { return is_ok(); }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T* operator->() { return &*value_; }
    T& operator*() { return *value_; }
    const std::string& error() const { return error_; }

private:
    Result() = default;
    std::optional<T> value_;
    std::string error_;
};

}  // namespace velmora
