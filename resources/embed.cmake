# Writes a C++ source file that holds a binary file's bytes as an array.
#   cmake -DINPUT=varn.res -DOUTPUT=embedded.cpp -P embed.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# 16 bytes a line.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.new"
"// Made by the build from varn.res; do not edit.
#include \"resources/embedded.h\"

const unsigned char kProgramResources[] = {
    ${bytes}
};
const std::size_t kProgramResourcesSize = ${size};
")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
