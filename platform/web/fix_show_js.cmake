# cmake -DSITE=<site>/<height> -P fix_show_js.cmake
# Leaves no build path and no random value in show.js, so the same commit
# gives the same page in any folder: emscripten's packer names the data
# file by the absolute path it wrote it to (the page fetches it by its own
# name, show.data, which is all show.js needs) and gives the package a
# random UUID (the key of a browser-side cache the pages do not use), here
# made from the data file's SHA-256 instead, so it still changes with it.
file(READ "${SITE}/show.js" js)
string(REPLACE "${SITE}/show.data" "show.data" js "${js}")
file(SHA256 "${SITE}/show.data" sum)
string(REGEX REPLACE "^(........)(....)(....)(....)(............).*$" "\\1-\\2-\\3-\\4-\\5" uuid "${sum}")
string(REGEX REPLACE "\"package_uuid\":\"[0-9a-f-]+\"" "\"package_uuid\":\"${uuid}\"" js "${js}")
file(WRITE "${SITE}/show.js" "${js}")
