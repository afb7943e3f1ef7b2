# Writes OUTPUT, a C++ source that defines albumsmith::SuiteButtonImages()
# over the bytes of the GIF files FILES (a list separated by "|"), in order.
# Run as: cmake -DOUTPUT=... -DFILES=a.gif|b.gif -P embed_buttons.cmake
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
file(WRITE "${OUTPUT}.new" "// Made at build time by albumsmith/cmake/embed_buttons.cmake from
// albumsmith/data/buttons; not edited by hand.
#include \"buttons.h\"

namespace albumsmith {

namespace {

std::string_view Bytes(const unsigned char* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

${arrays}
}  // namespace

std::span<const ButtonImage> SuiteButtonImages() {
  static const ButtonImage kImages[] = {
${entries}  };
  return kImages;
}

}  // namespace albumsmith
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
