# Writes OUTPUT, a C++ source that defines albumsmith::SuiteButtonImages()
# over the bytes of the GIF files FILES (a list separated by "|"), in order,
# and albumsmith::SuiteStyleSheet() over the bytes of the file STYLE.
# Run as: cmake -DOUTPUT=... -DFILES=a.gif|b.gif -DSTYLE=st.css -P embed_buttons.cmake
string(REPLACE "|" ";" files "${FILES}")
set(arrays "")
set(entries "")
set(index 0)
foreach(file IN LISTS files)
  get_filename_component(name "${file}" NAME)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char kImage${index}[] = {${bytes}};\n")
  string(APPEND entries "    {\"${name}\", Bytes(kImage${index}, sizeof kImage${index})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(READ "${STYLE}" hex HEX)
string(REGEX REPLACE "(..)" "0x\\1," style_bytes "${hex}")
file(WRITE "${OUTPUT}.new" "// Made at build time by albumsmith/cmake/embed_buttons.cmake from
// albumsmith/data/buttons; not edited by hand.
#include \"buttons.h\"

namespace albumsmith {

namespace {

std::string_view Bytes(const unsigned char* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

${arrays}
const unsigned char kStyleSheet[] = {${style_bytes}};

}  // namespace

std::span<const ButtonImage> SuiteButtonImages() {
  static const ButtonImage kImages[] = {
${entries}  };
  return kImages;
}

std::string_view SuiteStyleSheet() { return Bytes(kStyleSheet, sizeof kStyleSheet); }

}  // namespace albumsmith
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
