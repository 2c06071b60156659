// Status: the result of an operation that can fail, as a value.
// Its kinds match what a caller does differently: a missing file, a file held
// by somebody else, damaged bytes, an I/O failure, an argument the callee
// refuses.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace pamiro {

// [[nodiscard]]: a Status that nobody looks at is an error that goes unseen.
class [[nodiscard]] Status {
 public:
  enum class Code {
    kOk,
    kNotFound,
    kInUse,
    kCorruption,
    kIOError,
    kInvalidArgument,
    kNotSupported
  };

  Status() = default;
  static Status OK() { return Status(); }
  static Status NotFound(std::string msg) {
    return Status(Code::kNotFound, std::move(msg));
  }
  static Status InUse(std::string msg) {
    return Status(Code::kInUse, std::move(msg));
  }
  static Status Corruption(std::string msg) {
    return Status(Code::kCorruption, std::move(msg));
  }
  static Status IOError(std::string msg) {
    return Status(Code::kIOError, std::move(msg));
  }
  static Status InvalidArgument(std::string msg) {
    return Status(Code::kInvalidArgument, std::move(msg));
  }
  static Status NotSupported(std::string msg) {
    return Status(Code::kNotSupported, std::move(msg));
  }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  bool IsNotFound() const { return code_ == Code::kNotFound; }
  bool IsInUse() const { return code_ == Code::kInUse; }
  bool IsCorruption() const { return code_ == Code::kCorruption; }
  const std::string& message() const { return message_; }
  std::string ToString() const;
  // The same kind of failure with `context` added to its message, so that a
  // layer can say where an error happened without changing what it is. An OK
  // status stays OK.
  Status WithContext(std::string_view context) const {
    if (ok()) return *this;
    return Status(code_, message_ + std::string(context));
  }

 private:
  Status(Code code, std::string msg) : code_(code), message_(std::move(msg)) {}
  Code code_ = Code::kOk;
  std::string message_;
};

// Result<T>: a value or the Status that explains why there is none.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT(runtime/explicit)
  // A Result is never made from an OK status: that would be no value and no
  // reason, and a caller testing ok() would still report the reason, an OK,
  // as if nothing had failed. Such a status is taken as the programming
  // error it is.
  Result(Status status)  // NOLINT(runtime/explicit)
      : v_(status.ok() ? Status::InvalidArgument(
                             "internal error: a result without a value was "
                             "made from an OK status")
                       : std::move(status)) {}
  bool ok() const { return std::holds_alternative<T>(v_); }
  const Status& status() const {
    static const Status kOk;
    return ok() ? kOk : std::get<Status>(v_);
  }
  T& value() & { return std::get<T>(v_); }
  const T& value() const& { return std::get<T>(v_); }
  T&& value() && { return std::get<T>(std::move(v_)); }
  T* operator->() { return &value(); }
  T& operator*() { return value(); }

 private:
  std::variant<T, Status> v_;
};

}  // namespace pamiro
