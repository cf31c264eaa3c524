# The web page's contract (platform/web/page_interface.h) against its two
# sides, natively, since the page itself runs only in the slow web stage:
#   - every call of the header between the page and the program is in the
#     opening comment of page.js, which mirrors the header;
#   - every EM_JS function of the program (a call into the page) and every
#     exported one (EMSCRIPTEN_KEEPALIVE, a call from the page) is in the
#     header's section for its direction;
#   - every Module._<name> that page.js calls is exported by the header, and
#     every standinPage.<method> an EM_JS body calls is a method of page.js.
# Run as: cmake -DSOURCE_DIR=<tree> -P page_interface_check.cmake
cmake_minimum_required(VERSION 3.25)
set(header ${SOURCE_DIR}/platform/web/page_interface.h)
set(page ${SOURCE_DIR}/platform/web/page/page.js)
file(READ ${header} header_text)
file(READ ${page} page_text)
set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

# The header's names by section (every name starts standin_web_ or show_web_).
function(section_names start end out)
  string(FIND "${header_text}" "${start}" from)
  string(FIND "${header_text}" "${end}" to)
  if(from LESS 0 OR to LESS from)
    message(FATAL_ERROR "page_interface.h: the sections '${start}' and '${end}' are missing")
  endif()
  math(EXPR length "${to} - ${from}")
  string(SUBSTRING "${header_text}" ${from} ${length} text)
  string(REGEX MATCHALL "(standin|show)_web_[a-z_]+\\(" calls "${text}")
  string(REPLACE "(" "" calls "${calls}")
  set(${out} ${calls} PARENT_SCOPE)
endfunction()
section_names("--- The program calls the page" "--- The page calls the program" to_page)
section_names("--- The page calls the program" "--- Between the program's own files" from_page)
if(NOT to_page OR NOT from_page)
  message(FATAL_ERROR "page_interface.h: no calls found")
endif()

# page.js's opening comment: its first lines that are comments.
string(REGEX MATCH "^(//[^\n]*\n)+" page_opening "${page_text}")
foreach(name IN LISTS to_page from_page)
  string(FIND "${page_opening}" "${name}" at)
  if(at LESS 0)
    fail("${name} is in page_interface.h but not in the opening comment of page.js")
  endif()
endforeach()

# The program's side: every web source of the stand-in and the entry.
file(GLOB_RECURSE sources ${SOURCE_DIR}/platform/*_web.cpp ${SOURCE_DIR}/platform/web/*.cpp)
set(em_js_bodies "")
foreach(source IN LISTS sources)
  file(READ ${source} text)
  string(REGEX MATCHALL "EM_JS\\([^,]+, *[a-z_]+" imports "${text}")
  foreach(import IN LISTS imports)
    string(REGEX REPLACE ".*, *" "" name "${import}")
    if(NOT name IN_LIST to_page)
      fail("${source}: EM_JS ${name} is not among the calls into the page of page_interface.h")
    endif()
  endforeach()
  string(REGEX MATCHALL "EMSCRIPTEN_KEEPALIVE[^(]* [a-z_]+\\(" exports "${text}")
  foreach(export IN LISTS exports)
    string(REGEX REPLACE ".* ([a-z_]+)\\($" "\\1" name "${export}")
    if(NOT name IN_LIST from_page)
      fail("${source}: exported ${name} is not among the calls from the page of page_interface.h")
    endif()
  endforeach()
  string(APPEND em_js_bodies "${text}")
endforeach()

string(REGEX MATCHALL "Module\\._[a-z_]+" calls "${page_text}")
list(REMOVE_DUPLICATES calls)
foreach(call IN LISTS calls)
  string(REPLACE "Module._" "" name "${call}")
  if(NOT name IN_LIST from_page)
    fail("page.js calls Module._${name}, which page_interface.h does not export")
  endif()
endforeach()

string(REGEX MATCHALL "standinPage\\.[A-Za-z]+\\(" methods "${em_js_bodies}")
list(REMOVE_DUPLICATES methods)
foreach(method IN LISTS methods)
  string(REGEX REPLACE "standinPage\\.([A-Za-z]+)\\(" "\\1" name "${method}")
  string(REGEX MATCH "\n    ${name}\\(" defined "${page_text}")
  if(NOT defined)
    fail("the program calls standinPage.${name}, which page.js does not define")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "The web page's contract has drifted:\n${failures}")
endif()
list(LENGTH to_page a)
list(LENGTH from_page b)
message(STATUS "page_interface.h: ${a} calls into the page and ${b} from it, all in agreement")
