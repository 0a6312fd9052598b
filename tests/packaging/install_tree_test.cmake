# Installs the build into DESTDIR under /usr and checks what a desktop and
# the package need is there. Run by ctest: cmake -DBUILD_DIR=… -DDESTDIR=… -P …
file(REMOVE_RECURSE "${DESTDIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${DESTDIR}
                        ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix /usr
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
set(root "${DESTDIR}/usr")

foreach(file bin/koral bin/koral-cli share/applications/koral.desktop
             share/mime/packages/koral.xml share/icons/hicolor/scalable/apps/koral.svg
             share/koral/guide/index.html)
  if(NOT EXISTS "${root}/${file}")
    message(FATAL_ERROR "not installed: /usr/${file}")
  endif()
endforeach()

# The installed command-line tool runs from its place.
execute_process(COMMAND "${root}/bin/koral-cli" --version RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installed koral-cli --version: ${rc}")
endif()

# A file manager opens a project in koral: the entry takes files and names
# the type, and the type is that of *.KRL.
file(READ "${root}/share/applications/koral.desktop" entry)
foreach(line "Exec=koral %F" "MimeType=application/x-koral-project;" "Icon=koral")
  string(FIND "${entry}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "koral.desktop lacks \"${line}\"")
  endif()
endforeach()
file(READ "${root}/share/mime/packages/koral.xml" mime)
foreach(text "type=\"application/x-koral-project\"" "pattern=\"*.KRL\"")
  string(FIND "${mime}" "${text}" at)
  if(at LESS 0)
    message(FATAL_ERROR "koral.xml lacks ${text}")
  endif()
endforeach()

# Every picture and page the guide links to is installed with it.
file(READ "${root}/share/koral/guide/index.html" guide)
string(REGEX MATCHALL "(src|href)=\"[^\"#:]+\"" links "${guide}")
list(LENGTH links count)
if(count EQUAL 0)
  message(FATAL_ERROR "the guide links to nothing")
endif()
foreach(link IN LISTS links)
  string(REGEX REPLACE "^(src|href)=\"([^\"]+)\"$" "\\2" target "${link}")
  if(NOT EXISTS "${root}/share/koral/guide/${target}")
    message(FATAL_ERROR "the guide's ${target} is not installed")
  endif()
endforeach()
