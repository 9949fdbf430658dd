#pragma once
// Variants, errors and texts on the wire of remote activation (remote.proto).
//
// Every kind of the automation variant crosses by value: arrays element by
// element with their lower bound, arrays of Byte as one byte string, an object
// of the class registered in ByValue.h (a record set) as its image (it arrives
// as a new object opened on that image).
// Other objects do not cross by value: the encoder hands them to `objects`,
// which the client uses to refuse them and the server to keep them and send a
// reference. A by-reference variant crosses as the value of its target.

#include <functional>
#include <string>
#include <string_view>

#include "platform/automation/remote/remote.pb.h"
#include "platform/core/ComError.h"
#include "platform/core/Variant.h"

namespace nubra::remote {

// What to send for an object that is no record set (and not Nothing).
using ObjectEncoder = std::function<void(const ObjectRef& object, Value& out)>;
// The variant for a reference to an object kept on the server.
using ObjectDecoder = std::function<Variant(const RemoteObject& ref)>;

void Encode(const Variant& value, Value& out, const ObjectEncoder& objects);
// Raises 13 for a value the wire does not describe, and the by-value class's
// error for a damaged image (3002 for a record set's).
Variant Decode(const Value& value, const ObjectDecoder& objects);

void EncodeFault(const ComError& error, Fault& out);
ComError DecodeFault(const Fault& fault);

// UTF-16 texts as UTF-16LE bytes, unchanged (unpaired surrogates included).
std::string TextBytes(std::u16string_view text);
std::u16string BytesText(std::string_view bytes);

}  // namespace nubra::remote
