#include "Values.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "platform/core/ComError.h"
#include "platform/core/Conversions.h"
#include "platform/core/Text.h"
#include "tools/common/JsonText.h"

namespace nubra::com {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

std::string Number(double x) {
  if (!std::isfinite(x)) return "null";
  return ToUtf8(NumberText(x));
}

}  // namespace

const char* const kArgumentTypesHelp =
    "ARGS (for call): TYPE:TEXT, converted as the platform converts text to that type\n"
    "  i:5 Integer    l:5 Long       f:1.5 Single   d:1.5 Double   c:9.99 Currency\n"
    "  y:7 Byte       b:true Boolean t:2024/1/31 Date              s:text String\n"
    "  null  empty  missing (an argument left out)  nothing (no object)\n"
    "  plain TEXT is a String; ref: in front passes it by reference (ref:s:B-001).\n";

Argument ParseArgument(std::string_view word) {
  Argument arg;
  if (StartsWith(word, "ref:")) {
    arg.byRef = true;
    word.remove_prefix(4);
  }
  if (word == "null") {
    arg.value = Variant::Null();
  } else if (word == "empty") {
    arg.value = Variant();
  } else if (word == "missing") {
    arg.value = Variant::Missing();
  } else if (word == "nothing") {
    arg.value = Variant(ObjectRef());
  } else if (word.size() >= 2 && word[1] == ':') {
    Variant text(FromUtf8(word.substr(2)));
    switch (word[0]) {
      case 'i':
        arg.value = Variant(CInt(text));
        break;
      case 'l':
        arg.value = Variant(CLng(text));
        break;
      case 'f':
        arg.value = Variant(CSng(text));
        break;
      case 'd':
        arg.value = Variant(CDbl(text));
        break;
      case 'c':
        arg.value = Variant(CCur(text));
        break;
      case 'y':
        arg.value = Variant(CByte(text));
        break;
      case 'b':
        arg.value = Variant(CBool(text));
        break;
      case 't':
        arg.value = Variant::Date(CDate(text));
        break;
      case 's':
        arg.value = text;
        break;
      default:
        // A letter before the colon is meant as a type; other text ("1:05") is text.
        if ((word[0] >= 'a' && word[0] <= 'z') || (word[0] >= 'A' && word[0] <= 'Z')) {
          throw std::invalid_argument("unknown argument type '" + std::string(1, word[0]) +
                                      "' in '" + std::string(word) +
                                      "' (write s:" + std::string(word) + " to pass it as text)");
        }
        arg.value = Variant(FromUtf8(word));
        break;
    }
  } else {
    arg.value = Variant(FromUtf8(word));
  }
  return arg;
}

std::string ToJson(const Variant& v) {
  if (v.IsByteArray()) {
    std::string out = "[";
    const char* sep = "";
    for (uint8_t b : v.AsByteArray().Bytes()) out += std::exchange(sep, ", ") + std::to_string(b);
    return out + "]";
  }
  if (v.IsArray()) {
    std::string out = "[";
    const auto& items = v.AsArray().Items();
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + ToJson(items[i]);
    return out + "]";
  }
  switch (v.VarType()) {
    case vbEmpty:
    case vbNull:
      return "null";
    case vbInteger:
      return std::to_string(v.AsInteger());
    case vbLong:
      return std::to_string(v.AsLong());
    case vbByte:
      return std::to_string(v.AsByte());
    case vbSingle:
      return ToUtf8(NumberText(v.AsSingle()));
    case vbDouble:
      return Number(v.AsDouble());
    case vbCurrency:
    case vbDecimal:
      return ToUtf8(CStr(v));
    case vbBoolean:
      return v.AsBoolean() ? "true" : "false";
    case vbString:
      return tools::JsonQuote(ToUtf8(v.AsString()));
    case vbDate:
      return tools::JsonQuote(ToUtf8(CStr(v)));
    case vbError:
      return "{\"error\": " + std::to_string(v.AsError()) + "}";
    case vbObject:
      return v.IsNothing()
                 ? "null"
                 : "{\"object\": " + tools::JsonQuote(ToUtf8(v.AsObject()->TypeName())) + "}";
    default:
      return tools::JsonQuote(ToUtf8(TypeName(v)));
  }
}

}  // namespace nubra::com
