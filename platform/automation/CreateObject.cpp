#include "platform/automation/CreateObject.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "platform/automation/InProcServer.h"
#include "platform/automation/Registry.h"
#include "platform/automation/remote/RemoteClient.h"
#include "platform/core/ComError.h"

namespace nubra {

namespace {

[[noreturn]] void CantCreate() { Raise(errc::kCantCreateObject); }

// The entry point of a server library, loading the library on first use. A
// library once loaded stays loaded for the life of the process: its objects may
// be referenced from anywhere.
DllGetClassObjectFn ClassObjectEntry(const std::string& library) {
  static std::mutex mutex;
  static std::map<std::string, void*> loaded;
  std::lock_guard lock(mutex);
  void*& handle = loaded[library];
  if (!handle) handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    loaded.erase(library);
    CantCreate();
  }
  return reinterpret_cast<DllGetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
}

}  // namespace

ObjectRef CreateObject(std::u16string_view progId, std::u16string_view server) {
  if (!server.empty()) return remote::CreateRemoteObject(progId, server);
  auto entry = LookupProgID(progId);
  if (!entry) CantCreate();
  DllGetClassObjectFn getClassObject = ClassObjectEntry(entry->Library);
  if (!getClassObject) CantCreate();

  ClassFactory* raw = nullptr;
  TakeErrorInfo();
  HRESULT status = getClassObject(entry->ClassID.c_str(), &raw);
  if (status < 0 || !raw) {
    if (auto info = TakeErrorInfo(); info && status != hr::kClassNotAvailable) throw *info;
    CantCreate();
  }
  Ref<ClassFactory> factory(raw);
  raw->Release();  // the entry point handed over its reference

  ObjectRef obj = factory->CreateInstance();
  if (!obj) CantCreate();
  return obj;
}

}  // namespace nubra
