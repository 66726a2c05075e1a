# Copies a UTF-8 text file for Windows readers: CR LF line ends and a UTF-8 byte-order mark,
# so that every Notepad, old ones included, shows its non-ASCII characters instead of reading
# them in the ANSI code page. Run as a script while staging:
#   cmake -DINPUT=README.md -DOUTPUT=stage/README.txt -P windows_text.cmake
if(NOT DEFINED INPUT OR NOT DEFINED OUTPUT)
    message(FATAL_ERROR "windows_text.cmake needs -DINPUT=FILE -DOUTPUT=FILE")
endif()

file(READ "${INPUT}" text)
string(ASCII 239 187 191 byte_order_mark)
# A file that has either already must not get a second one.
string(REGEX REPLACE "^${byte_order_mark}" "" text "${text}")
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${byte_order_mark}${text}")
