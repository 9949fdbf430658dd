#pragma once
// Object creation by ProgID, as the platform's CreateObject does it: the
// registry names the library, the library is loaded (and stays loaded) and its
// class factory makes the object.

#include <string_view>

#include "platform/core/DispatchObject.h"

namespace nubra {

// A new object of the class registered under `progId`. Raises 429 "ActiveX
// component can't create object" for an unknown ProgID, a library that does not
// load or does not serve the class; errors the class itself raises while
// creating pass through. A non-empty `server` (taken literally; "(Local)" is
// the caller's business, see CreateServerObject) asks for the object on that
// machine's component server (remote/RemoteClient.h): it is created there or
// not at all, 462 "The remote server machine does not exist or
// is unavailable" when the server cannot be reached.
ObjectRef CreateObject(std::u16string_view progId, std::u16string_view server = u"");

// Unloads the libraries CreateObject loaded whose DllCanUnloadNow says none of
// their objects is alive, so that the next creation loads the library file
// afresh (a component server does this before it registers replaced files).
// A library that does not answer stays loaded.
void FreeUnusedLibraries();

}  // namespace nubra
