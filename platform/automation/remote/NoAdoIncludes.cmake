# The layers' check: no file of platform/automation includes anything of
# platform/ado (record sets reach remote activation through ByValue.h, which
# ado registers with). Run as: cmake -DFOLDER=<platform/automation> -P this file.
file(GLOB_RECURSE files ${FOLDER}/*.h ${FOLDER}/*.cpp ${FOLDER}/*.proto)
set(found)
foreach(f IN LISTS files)
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]platform/ado/")
  foreach(line IN LISTS lines)
    list(APPEND found "${f}: ${line}")
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n" text)
  message(FATAL_ERROR "platform/automation includes platform/ado:\n${text}")
endif()
list(LENGTH files count)
message(STATUS "${count} files of platform/automation, none includes platform/ado")
