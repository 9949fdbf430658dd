// A stand-in for the EC server components that records what it is asked.
//
// It serves QarnStatus.QarnMessage (Message), QarnOnTable.OnTable (OnTable with
// three arguments) and prjStdEC.ECObject (Message, and OnTable with one), and
// the control object NubraTest.Recorder. DllRegisterServer registers them all,
// or, when NUBRA_RECORDER_PROGIDS lists some (comma-separated), only those and
// the control object.
//
// Every creation, call and release is an event line:
//   create QarnStatus.QarnMessage#1
//   call QarnStatus.QarnMessage#1 Message(ref String "B-001", String "8")
//   release QarnStatus.QarnMessage#1
// A release that happens while an exception is on its way up ends in
// " while unwinding": the holder raised before it let the component go.
//
// Control object members (all state lives in this library, so it is shared by
// every object created from it in one process):
//   Events                         the event lines so far (0-based array of text)
//   CallArgs(i)                    the argument values of the i-th call (0-based)
//   FailWith(method, n, text)      calls of `method` raise n with text (n = 0: no longer)
//   AssignArg(method, i, value)    calls of `method` assign value to argument i first
//   LiveComponents                 components (not control objects) alive now
//   Uploads                        how many upload record sets OnTable received
//   UploadFields(i)                the field names of the i-th upload (0-based)
//   UploadRows(i)                  its rows: an array of rows, each an array of
//                                  the field values (binary fields as Byte arrays)
//   KeepUploads(flag)              False: OnTable copies nothing and CallArgs keeps
//                                  no object (for benchmarks)
//   CredentialsAsSet               whether the last kind-0 OnTable got the user
//                                  and password that the settings EC/Kind0User and
//                                  EC/Kind0Password give (the values are never kept)
//   Reset                          forgets events, failures, assignments and uploads
//
// Kind 0's OnTable takes two credentials before the record set: they are shown
// as "String (hidden)" in the event lines and kept nowhere. Each upload adds a
// line "upload <component> rows N Graphic1 [bytes, ...] Grpahic2 [bytes, ...]"
// with the byte lengths of the binary fields (Null as "Null").
// For other processes: NUBRA_RECORDER_LOG names a file that receives every event
// line (UTF-8), and NUBRA_RECORDER_FAIL="Method=n:text" makes calls of Method fail.

#include <algorithm>
#include <exception>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/automation/DispatchTable.h"
#include "platform/automation/InProcServer.h"
#include "platform/automation/Registry.h"
#include "platform/automation/CallByName.h"
#include "platform/core/Conversions.h"
#include "platform/core/Text.h"
#include "platform/os/Settings.h"

