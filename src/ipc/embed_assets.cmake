# Embeds every file below a folder (the Vite output) into the executable with
# the assembler's .incbin, plus the lookup table of assets.hpp.
#
# Why .incbin: a byte-array source of a multi-megabyte file (wasm, fonts) is
# hundreds of megabytes of C++ text that takes minutes to generate and
# compile; the assembler copies the file's bytes as they are, in about the
# time it takes to read them.
#
# Two uses of this one file:
#   include(embed_assets.cmake) then
#     fennlow_embed_assets(<sources-var> DIST <folder> [ENCODED <folder>]
#                          [DEPENDS <files>...])
#   sets <sources-var> to the generated .s and .cpp to compile into a target
#   (the project must enable the ASM language). DEPENDS names what produces
#   the folder (its outputs); the generated depfile adds every embedded file,
#   so editing any of them re-embeds it, and an unchanged folder rebuilds
#   nothing. ENCODED is where web/precompress.js put the compressed copies
#   (<path>.br, <path>.gz) of DIST's files; each is embedded beside its file.
#
#   cmake -DDIST=<folder> [-DENCODED=<folder>] -DOUT_ASM=<file.s>
#         -DOUT_CPP=<file.cpp> -DDEPFILE=<file.d> -P embed_assets.cmake
#   is the build-time step the function sets up.
#
# Every asset gets an entity tag made from its content's SHA-256, so a
# browser can ask whether what it holds is still current.
#
# The .s file names ELF sections (Linux; MinGW's assembler needs its own
# section line, MSVC a resource file instead).

if(NOT CMAKE_SCRIPT_MODE_FILE)
  function(fennlow_embed_assets out_var)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "DIST;ENCODED" "DEPENDS")
    set(script ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
    set(asm ${CMAKE_CURRENT_BINARY_DIR}/assets_data.s)
    set(cpp ${CMAKE_CURRENT_BINARY_DIR}/assets_table.cpp)
    add_custom_command(
      OUTPUT ${cpp} ${asm}
      COMMAND ${CMAKE_COMMAND} -DDIST=${arg_DIST} -DENCODED=${arg_ENCODED} -DOUT_ASM=${asm} -DOUT_CPP=${cpp}
              -DDEPFILE=${CMAKE_CURRENT_BINARY_DIR}/assets_table.d -P ${script}
      DEPENDS ${arg_DEPENDS} ${script}
      DEPFILE ${CMAKE_CURRENT_BINARY_DIR}/assets_table.d
      COMMENT "Embedding the web front end"
      VERBATIM)
    set(${out_var} ${cpp} ${asm} PARENT_SCOPE)
  endfunction()
  return()
endif()

# ---- script mode: write the .s, the table and the depfile --------------------

if(NOT EXISTS "${DIST}/index.html")
  message(FATAL_ERROR "embed_assets: ${DIST}/index.html is missing (did the web build run?)")
endif()

# Writes `content` to `path` only when it differs, so that unchanged assets do
# not rebuild anything.
function(write_if_changed path content)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endfunction()

# Text inside a double-quoted string of C++ or the assembler.
function(quote out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# A path in a Makefile-style depfile.
function(depfile_path out path)
  string(REPLACE "\\" "\\\\" path "${path}")
  string(REPLACE " " "\\ " path "${path}")
  string(REPLACE "#" "\\#" path "${path}")
  string(REPLACE "$" "$$" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${DIST}" "${DIST}/*")
list(SORT files)
set(asm "/* Generated from the web build; do not edit. */\n\t.section .rodata.fennlow_assets,\"a\",%progbits\n")
set(decls "")
set(rows "")
depfile_path(dep_target "${OUT_CPP}")
set(deps "${dep_target}:")
set(i 0)
# Appends one embedded file to the .s, its declaration and its depfile line;
# sets `sym` to its symbol.
macro(embed_file abs sym_name)
  set(sym "${sym_name}")
  file(SIZE "${abs}" size)
  # The digest makes the .s change whenever a file's bytes do, even at the
  # same name and size; that is what rebuilds the object.
  file(SHA256 "${abs}" digest)
  quote(abs_q "${abs}")
  string(APPEND asm "\n\t/* ${sym}: ${size} bytes, sha256 ${digest} */\n"
                    "\t.balign 16\n\t.globl ${sym}\n\t.hidden ${sym}\n\t.type ${sym}, %object\n"
                    "${sym}:\n\t.incbin ${abs_q}\n\t.size ${sym}, . - ${sym}\n\t.byte 0\n")
  string(APPEND decls "extern \"C\" const unsigned char ${sym}[];\n")
  depfile_path(dep "${abs}")
  string(APPEND deps " \\\n  ${dep}")
endmacro()

foreach(rel IN LISTS files)
  embed_file("${DIST}/${rel}" "fennlow_asset_${i}")
  quote(url_q "/${rel}")
  # A strong entity tag: the first 80 bits of the content's SHA-256.
  string(SUBSTRING "${digest}" 0 20 tag)
  set(row "    {${url_q}, ${sym}, ${size}, \"\\\"${tag}\\\"\"")
  foreach(enc IN ITEMS br gz)
    if(ENCODED AND EXISTS "${ENCODED}/${rel}.${enc}")
      embed_file("${ENCODED}/${rel}.${enc}" "fennlow_asset_${i}_${enc}")
      string(APPEND row ", {${sym}, ${size}}")
    else()
      string(APPEND row ", {}")
    endif()
  endforeach()
  string(APPEND rows "${row}},\n")
  math(EXPR i "${i} + 1")
endforeach()
# The object holds data only: its stack needs no execute permission.
string(APPEND asm "\n\t.section .note.GNU-stack,\"\",%progbits\n")

set(cpp "// Generated from the web build; do not edit. The bytes are in assets_data.s.
#include \"ipc/assets.hpp\"

#include <iterator>

${decls}
namespace fennlow::ipc {
namespace {
const Asset kAssets[] = {
${rows}};
}  // namespace

const Asset* find_asset(std::string_view path) {
  for (const Asset& a : kAssets) {
    if (a.path == path) return &a;
  }
  return nullptr;
}

std::size_t asset_count() { return std::size(kAssets); }

}  // namespace fennlow::ipc
")

write_if_changed("${OUT_ASM}" "${asm}")
write_if_changed("${OUT_CPP}" "${cpp}")
if(DEPFILE)
  file(WRITE "${DEPFILE}" "${deps}\n")
endif()
