// A text with a declared maximum length: storing a longer value keeps its
// first characters up to the bound. Characters are single bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ctv {

template <std::size_t Bound>
class BoundedText {
 public:
  static constexpr std::size_t kBound = Bound;

  BoundedText() = default;
  BoundedText(std::string_view s) { Assign(s); }    // NOLINT: texts convert freely
  BoundedText(const std::string& s) { Assign(s); }  // NOLINT
  BoundedText(const char* s) { Assign(s); }         // NOLINT
  BoundedText& operator=(std::string_view s) {
    Assign(s);
    return *this;
  }
  BoundedText& operator=(const std::string& s) { return *this = std::string_view(s); }
  BoundedText& operator=(const char* s) { return *this = std::string_view(s); }

  void Assign(std::string_view s) { value_.assign(s.substr(0, Bound)); }
  void Append(std::string_view s) {
    if (value_.size() < Bound) value_.append(s.substr(0, Bound - value_.size()));
  }
  void Clear() { value_.clear(); }

  const std::string& str() const { return value_; }
  std::string_view view() const { return value_; }
  operator std::string_view() const { return value_; }  // NOLINT
  std::size_t size() const { return value_.size(); }
  bool empty() const { return value_.empty(); }
  char operator[](std::size_t i) const { return value_[i]; }

  friend bool operator==(const BoundedText& a, std::string_view b) { return a.view() == b; }

 private:
  std::string value_;
};

template <std::size_t B>
std::string operator+(const BoundedText<B>& a, std::string_view b) {
  std::string r(a.view());
  r += b;
  return r;
}
template <std::size_t B>
std::string operator+(std::string_view a, const BoundedText<B>& b) {
  std::string r(a);
  r += b.view();
  return r;
}

// Letters a to z become A to Z; every other byte stays as it is.
inline void UpperCase(std::string& s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}
inline std::string UpperCased(std::string_view s) {
  std::string r(s);
  UpperCase(r);
  return r;
}

}  // namespace ctv