namespace {

using nubra::DispArgs;
using nubra::Variant;

struct Failure {
  int32_t number = 0;
  std::u16string description;
};

// A copy of one upload record set as it arrived.
struct Upload {
  std::vector<Variant> fields;
  std::vector<Variant> rows;  // each an array of the row's values
};

struct State {
  std::mutex mutex;
  std::vector<std::u16string> events;
  std::vector<std::vector<Variant>> callArgs;
  std::map<std::u16string, Failure> failures;  // by folded method name
  std::map<std::u16string, std::vector<std::pair<int, Variant>>> assigns;
  std::vector<Upload> uploads;
  bool keepUploads = true;
  bool credentialsAsSet = false;
  long nextInstance = 0;
  long liveComponents = 0;
};

State& Recorded() {
  static State state;
  return state;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void AddEvent(std::u16string line) {
  State& s = Recorded();
  std::lock_guard lock(s.mutex);
  if (std::string log = Env("NUBRA_RECORDER_LOG"); !log.empty())
    std::ofstream(log, std::ios::app) << nubra::ToUtf8(line) << "\n";
  s.events.push_back(std::move(line));
}

std::u16string Quote(const std::u16string& s) {
  std::u16string out = u"\"";
  for (char16_t c : s) {
    if (c == u'"' || c == u'\\') out += u'\\';
    out += c;
  }
  return out + u"\"";
}

std::u16string Number(long long n) { return nubra::FromUtf8(std::to_string(n)); }

// "String \"x\"", "Integer 3", "Boolean True", "Object Recordset", "Nothing", "Empty".
std::u16string Describe(const Variant& v) {
  std::u16string type = nubra::TypeName(v);
  switch (v.VarType()) {
    case nubra::vbString:
      return type + u" " + Quote(v.AsString());
    case nubra::vbInteger:
      return type + u" " + Number(v.AsInteger());
    case nubra::vbLong:
      return type + u" " + Number(v.AsLong());
    case nubra::vbByte:
      return type + u" " + Number(v.AsByte());
    case nubra::vbBoolean:
      return type + (v.AsBoolean() ? u" True" : u" False");
    case nubra::vbDouble:
      return type + u" " + nubra::FromUtf8(std::to_string(v.AsDouble()));
    case nubra::vbObject:
      return v.IsNothing() ? type : u"Object " + type;
    default:
      return type;
  }
}

// NUBRA_RECORDER_FAIL="Method=n:text".
std::optional<Failure> FailureFromEnvironment(std::u16string_view method) {
  std::u16string setting = nubra::FromUtf8(Env("NUBRA_RECORDER_FAIL"));
  size_t eq = setting.find(u'='), colon = setting.find(u':');
  if (eq == std::u16string::npos || colon == std::u16string::npos || colon < eq) return {};
  if (!nubra::SameName(setting.substr(0, eq), method)) return {};
  try {
    return Failure{std::stoi(nubra::ToUtf8(setting.substr(eq + 1, colon - eq - 1))),
                   setting.substr(colon + 1)};
  } catch (const std::exception&) {
    return {};
  }
}

class Component : public nubra::DispatchObject {
 public:
  explicit Component(std::u16string progId) : progId_(std::move(progId)) {
    State& s = Recorded();
    {
      std::lock_guard lock(s.mutex);
      name_ = progId_ + u"#" + Number(++s.nextInstance);
      ++s.liveComponents;
    }
    AddEvent(u"create " + name_);
  }
  ~Component() override {
    {
      State& s = Recorded();
      std::lock_guard lock(s.mutex);
      --s.liveComponents;
    }
    AddEvent(u"release " + name_ + (std::uncaught_exceptions() > 0 ? u" while unwinding" : u""));
  }

  Variant Invoke(std::u16string_view name, nubra::InvokeKind kind,
                 std::span<Variant> args) override {
    return Table().Invoke(*this, name, kind, args);
  }
  std::u16string TypeName() const override { return progId_.substr(progId_.find(u'.') + 1); }

 protected:
  virtual const nubra::DispatchTable<Component>& Table() const = 0;

  // Records the call, makes the requested assignments, then fails if asked to.
  // The first `hidden` arguments are credentials: described, never kept.
  static Variant Record(Component& self, std::u16string_view method, DispArgs& a, int hidden = 0) {
    std::u16string line = u"call " + self.name_ + u" " + std::u16string(method) + u"(";
    std::vector<Variant> values;
    bool keepObjects;
    {
      State& s = Recorded();
      std::lock_guard lock(s.mutex);
      keepObjects = s.keepUploads;
    }
    for (int i = 0; i < a.Count(); ++i) {
      const bool secret = i < hidden;
      line += (i ? u", " : u"") + std::u16string(a.Raw()[i].IsByRef() ? u"ref " : u"") +
              (secret ? std::u16string(u"String (hidden)") : Describe(a[i]));
      // Without kept uploads no object is held either: the caller's record set
      // goes when the caller lets it go.
      values.push_back(secret                            ? Variant(u"(hidden)")
                       : !keepObjects && a[i].IsObject() ? Variant(nubra::ObjectRef())
                                                         : a[i]);
    }
    line += u")";
    State& s = Recorded();
    std::optional<Failure> failure;
    std::vector<std::pair<int, Variant>> assigns;
    {
      std::lock_guard lock(s.mutex);
      s.callArgs.push_back(std::move(values));
      auto key = nubra::FoldMemberName(method);
      if (auto it = s.failures.find(key); it != s.failures.end()) failure = it->second;
      if (auto it = s.assigns.find(key); it != s.assigns.end()) assigns = it->second;
    }
    AddEvent(std::move(line));
    for (auto& [index, value] : assigns)
      if (index < a.Count()) a.Out(index) = value;
    if (!failure) failure = FailureFromEnvironment(method);
    if (failure && failure->number != 0) nubra::Raise(failure->number, failure->description);
    return Variant();
  }

  static void AddMessage(nubra::DispatchTable<Component>& t) {
    t.Method(u"Message", 2, 2,
             [](Component& self, DispArgs& a) { return Record(self, u"Message", a); });
  }
  // OnTable(record set) or OnTable(user, password, record set): the record set
  // copied when uploads are kept, then the call recorded.
  static void AddOnTable(nubra::DispatchTable<Component>& t, int args) {
    if (args == 3) {
      t.Method(u"OnTable", 3, 3, [](Component& self, DispArgs& a) {
        CheckCredentials(a[0], a[1]);
        KeepUpload(self, a[2]);
        return Record(self, u"OnTable", a, 2);
      });
    } else {
      t.Method(u"OnTable", args, args, [args](Component& self, DispArgs& a) {
        KeepUpload(self, a[args - 1]);
        return Record(self, u"OnTable", a);
      });
    }
  }

  static void CheckCredentials(const Variant& user, const Variant& password) {
    nubra::Settings settings;
    bool same = false;
    try {
      same = user.VarType() == nubra::vbString && password.VarType() == nubra::vbString &&
             user.AsString() == settings.Value("EC/Kind0User") &&
             password.AsString() == settings.Secret("EC/Kind0Password");
    } catch (const nubra::ComError&) {
      same = false;  // a settings file that may not be read gives no credentials
    }
    State& s = Recorded();
    std::lock_guard lock(s.mutex);
    s.credentialsAsSet = same;
  }

  // A copy of every row of the record set `rs` (late-bound, as any component
  // reads it) and an event line with the byte lengths of its binary fields.
  static void KeepUpload(Component& self, const Variant& rs) {
    {
      State& s = Recorded();
      std::lock_guard lock(s.mutex);
      if (!s.keepUploads) return;
    }
    if (!rs.IsObject() || rs.IsNothing()) return;
    Upload upload;
    Variant fields = nubra::GetProperty(rs, u"Fields");
    const int32_t count = nubra::CLng(nubra::GetProperty(fields, u"Count"));
    std::vector<int32_t> binary;
    for (int32_t f = 0; f < count; ++f) {
      Variant field = nubra::GetProperty(fields, u"Item", f);
      upload.fields.push_back(nubra::GetProperty(field, u"Name"));
      if (nubra::CLng(nubra::GetProperty(field, u"Type")) == 205) binary.push_back(f);
    }
    std::vector<std::u16string> lengths(binary.size());
    if (nubra::CLng(nubra::GetProperty(rs, u"RecordCount")) > 0) {
      nubra::CallMethod(rs, u"MoveFirst");
      while (!nubra::CBool(nubra::GetProperty(rs, u"EOF"))) {
        std::vector<Variant> row;
        for (int32_t f = 0; f < count; ++f)
          row.push_back(nubra::GetProperty(nubra::GetProperty(fields, u"Item", f), u"Value"));
        for (size_t b = 0; b < binary.size(); ++b) {
          const Variant& v = row[static_cast<size_t>(binary[b])];
          lengths[b] += (lengths[b].empty() ? u"" : u", ") +
                        (v.IsByteArray() ? Number(v.AsByteArray().Count()) : nubra::TypeName(v));
        }
        upload.rows.push_back(nubra::MakeArray(std::move(row)));
        nubra::CallMethod(rs, u"MoveNext");
      }
    }
    std::u16string line = u"upload " + self.name_ + u" rows " + Number(static_cast<long long>(upload.rows.size()));
    for (size_t b = 0; b < binary.size(); ++b)
      line += u" " + upload.fields[static_cast<size_t>(binary[b])].AsString() + u" [" + lengths[b] + u"]";
    AddEvent(std::move(line));
    State& s = Recorded();
    std::lock_guard lock(s.mutex);
    s.uploads.push_back(std::move(upload));
  }

 private:
  std::u16string progId_;
  std::u16string name_;
};

class QarnMessage : public Component {
 public:
  QarnMessage() : Component(u"QarnStatus.QarnMessage") {}
  const nubra::DispatchTable<Component>& Table() const override {
    static const auto t = [] {
      nubra::DispatchTable<Component> t;
      AddMessage(t);
      return t;
    }();
    return t;
  }
};

class OnTable : public Component {
 public:
  OnTable() : Component(u"QarnOnTable.OnTable") {}
  const nubra::DispatchTable<Component>& Table() const override {
    static const auto t = [] {
      nubra::DispatchTable<Component> t;
      AddOnTable(t, 3);
      return t;
    }();
    return t;
  }
};

class StdECObject : public Component {
 public:
  StdECObject() : Component(u"prjStdEC.ECObject") {}
  const nubra::DispatchTable<Component>& Table() const override {
    static const auto t = [] {
      nubra::DispatchTable<Component> t;
      AddOnTable(t, 1);
      AddMessage(t);
      return t;
    }();
    return t;
  }
};

class Control : public nubra::DispatchObject {
 public:
  Variant Invoke(std::u16string_view name, nubra::InvokeKind kind,
                 std::span<Variant> args) override {
    static const auto table = [] {
      nubra::DispatchTable<Control> t;
      t.Get(u"Events", [](Control&, DispArgs&) {
        State& s = Recorded();
        std::lock_guard lock(s.mutex);
        std::vector<Variant> lines(s.events.begin(), s.events.end());
        return nubra::MakeArray(std::move(lines));
      });
      t.Get(
          u"CallArgs",
          [](Control&, DispArgs& a) {
            State& s = Recorded();
            std::lock_guard lock(s.mutex);
            int32_t i = a[0].AsLong();
            if (i < 0 || i >= static_cast<int32_t>(s.callArgs.size()))
              nubra::Raise(nubra::errc::kSubscriptOutOfRange);
            return nubra::MakeArray(s.callArgs[i]);
          },
          1, 1);
      t.Method(u"FailWith", 2, 3, [](Control&, DispArgs& a) {
        State& s = Recorded();
        std::lock_guard lock(s.mutex);
        auto key = nubra::FoldMemberName(a[0].AsString());
        int32_t n = a[1].AsLong();
        if (n == 0)
          s.failures.erase(key);
        else
          s.failures[key] = Failure{n, a.Has(2) ? a[2].AsString() : std::u16string()};
        return Variant();
      });
      t.Method(u"AssignArg", 3, 3, [](Control&, DispArgs& a) {
        State& s = Recorded();
        std::lock_guard lock(s.mutex);
        s.assigns[nubra::FoldMemberName(a[0].AsString())].emplace_back(a[1].AsLong(), a[2]);
        return Variant();
      });
      t.Get(u"LiveComponents", [](Control&, DispArgs&) {
        State& s = Recorded();
        std::lock_guard lock(s.mutex);
        return Variant(static_cast<int32_t>(s.liveComponents));
      });
      t.Get(u"Uploads", [](Control&, DispArgs&) {
        State& s = Recorded();
        std::lock_guard lock(s.mutex);
        return Variant(static_cast<int32_t>(s.uploads.size()));
      });
      auto upload = [](DispArgs& a) -> const Upload& {
        State& s = Recorded();
        int32_t i = a[0].AsLong();
        if (i < 0 || i >= static_cast<int32_t>(s.uploads.size()))
          nubra::Raise(nubra::errc::kSubscriptOutOfRange);
        return s.uploads[static_cast<size_t>(i)];
      };
      t.Get(
          u"UploadFields",
          [upload](Control&, DispArgs& a) {
            std::lock_guard lock(Recorded().mutex);
            return nubra::MakeArray(upload(a).fields);
          },
          1, 1);
      t.Get(
          u"UploadRows",
          [upload](Control&, DispArgs& a) {
            std::lock_guard lock(Recorded().mutex);
            return nubra::MakeArray(upload(a).rows);
          },
          1, 1);
      t.Method(u"KeepUploads", 1, 1, [](Control&, DispArgs& a) {
        State& s = Recorded();
        std::lock_guard lock(s.mutex);
        s.keepUploads = nubra::CBool(a[0]);
        return Variant();
      });
      t.Get(u"CredentialsAsSet", [](Control&, DispArgs&) {
        State& s = Recorded();
        std::lock_guard lock(s.mutex);
        return Variant(s.credentialsAsSet);
      });
      t.Method(u"Reset", 0, 0, [](Control&, DispArgs&) {
        State& s = Recorded();
        std::lock_guard lock(s.mutex);
        s.events.clear();
        s.callArgs.clear();
        s.failures.clear();
        s.assigns.clear();
        s.uploads.clear();
        s.keepUploads = true;
        s.credentialsAsSet = false;
        return Variant();
      });
      return t;
    }();
    return table.Invoke(*this, name, kind, args);
  }
  std::u16string TypeName() const override { return u"Recorder"; }
};

const std::vector<nubra::ServerClass>& AllClasses() {
  static const std::vector<nubra::ServerClass> classes = {
      nubra::MakeServerClass<QarnMessage>(u"QarnStatus.QarnMessage",
                                          u"{A9EC12A8-0B0D-4FC5-8A50-20FB50A5222F}",
                                          u"_QarnMessage", {u"Message"}),
      nubra::MakeServerClass<OnTable>(u"QarnOnTable.OnTable",
                                      u"{5D0F8C1E-2B7A-4E43-9C61-7A3E5B9D4F20}", u"_OnTable",
                                      {u"OnTable"}),
      nubra::MakeServerClass<StdECObject>(u"prjStdEC.ECObject",
                                          u"{269CE977-6925-480D-ABD4-C2CED3E48EA6}", u"_ECObject",
                                          {u"OnTable", u"Message"}),
      nubra::MakeServerClass<Control>(
          u"NubraTest.Recorder", u"{8B4D2E61-93F7-4C0A-B5E2-1D6F7A8C9E34}", u"_Recorder",
          {u"Events", u"CallArgs", u"FailWith", u"AssignArg", u"LiveComponents", u"Uploads",
           u"UploadFields", u"UploadRows", u"KeepUploads", u"CredentialsAsSet", u"Reset"}),
  };
  return classes;
}

// The classes DllRegisterServer writes: those NUBRA_RECORDER_PROGIDS names and the control.
const std::vector<nubra::ServerClass>& Classes() {
  thread_local std::vector<nubra::ServerClass> chosen;
  std::string wanted = Env("NUBRA_RECORDER_PROGIDS");
  if (wanted.empty()) return AllClasses();
  std::vector<std::u16string> names;
  std::u16string list = nubra::FromUtf8(wanted);
  for (size_t b = 0; b <= list.size();) {
    size_t e = std::min(list.find(u',', b), list.size());
    names.push_back(list.substr(b, e - b));
    b = e + 1;
  }
  chosen.clear();
  for (const auto& c : AllClasses()) {
    bool named = false;
    for (const auto& n : names) named = named || nubra::SameName(n, c.ProgID);
    if (named || c.ProgID == u"NubraTest.Recorder") chosen.push_back(c);
  }
  return chosen;
}

void Anchor() {}

}  // namespace

// The entry points by hand: registration honours the chosen subset, while
// creation and unregistration know every class.
extern "C" nubra::HRESULT DllRegisterServer() {
  return nubra::detail::RegisterServerClasses(reinterpret_cast<const void*>(&Anchor), &Classes);
}
extern "C" nubra::HRESULT DllUnregisterServer() {
  return nubra::detail::UnregisterServerClasses(&AllClasses);
}
extern "C" nubra::HRESULT DllGetClassObject(const char16_t* classId,
                                            nubra::ClassFactory** factory) {
  return nubra::detail::GetServerClassObject(&AllClasses, classId, factory);
}
extern "C" nubra::HRESULT DllCanUnloadNow() {
  return nubra::detail::LiveServerObjects().load() == 0 ? nubra::hr::kOk : nubra::hr::kFalse;
}
