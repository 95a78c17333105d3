# Builds the release zip: the two programs stripped, the user README, the licence texts of what the
# programs contain, taken from the Debian packages that supplied it, and the Group Policy templates in
# PolicyDefinitions/ as a central store holds them. Nothing else goes in.
# Called by the dist target with PROGRAMS (paths joined by "|"), STRIP, README, POLICY (the templates'
# folder: Punctaloc.admx and <locale>/Punctaloc.adml), STAGE and ZIP set.
foreach(var PROGRAMS STRIP README POLICY STAGE ZIP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make-dist.cmake needs ${var}")
  endif()
endforeach()

# Each licence file in the zip and the package copyright file it is copied from.
set(LICENCES
    "LICENSE-zlib.txt=/usr/share/doc/libz-mingw-w64-dev/copyright"
    "LICENSE-mingw-w64.txt=/usr/share/doc/mingw-w64-x86-64-dev/copyright"
    "LICENSE-gcc-runtime.txt=/usr/share/doc/gcc-mingw-w64-base/copyright")

# Text files get Windows line ends, for the editors of the people who read them.
function(copy_text from to)
  if(NOT EXISTS "${from}")
    message(FATAL_ERROR "missing ${from}: is its package installed (scripts/install-deps)?")
  endif()
  file(READ "${from}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${to}" "${text}")
endfunction()

string(REPLACE "|" ";" PROGRAMS "${PROGRAMS}")

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
set(entries)
foreach(program ${PROGRAMS})
  get_filename_component(name "${program}" NAME)
  execute_process(COMMAND "${STRIP}" --strip-all -o "${STAGE}/${name}" "${program}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "strip failed for ${program}")
  endif()
  list(APPEND entries "${name}")
endforeach()
copy_text("${README}" "${STAGE}/README.txt")
list(APPEND entries README.txt)
foreach(pair ${LICENCES})
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 from)
  copy_text("${from}" "${STAGE}/${name}")
  list(APPEND entries "${name}")
endforeach()

# The templates as they are, byte for byte: the .admx, then each language's .adml in its locale folder.
file(GLOB policyFiles RELATIVE "${POLICY}" "${POLICY}/*.admx" "${POLICY}/*/*.adml")
list(SORT policyFiles)
foreach(name ${policyFiles})
  get_filename_component(folder "${STAGE}/PolicyDefinitions/${name}" DIRECTORY)
  file(COPY "${POLICY}/${name}" DESTINATION "${folder}")
  list(APPEND entries "PolicyDefinitions/${name}")
endforeach()

get_filename_component(zipDir "${ZIP}" DIRECTORY)
file(MAKE_DIRECTORY "${zipDir}")
# One release in the folder: an older version's zip goes.
file(GLOB old "${zipDir}/punctaloc-*-win64.zip")
if(old)
  file(REMOVE ${old})
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZIP}" --format=zip --mtime=2000-01-01 ${entries}
                WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write ${ZIP}")
endif()
message(STATUS "Release: ${ZIP}")
