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

# Every name `pattern` finds in `text` (its first group) must be in the list
# named `allowed`; `what` is the failure's line, "<name>" standing for it.
function(expect_names text pattern allowed what)
  string(REGEX MATCHALL "${pattern}" found "${text}")
  list(REMOVE_DUPLICATES found)
  set(out "${failures}")
  foreach(match IN LISTS found)
    string(REGEX REPLACE "${pattern}" "\\1" name "${match}")
    if(NOT name IN_LIST ${allowed})
      string(REPLACE "<name>" "${name}" line "${what}")
      string(APPEND out "  ${line}\n")
    endif()
  endforeach()
  set(failures "${out}" PARENT_SCOPE)
endfunction()

# The program's side: every web source of the stand-in and the entry.
file(GLOB_RECURSE sources ${SOURCE_DIR}/platform/*_web.cpp ${SOURCE_DIR}/platform/web/*.cpp)
set(em_js_bodies "")
foreach(source IN LISTS sources)
  file(READ ${source} text)
  expect_names("${text}" "EM_JS\\([^,]+, *([a-z_]+)" to_page
               "${source}: EM_JS <name> is not among the calls into the page of page_interface.h")
  expect_names("${text}" "EMSCRIPTEN_KEEPALIVE[^(]* ([a-z_]+)\\(" from_page
               "${source}: exported <name> is not among the calls from the page of page_interface.h")
  string(APPEND em_js_bodies "${text}")
endforeach()

# The page's side: what it calls, and the methods it defines.
expect_names("${page_text}" "Module\\._([a-z_]+)" from_page
             "page.js calls Module._<name>, which page_interface.h does not export")
string(REGEX MATCHALL "\n    [A-Za-z]+\\(" page_methods "${page_text}")
string(REGEX REPLACE "[\n (]" "" page_methods "${page_methods}")
expect_names("${em_js_bodies}" "standinPage\\.([A-Za-z]+)\\(" page_methods
             "the program calls standinPage.<name>, which page.js does not define")

if(failures)
  message(FATAL_ERROR "The web page's contract has drifted:\n${failures}")
endif()
list(LENGTH to_page a)
list(LENGTH from_page b)
message(STATUS "page_interface.h: ${a} calls into the page and ${b} from it, all in agreement")
