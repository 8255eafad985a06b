# Writes OUTPUT, a C++ source holding the page's files as byte arrays, from
# the files in FILES (paths separated by |): run at build time by tools/CMakeLists.txt.
string(REPLACE "|" ";" FILES "${FILES}")
set(body "")
set(table "")
set(n 0)
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME)
  get_filename_component(ext "${file}" LAST_EXT)
  if(ext STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(ext STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(ext STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  else()
    set(type "application/octet-stream")
  endif()
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "const char file${n}[] = {${bytes} 0};\n")
  string(APPEND table "    {\"${name}\", \"${type}\", {file${n}, sizeof file${n} - 1}},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE "${OUTPUT}.new" "// Made from tools/preview_page/ by embed.cmake; do not edit.
#include \"page_files.h\"

namespace varnu::render::preview {
namespace {
${body}
const PageFile files[] = {
${table}};
}  // namespace

const PageFile* page_file(std::string_view name) {
    for (const PageFile& f : files)
        if (f.name == name) return &f;
    return nullptr;
}

}  // namespace varnu::render::preview
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
