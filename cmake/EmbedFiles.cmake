# Script mode: writes HEADER and SOURCE declaring and defining one byte array per file in FILES.
set(header_text "#pragma once\n\nnamespace BinaryData\n{\n")
set(source_text "#include \"BinaryData.h\"\n\nnamespace BinaryData\n{\n")

foreach(file IN LISTS FILES)
    get_filename_component(name "${file}" NAME)
    string(MAKE_C_IDENTIFIER "${name}" symbol)
    file(SIZE "${file}" size)
    file(READ "${file}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")

    string(APPEND header_text "    extern const char* ${symbol};\n    const int ${symbol}Size = ${size};\n")
    string(APPEND source_text "    static const unsigned char ${symbol}Data[] = {\n    ${bytes}0x00 };\n"
                              "    const char* ${symbol} = reinterpret_cast<const char*> (${symbol}Data);\n")
endforeach()

string(APPEND header_text "}\n")
string(APPEND source_text "}\n")
file(WRITE "${HEADER}" "${header_text}")
file(WRITE "${SOURCE}" "${source_text}")
