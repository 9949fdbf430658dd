// Feeds arbitrary command-line words to nubra-com's typed arguments. A word
// is refused with std::invalid_argument (a type letter that names no type) or
// the platform's conversion error (13, 6, 5), or becomes a value whose JSON
// is well formed.
#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/core/ComError.h"
#include "tools/nubra-com/Values.h"

namespace {

constexpr const char* kTarget = "fuzz_com_arguments";
using nubra::fuzz::Fail;

// A small JSON checker: one value, then the end of the text.
class Json {
 public:
  explicit Json(const std::string& s) : s_(s) {}
  bool Valid() {
    if (!Value(0)) return false;
    Blanks();
    return i_ == s_.size();
  }

 private:
  void Blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n')) ++i_;
  }
  bool Eat(char c) {
    Blanks();
    if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
    return false;
  }
  bool Word(const char* w) {
    Blanks();
    std::string_view word(w);
    if (s_.compare(i_, word.size(), word) != 0) return false;
    i_ += word.size();
    return true;
  }
  bool String() {
    if (!Eat('"')) return false;
    while (i_ < s_.size() && s_[i_] != '"') {
      auto c = static_cast<unsigned char>(s_[i_]);
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++i_ >= s_.size()) return false;
        if (s_[i_] == 'u') {
          for (int k = 0; k < 4; ++k)
            if (++i_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[i_])))
              return false;
        } else if (std::string_view("\"\\/bfnrt").find(s_[i_]) == std::string_view::npos) {
          return false;
        }
      }
      ++i_;
    }
    return Eat('"');
  }
  bool Number() {
    Blanks();
    size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) ||
                              std::string_view(".eE+-").find(s_[i_]) != std::string_view::npos))
      ++i_;
    return i_ > start && std::isdigit(static_cast<unsigned char>(s_[i_ - 1]));
  }
  bool Value(int depth) {
    if (depth > 64) return false;
    Blanks();
    if (i_ >= s_.size()) return false;
    char c = s_[i_];
    if (c == '"') return String();
    if (c == '[') {
      ++i_;
      if (Eat(']')) return true;
      do {
        if (!Value(depth + 1)) return false;
      } while (Eat(','));
      return Eat(']');
    }
    if (c == '{') {
      ++i_;
      if (Eat('}')) return true;
      do {
        if (!String() || !Eat(':') || !Value(depth + 1)) return false;
      } while (Eat(','));
      return Eat('}');
    }
    if (c == 't') return Word("true");
    if (c == 'f') return Word("false");
    if (c == 'n') return Word("null");
    return Number();
  }
  const std::string& s_;
  size_t i_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string word(reinterpret_cast<const char*>(data), size);
  nubra::com::Argument arg;
  try {
    arg = nubra::com::ParseArgument(word);
  } catch (const std::invalid_argument&) {
    return 0;
  } catch (const nubra::ComError& e) {
    const int32_t n = e.Number();
    if (n != nubra::errc::kTypeMismatch && n != nubra::errc::kOverflow &&
        n != nubra::errc::kInvalidProcedureCall)
      Fail(kTarget, "a word refused with another error");
    return 0;
  }
  const std::string json = nubra::com::ToJson(arg.value);
  if (!Json(json).Valid()) Fail(kTarget, "the JSON of a value is not well formed");
  return 0;
}
