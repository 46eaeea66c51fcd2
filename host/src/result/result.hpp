// The outcome of a host operation, shared by every area: success, or a failure code with a detail.
// Free of platform code, so any module can answer with it.
#pragma once

#include <string>
#include <utility>

namespace velm {

class result {
 public:
  static result success() { return result{}; }
  /// `code` is what the caller is answered: a VELM_… code, or the framework's own text where a
  /// command passes that on. `detail` says more, for the log only.
  static result failure(std::string code, std::string detail = {}) {
    result r;
    r.failed_ = true;
    r.code_ = std::move(code);
    r.detail_ = std::move(detail);
    return r;
  }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  /// Empty on success.
  const std::string& code() const { return code_; }
  const std::string& detail() const { return detail_; }
  /// The code, and the detail after it when there is one: for log lines.
  std::string message() const { return detail_.empty() ? code_ : code_ + ": " + detail_; }

 private:
  bool failed_ = false;
  std::string code_, detail_;
};

}  // namespace velm
