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

std::mutex& LoadedMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::string, void*>& Loaded() {
  static std::map<std::string, void*> loaded;
  return loaded;
}

// The entry point of a server library, loading the library on first use. A
// library stays loaded while its objects may be referenced from anywhere, until
// FreeUnusedLibraries finds it unused.
DllGetClassObjectFn ClassObjectEntry(const std::string& library) {
  std::lock_guard lock(LoadedMutex());
  auto& loaded = Loaded();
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

void FreeUnusedLibraries() {
  std::lock_guard lock(LoadedMutex());
  auto& loaded = Loaded();
  for (auto it = loaded.begin(); it != loaded.end();) {
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(it->second, "DllCanUnloadNow"));
    if (canUnload && canUnload() == hr::kOk) {
      ::dlclose(it->second);
      it = loaded.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace nubra
