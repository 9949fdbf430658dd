#include "platform/automation/remote/RemoteValue.h"

#include <cstring>

#include "platform/automation/remote/ByValue.h"

namespace nubra::remote {

namespace {

// True when every element is a Byte: such an array crosses as one byte string.
bool IsByteArray(const SafeArray& a) {
  if (a.Count() == 0 || a.LBound() != 0) return false;
  for (const Variant& v : a.Items())
    if (v.VarType() != vbByte) return false;
  return true;
}

std::string DecimalBytes(const nubra::Decimal& d) {
  std::string out(12, '\0');
  for (int i = 0; i < 12; ++i) out[i] = static_cast<char>((d.mantissa >> (8 * i)) & 0xFF);
  return out;
}

}  // namespace

std::string TextBytes(std::u16string_view text) {
  std::string out(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    out[2 * i] = static_cast<char>(text[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return out;
}

std::u16string BytesText(std::string_view bytes) {
  if (bytes.size() % 2) Raise(errc::kTypeMismatch, u"A text on the wire has an odd byte count");
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                   (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  return out;
}

void Encode(const Variant& in, Value& out, const ObjectEncoder& objects) {
  const Variant& v = in.Deref();
  switch (v.VarType()) {
    case vbEmpty:
      out.set_empty(true);
      return;
    case vbNull:
      out.set_null(true);
      return;
    case vbInteger:
      out.set_integer(v.AsInteger());
      return;
    case vbLong:
      out.set_long_value(v.AsLong());
      return;
    case vbSingle:
      out.set_single(v.AsSingle());
      return;
    case vbDouble:
      out.set_double_value(v.AsDouble());
      return;
    case vbCurrency:
      out.set_currency(v.AsCurrency().scaled);
      return;
    case vbDate:
      out.set_date(v.AsDate());
      return;
    case vbString:
      out.set_text(TextBytes(v.AsString()));
      return;
    case vbError:
      out.set_error(v.AsError());
      return;
    case vbBoolean:
      out.set_boolean(v.AsBoolean());
      return;
    case vbByte:
      out.set_byte(v.AsByte());
      return;
    case vbDecimal: {
      auto* d = out.mutable_decimal();
      d->set_mantissa(DecimalBytes(v.AsDecimal()));
      d->set_scale(v.AsDecimal().scale);
      d->set_negative(v.AsDecimal().negative);
      return;
    }
    case vbObject: {
      if (v.IsNothing()) {
        out.set_nothing(true);
        return;
      }
      const ObjectRef& object = v.AsObject();
      const ByValueClass& byValue = RegisteredByValueClass();
      if (byValue.save) {
        std::string image;
        if (byValue.save(object, image)) {
          out.set_by_value(std::move(image));
          return;
        }
      }
      objects(object, out);
      return;
    }
    default:
      break;
  }
  if (v.IsArray()) {
    const SafeArray& a = v.AsArray();
    if (IsByteArray(a)) {
      std::string bytes(a.Count(), '\0');
      for (int32_t i = 0; i < a.Count(); ++i) bytes[i] = static_cast<char>(a.Items()[i].AsByte());
      out.set_byte_array(std::move(bytes));
      return;
    }
    auto* array = out.mutable_array();
    array->set_lower_bound(a.LBound());
    array->mutable_items()->Reserve(a.Count());
    for (const Variant& item : a.Items()) Encode(item, *array->add_items(), objects);
    return;
  }
  Raise(errc::kTypeMismatch);
}

Variant Decode(const Value& in, const ObjectDecoder& objects) {
  switch (in.kind_case()) {
    case Value::kEmpty:
      return Variant();
    case Value::kNull:
      return Variant::Null();
    case Value::kInteger:
      return Variant(static_cast<int16_t>(in.integer()));
    case Value::kLongValue:
      return Variant(static_cast<int32_t>(in.long_value()));
    case Value::kSingle:
      return Variant(in.single());
    case Value::kDoubleValue:
      return Variant(in.double_value());
    case Value::kCurrency:
      return Variant(Currency{in.currency()});
    case Value::kDate:
      return Variant::Date(in.date());
    case Value::kText:
      return Variant(BytesText(in.text()));
    case Value::kError:
      return Variant::Error(in.error());
    case Value::kBoolean:
      return Variant(in.boolean());
    case Value::kByte:
      return Variant(static_cast<uint8_t>(in.byte()));
    case Value::kDecimal: {
      const std::string& m = in.decimal().mantissa();
      if (m.size() != 12 || in.decimal().scale() > 28) break;
      nubra::Decimal d;
      for (int i = 11; i >= 0; --i) d.mantissa = (d.mantissa << 8) | static_cast<uint8_t>(m[i]);
      d.scale = static_cast<uint8_t>(in.decimal().scale());
      d.negative = in.decimal().negative();
      return Variant(d);
    }
    case Value::kArray: {
      std::vector<Variant> items;
      items.reserve(in.array().items_size());
      for (const Value& item : in.array().items()) items.push_back(Decode(item, objects));
      return Variant(SafeArray(std::move(items), in.array().lower_bound()));
    }
    case Value::kByteArray: {
      const std::string& bytes = in.byte_array();
      std::vector<Variant> items;
      items.reserve(bytes.size());
      for (char c : bytes) items.emplace_back(static_cast<uint8_t>(c));
      return Variant(SafeArray(std::move(items)));
    }
    case Value::kByValue: {
      const ByValueClass& byValue = RegisteredByValueClass();
      if (!byValue.open)
        Raise(errc::kTypeMismatch, u"An object by value arrived that this process cannot open");
      return Variant(byValue.open(in.by_value()));
    }
    case Value::kObject:
      return objects(in.object());
    case Value::kNothing:
      return Variant(ObjectRef());
    case Value::KIND_NOT_SET:
      break;
  }
  Raise(errc::kTypeMismatch, u"A value on the wire is of no kind this system knows");
}

void EncodeFault(const ComError& error, Fault& out) {
  out.set_number(error.Number());
  out.set_description(TextBytes(error.Description()));
  out.set_source(TextBytes(error.Source()));
}

ComError DecodeFault(const Fault& fault) {
  return ComError(fault.number(), BytesText(fault.description()), BytesText(fault.source()));
}

}  // namespace nubra::remote
