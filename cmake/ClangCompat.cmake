# clang 14 with libstdc++ 12 in C++20 mode instantiates the destructor of
# std::vector<JSON> inside qpdf's JSON.hh while JSON is still incomplete, and
# stops. The fuzz build (clang only) therefore reads a copy of that header, made
# here at configure time, whose one defaulted destructor is defined after the
# class. Nothing else changes; gcc builds use the installed header.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  return()
endif()
find_file(KELVRA_QPDF_JSON_HH qpdf/JSON.hh REQUIRED)
file(READ "${KELVRA_QPDF_JSON_HH}" _json_hh)
set(_declared "        virtual ~JSON_array() = default;")
string(FIND "${_json_hh}" "${_declared}" _at)
if(_at EQUAL -1)
  # Another qpdf version: its header is used unchanged.
  return()
endif()
string(REPLACE "${_declared}" "        virtual ~JSON_array();" _json_hh "${_json_hh}")
string(REGEX REPLACE "\n#endif // JSON_HH[^\n]*\n?$" "\ninline JSON::JSON_array::~JSON_array() = default;\n\n#endif // JSON_HH\n" _json_hh "${_json_hh}")
set(_compat_dir "${CMAKE_BINARY_DIR}/clang_compat")
file(WRITE "${_compat_dir}/qpdf/JSON.hh" "${_json_hh}")
include_directories(BEFORE SYSTEM "${_compat_dir}")
