// A client for the lifetime tests: creates COUNT objects of PROGID on the
// component server ECSERVER (client settings from the environment), prints
// "ready" and waits to be killed.
//
//   comserver_test_client PROGID COUNT

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/automation/CreateObject.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: comserver_test_client PROGID COUNT\n");
    return 2;
  }
  try {
    std::vector<nubra::ObjectRef> objects;
    for (int i = 0; i < std::stoi(argv[2]); ++i)
      objects.push_back(nubra::CreateObject(nubra::FromUtf8(argv[1]), u"ECSERVER"));
    std::printf("ready\n");
    std::fflush(stdout);
    for (int i = 0; i < 600; ++i) ::sleep(1);  // killed long before
    return 0;
  } catch (const nubra::ComError& e) {
    std::printf("error %s\n", e.what());
    return 1;
  }
}
