# cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DSYMBOL=NAME -P embed_file.cmake
# Writes a C++ source defining `extern const std::string_view NAME` over the
# bytes of INPUT (an empty view when INPUT is missing).
if(EXISTS "${INPUT}")
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "(('[^']+',){32})" "\\1\n" bytes "${bytes}")
  set(body "static const char kBytes[] = {\n${bytes}'\\0'};\n}  // namespace\nextern const std::string_view ${SYMBOL}(kBytes, ${size});\n")
else()
  set(body "}  // namespace\nextern const std::string_view ${SYMBOL};\nconst std::string_view ${SYMBOL}{};\n")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT} by embed_file.cmake.\n#include <string_view>\nnamespace {\n${body}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
